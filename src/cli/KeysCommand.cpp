// tessavo-cli keys: the user's own Open API keys in options/credentials.xml. A secret is read
// from the command line or stdin and written to that file only; nothing here prints it.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CliCommon.h"
#include "openapi/UserCredentials.h"
#include "openapi/XmlDocument.h"
#include "sources/OpenPlatformSource.h"
#include "sources/PlatformAuthorization.h"
#include "web/InetClient.h"

namespace tessavo::cli {
namespace {

// Printed to stdout for --help in either position, with exit 0.
void printKeysUsage(std::FILE* to) {
  std::fputs(
      "usage: tessavo-cli [--home DIR] [--set name=value]... keys add APPKEY APPSECRET|-\n"
      "       tessavo-cli [--home DIR] keys list\n"
      "       tessavo-cli [--home DIR] keys remove APPKEY\n"
      "       tessavo-cli [--home DIR] [--set name=value]... keys check APPKEY [--offer ID]\n"
      "       tessavo-cli [--home DIR] [--set name=value]... keys auth APPKEY\n"
      "                   [--redirect-uri URI|loopback] [--paste] [--wait SECONDS]\n"
      "\n"
      "Your own Open API app keys and secrets, kept in options/credentials.xml under --home\n"
      "(readable by you alone). generate signs with them when the deployment setting\n"
      "makerServiceBase is empty.\n"
      "\n"
      "  add      store a pair; an app key stored already gets the new secret. With \"-\" as\n"
      "           APPSECRET the secret is read from the first line of stdin, which keeps it out\n"
      "           of the process list and the shell history\n"
      "  list     the stored app keys, one a line (never a secret)\n"
      "  remove   forget the pair of APPKEY\n"
      "  check    without an offer: check the signature (system currentTime) and, when the pair\n"
      "           is authorized, its token; with --offer ID (or the deployment setting\n"
      "           checkOfferId): ask the interface of the setting openApi for that offer\n"
      "  auth     authorize the app on the Open Platform: prints the address to open in a\n"
      "           browser, then waits for the browser's return on 127.0.0.1 (the loopback\n"
      "           listener), or, with --paste or a callback of the app's own (--redirect-uri),\n"
      "           reads the address the browser ended on, or just the code, from stdin. The\n"
      "           tokens are kept with the pair in credentials.xml and never printed\n"
      "\n"
      "exit status: 0 done (check: the gateway accepted the pair); 1 the work failed (check:\n"
      "the gateway refused the pair or gave no answer; auth: no authorization); 2 bad\n"
      "arguments.\n",
      to);
}

// Exit 2 for bad arguments, with a pointer to the usage.
int badArguments(const std::string& message) {
  std::fprintf(stderr, "tessavo-cli keys: %s\n", message.c_str());
  std::fputs("try: tessavo-cli keys --help\n", stderr);
  return 2;
}

// Exit 1 for failed work; only the message is printed, never a secret.
int failed(const std::string& message) {
  std::fprintf(stderr, "tessavo-cli keys: %s\n", message.c_str());
  return 1;
}

// "-" reads the secret from stdin's first line. One trailing '\r' is dropped, so a CRLF line gives
// the same secret as an LF line. An empty stdin counts as a bad argument (2).
int addKey(const CommonOptions& common, const std::string& appKey, std::string secret) {
  if (secret == "-") {
    secret.clear();
    if (!std::getline(std::cin, secret)) return badArguments("no secret on stdin");
    if (!secret.empty() && secret.back() == '\r') secret.pop_back();
  }
  ApiCredential credential{appKey, secret};
  std::string error;
  // Validated before the file is touched, so a bad pair never reaches credentials.xml.
  if (!validateCredential(credential, error)) return badArguments(error);
  bool replaced = false;
  const bool saved = updateUserCredentials(
      common.homeDir,
      [&](std::vector<ApiCredential>& pairs, std::string&) {
        // putCredential reports whether the key was already stored. The callback always returns
        // true, so the file is saved whether the key was added or replaced.
        replaced = putCredential(pairs, credential);
        return true;
      },
      error);
  if (!saved) return failed(error);
  std::printf("%s %s\n", replaced ? "replaced the secret of" : "added", appKey.c_str());
  return 0;
}

// An unknown key makes the callback refuse with its reason; the update then fails and the command
// exits 1.
int removeKey(const CommonOptions& common, const std::string& appKey) {
  std::string error;
  const bool saved = updateUserCredentials(
      common.homeDir,
      [&](std::vector<ApiCredential>& pairs, std::string& why) {
        if (removeCredential(pairs, appKey)) return true;
        why = "no stored app key " + appKey;
        return false;
      },
      error);
  if (!saved) return failed(error);
  std::printf("removed %s\n", appKey.c_str());
  return 0;
}

// Prints app keys only. An empty file prints nothing and exits 0; a load that fails exits 1.
int listKeys(const CommonOptions& common) {
  std::vector<ApiCredential> pairs;
  std::string error;
  if (!loadUserCredentials(common.homeDir, pairs, error)) return failed(error);
  for (const ApiCredential& c : pairs) std::printf("%s\n", c.appKey.c_str());
  return 0;
}

// On false, status holds the exit code to return: 1 when the file cannot be read, 2 when the key
// is not stored. The first pair with that key is taken.
bool findPair(const CommonOptions& common, const std::string& appKey, ApiCredential& found,
              int& status) {
  std::vector<ApiCredential> pairs;
  std::string error;
  if (!loadUserCredentials(common.homeDir, pairs, error)) {
    status = failed(error);
    return false;
  }
  for (const ApiCredential& c : pairs) {
    if (c.appKey == appKey) {
      found = c;
      return true;
    }
  }
  status = badArguments("no stored app key " + appKey + " (add it with: keys add)");
  return false;
}

// One signed call of the permission-free system.currentTime, with the token when one is given.
PlatformAnswer currentTime(const CommonOptions& common, const ApiCredential& pair,
                           const std::string& token, long& status, std::string& why) {
  // The call has no parameters of its own. An empty token leaves it signed by the pair alone.
  const PlatformCall call = buildPlatformCall(common.deploy.platformGatewayBase, "system",
                                              "currentTime", pair, {}, token, systemClockMs());
  InetRequest request;
  request.url = call.url;
  request.method = "POST";
  request.postData = call.body;
  const InetClient client(TransportOptions::fromDeploy(common.deploy));
  const std::string body = client.Fetch(request);
  // status and why are read back from the request after Fetch. A status of 0 is how
  // checkWithoutOffer tells that no answer came.
  status = request.status;
  why = request.error;
  return readPlatformAnswer(body, request.status, "");
}

// Without an offer: the signature, then the token, then what was left unchecked.
int checkWithoutOffer(const CommonOptions& common, const ApiCredential& pair) {
  // Steps: no answer gives 1; a refusal gives 1; a good signature is printed, then the token is
  // tried when the pair has a grant.
  long status = 0;
  std::string why;
  PlatformAnswer a = currentTime(common, pair, "", status, why);
  if (status == 0) {
    std::printf("not checked: %s: no answer from %s%s%s\n", pair.appKey.c_str(),
                common.deploy.platformGatewayBase.c_str(), why.empty() ? "" : ": ", why.c_str());
    return 1;
  }
  // currentTime answers the time, not a product: an answer without an error is a success.
  if (a.error != PlatformError::kMalformed || status >= 400) {
    std::printf("refused: %s: %s\n", pair.appKey.c_str(), platformErrorText(a).c_str());
    return 1;
  }
  std::printf("签名正确: %s\n", pair.appKey.c_str());
  const long long now = systemClockMs();
  // An unauthorized pair is only reported; the check still ends with 0 once the signature passed.
  if (pair.grant.empty()) {
    std::printf("未授权: %s（授权: tessavo-cli keys auth %s）\n", pair.appKey.c_str(),
                pair.appKey.c_str());
  } else {
    PlatformTokens tokens({pair}, common.deploy, common.homeDir);
    std::string tokenWhy;
    // If the token is refused, the token is asked for again with the refused one passed in, and
    // the call is retried once with the answer.
    std::string token = tokens.token(0, "", tokenWhy);
    if (!token.empty()) {
      a = currentTime(common, tokens.pair(0), token, status, why);
      if (a.error == PlatformError::kToken) {
        token = tokens.token(0, token, tokenWhy);
        if (!token.empty()) a = currentTime(common, tokens.pair(0), token, status, why);
      }
    }
    // No token, or still a token error: only a token that was actually tried is marked for
    // reauthorization. The reason is tokenWhy, or a generic one when that is empty.
    if (token.empty() || a.error == PlatformError::kToken) {
      if (!token.empty()) tokens.markForReauthorization(0, platformErrorText(a));
      std::printf("refused: %s: %s\n", pair.appKey.c_str(),
                  tokenWhy.empty() ? "需要重新授权" : tokenWhy.c_str());
      return 1;
    }
    // The grant's status comes from the pair as tokens holds it, not from the copy loaded from the
    // file.
    std::printf("令牌有效: %s: %s\n", pair.appKey.c_str(),
                grantStatusText(tokens.pair(0).grant, now).c_str());
  }
  // Even a full pass says the interface permission was not tested, because that needs an offer.
  std::printf("未检查接口权限：请用 --offer 指定一个宝贝\n");
  return 0;
}

// With an offer and a JSON interface: that interface's answer for the offer.
int checkWithPlatform(const CommonOptions& common, const ApiCredential& pair, OpenApi api,
                      const std::string& offerId) {
  // A source over this one pair. With no usable pair, nothing is fetched and the grant's status
  // explains the refusal.
  OpenPlatformSource source(api, {pair}, common.deploy, common.homeDir);
  if (source.usablePairs() == 0) {
    std::printf("refused: %s: %s（授权: tessavo-cli keys auth %s）\n", pair.appKey.c_str(),
                grantStatusText(pair.grant, systemClockMs()).c_str(), pair.appKey.c_str());
    return 1;
  }
  OfferFetchContext context;
  // One worker: a local rotation counter serves as its state, and its log lines go to stderr.
  context.workerNumber = 1;
  context.offerId = offerId;
  int rotation = 0;
  context.workerState = &rotation;
  context.log = [](const std::string& line) { std::fputs(line.c_str(), stderr); };
  XmlDocument document;
  const OfferFetchResult r = source.fetch(context, document);
  // Only kLoaded counts as accepted; every other status prints the source's reason and exits 1.
  if (r.status == OfferFetchStatus::kLoaded) {
    std::printf("accepted: %s (%s)\n", pair.appKey.c_str(), openApiName(api).c_str());
    return 0;
  }
  std::printf("refused: %s: %s\n", pair.appKey.c_str(), r.reason.c_str());
  return 1;
}

int checkKey(const CommonOptions& common, const std::string& appKey, std::string offerId) {
  // The flag wins; otherwise the deployment's checkOfferId is used. An empty id passes the digit
  // test, because find_first_not_of on an empty string gives npos.
  if (offerId.empty()) offerId = common.deploy.checkOfferId;
  if (offerId.find_first_not_of("0123456789") != std::string::npos) {
    return badArguments("--offer takes an offer id (digits), not " + offerId);
  }
  ApiCredential found;
  int status = 0;
  if (!findPair(common, appKey, found, status)) return status;
  // The order of checks: with no offer, the signature check runs; an interface other than
  // offer.get goes through the Open Platform source; offer.get uses checkCredential.
  if (offerId.empty()) return checkWithoutOffer(common, found);
  const OpenApi api = readOpenApiSetting(common.homeDir, common.deploy);
  if (api != OpenApi::kOfferGet) return checkWithPlatform(common, found, api, offerId);
  const KeyCheck check = checkCredential(found, offerId, common.deploy);
  switch (check.result) {
    case KeyCheckResult::kAccepted:
      std::printf("accepted: %s\n", appKey.c_str());
      return 0;
    case KeyCheckResult::kRefused:
      std::printf("refused: %s: %s\n", appKey.c_str(), check.message.c_str());
      return 1;
    // No answer falls through to "not checked", which also exits 1.
    case KeyCheckResult::kNoAnswer:
      break;
  }
  std::printf("not checked: %s: %s\n", appKey.c_str(), check.message.c_str());
  return 1;
}

// Settings for the auth action, filled from its flags.
struct AuthOptions {
  bool paste = false;
  // Whether --redirect-uri was given at all. It tells "loopback", stored as an empty address,
  // apart from leaving the stored address alone.
  bool setRedirect = false;
  std::string redirectUri;  // with setRedirect: "" for the loopback listener
  // In seconds. wait takes milliseconds, and the largest allowed, 99999, gives 99 999 000, which
  // fits an int.
  int waitSeconds = 600;
};

int authorizeKey(const CommonOptions& common, const std::string& appKey, const AuthOptions& o) {
  ApiCredential pair;
  int status = 0;
  if (!findPair(common, appKey, pair, status)) return status;
  std::string error;
  // The new redirect address is stored before the browser step, so it stays even if the
  // authorization then fails.
  if (o.setRedirect) {
    if (!storeRedirectUri(common.homeDir, appKey, o.redirectUri, error)) return failed(error);
    pair.redirectUri = o.redirectUri;
  }
  // The same state is passed to the loopback wait and to readAuthorizationReturn, which use it to
  // match the return to this request.
  const std::string state = newAuthorizationState();
  LoopbackCallback loopback;
  // A listener runs only with no redirect address of the app's own and no --paste.
  const bool listen = pair.redirectUri.empty() && !o.paste;
  int port = 0;
  if (listen) {
    port = loopback.start();
    // A port at or below 0 means no listener could be opened.
    if (port <= 0) return failed("cannot listen on 127.0.0.1 for the browser's return");
  }
  // Without a listener the address still names the loopback callback, and the user pastes
  // where the browser ended.
  const std::string redirect =
      pair.redirectUri.empty() ? loopbackRedirectUri(listen ? port : 80) : pair.redirectUri;
  std::printf("请在浏览器中打开下面的地址，登录 1688 并同意授权：\n%s\n",
              authorizeAddress(common.deploy, appKey, redirect, state).c_str());
  std::string code;
  if (listen) {
    std::printf("正在等待浏览器返回 %s ...\n", redirect.c_str());
    std::fflush(stdout);
    if (!loopback.wait(state, o.waitSeconds * 1000, code, error)) return failed(error);
  } else {
    std::printf("授权后，把浏览器最后停留的地址（或其中的授权码 code）粘贴到这里：\n");
    std::fflush(stdout);
    std::string line;
    if (!std::getline(std::cin, line)) return failed("nothing pasted on stdin");
    if (!readAuthorizationReturn(line, state, code, error)) return failed(error);
  }
  // The code is exchanged with the same redirect address the browser was given. The grant is then
  // stored, and only its status is printed, never a token.
  const long long now = systemClockMs();
  const TokenResult token = requestTokenByCode(common.deploy, pair, code, redirect, now);
  if (!token.ok) return failed("授权失败：" + token.error);
  if (!storeGrant(common.homeDir, appKey, token.grant, error)) return failed(error);
  std::printf("%s: %s\n", appKey.c_str(), grantStatusText(token.grant, now).c_str());
  return 0;
}

}  // namespace

// args[0] is the action. Each option is recognised only with its own action, so "--offer" after
// "auth" is an unknown option. A bare "-" is one character long, so it is a word: "add KEY -"
// reaches addKey with "-" and reads stdin.
int runKeysCommand(const CommonOptions& common, const std::vector<std::string>& args) {
  if (args.empty()) return badArguments("add, list, remove, check or auth?");
  const std::string& action = args[0];
  if (action == "--help" || action == "-h") {
    printKeysUsage(stdout);
    return 0;
  }
  std::vector<std::string> words;
  std::string offerId;
  AuthOptions auth;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      printKeysUsage(stdout);
      return 0;
    }
    if (action == "check" && args[i] == "--offer") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return badArguments("--offer needs an id");
      offerId = args[++i];
    } else if (action == "auth" && args[i] == "--paste") {
      auth.paste = true;
    } else if (action == "auth" && args[i] == "--redirect-uri") {
      if (i + 1 >= args.size()) return badArguments("--redirect-uri needs an address or loopback");
      const std::string& uri = args[++i];
      if (uri != "loopback" && !uri.starts_with("http://") && !uri.starts_with("https://")) {
        return badArguments("--redirect-uri takes an http:// or https:// address, or loopback");
      }
      auth.setRedirect = true;
      auth.redirectUri = uri == "loopback" ? "" : uri;
    } else if (action == "auth" && args[i] == "--wait") {
      if (i + 1 >= args.size()) return badArguments("--wait needs a number of seconds");
      const std::string& n = args[++i];
      // At most five digits, so stoi cannot overflow. Values below 1 are refused: "0" and "00000"
      // both give 0.
      if (n.empty() || n.size() > 5 || n.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(n) < 1) {
        return badArguments("--wait takes a number of seconds from 1 to 99999");
      }
      auth.waitSeconds = std::stoi(n);
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return badArguments("unknown option " + args[i]);
    } else {
      words.push_back(args[i]);
    }
  }
  // Each action checks its own word count after all flags are read.
  if (action == "add") {
    if (words.size() != 2) return badArguments("keys add takes APPKEY and APPSECRET");
    return addKey(common, words[0], words[1]);
  }
  if (action == "list") {
    if (!words.empty()) return badArguments("keys list takes no arguments");
    return listKeys(common);
  }
  if (action == "remove") {
    if (words.size() != 1) return badArguments("keys remove takes APPKEY");
    return removeKey(common, words[0]);
  }
  if (action == "check") {
    if (words.size() != 1) return badArguments("keys check takes APPKEY");
    return checkKey(common, words[0], offerId);
  }
  if (action == "auth") {
    if (words.size() != 1) return badArguments("keys auth takes APPKEY");
    return authorizeKey(common, words[0], auth);
  }
  return badArguments("unknown action " + action + " (add, list, remove, check or auth)");
}

}  // namespace tessavo::cli
