// tessavo-cli keys: the user's own Open API keys in options/credentials.xml. A secret is read
// from the command line or stdin and written to that file only; nothing here prints it.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CliCommon.h"
#include "openapi/UserCredentials.h"

namespace tessavo::cli {
namespace {

void printKeysUsage(std::FILE* to) {
  std::fputs(
      "usage: tessavo-cli [--home DIR] [--set name=value]... keys add APPKEY APPSECRET|-\n"
      "       tessavo-cli [--home DIR] keys list\n"
      "       tessavo-cli [--home DIR] keys remove APPKEY\n"
      "       tessavo-cli [--home DIR] [--set name=value]... keys check APPKEY [--offer ID]\n"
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
      "  check    ask the gateway for one offer signed with the stored pair of APPKEY; the\n"
      "           offer is --offer ID, or the deployment setting checkOfferId\n"
      "\n"
      "exit status: 0 done (check: the gateway accepted the pair); 1 the work failed (check:\n"
      "the gateway refused the pair or gave no answer); 2 bad arguments.\n",
      to);
}

int badArguments(const std::string& message) {
  std::fprintf(stderr, "tessavo-cli keys: %s\n", message.c_str());
  std::fputs("try: tessavo-cli keys --help\n", stderr);
  return 2;
}

int failed(const std::string& message) {
  std::fprintf(stderr, "tessavo-cli keys: %s\n", message.c_str());
  return 1;
}

int addKey(const CommonOptions& common, const std::string& appKey, std::string secret) {
  if (secret == "-") {
    secret.clear();
    if (!std::getline(std::cin, secret)) return badArguments("no secret on stdin");
    if (!secret.empty() && secret.back() == '\r') secret.pop_back();
  }
  ApiCredential credential{appKey, secret};
  std::string error;
  if (!validateCredential(credential, error)) return badArguments(error);
  bool replaced = false;
  const bool saved = updateUserCredentials(
      common.homeDir,
      [&](std::vector<ApiCredential>& pairs, std::string&) {
        replaced = putCredential(pairs, credential);
        return true;
      },
      error);
  if (!saved) return failed(error);
  std::printf("%s %s\n", replaced ? "replaced the secret of" : "added", appKey.c_str());
  return 0;
}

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

int listKeys(const CommonOptions& common) {
  std::vector<ApiCredential> pairs;
  std::string error;
  if (!loadUserCredentials(common.homeDir, pairs, error)) return failed(error);
  for (const ApiCredential& c : pairs) std::printf("%s\n", c.appKey.c_str());
  return 0;
}

int checkKey(const CommonOptions& common, const std::string& appKey, std::string offerId) {
  if (offerId.empty()) offerId = common.deploy.checkOfferId;
  if (offerId.empty()) {
    return badArguments("which offer? give --offer ID or set checkOfferId");
  }
  if (offerId.find_first_not_of("0123456789") != std::string::npos) {
    return badArguments("--offer takes an offer id (digits), not " + offerId);
  }
  std::vector<ApiCredential> pairs;
  std::string error;
  if (!loadUserCredentials(common.homeDir, pairs, error)) return failed(error);
  const ApiCredential* found = nullptr;
  for (const ApiCredential& c : pairs) {
    if (c.appKey == appKey) found = &c;
  }
  if (found == nullptr) {
    return badArguments("no stored app key " + appKey + " (add it with: keys add)");
  }
  const KeyCheck check = checkCredential(*found, offerId, common.deploy);
  switch (check.result) {
    case KeyCheckResult::kAccepted:
      std::printf("accepted: %s\n", appKey.c_str());
      return 0;
    case KeyCheckResult::kRefused:
      std::printf("refused: %s: %s\n", appKey.c_str(), check.message.c_str());
      return 1;
    case KeyCheckResult::kNoAnswer:
      break;
  }
  std::printf("not checked: %s: %s\n", appKey.c_str(), check.message.c_str());
  return 1;
}

}  // namespace

int runKeysCommand(const CommonOptions& common, const std::vector<std::string>& args) {
  if (args.empty()) return badArguments("add, list, remove or check?");
  const std::string& action = args[0];
  if (action == "--help" || action == "-h") {
    printKeysUsage(stdout);
    return 0;
  }
  std::vector<std::string> words;
  std::string offerId;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      printKeysUsage(stdout);
      return 0;
    }
    if (action == "check" && args[i] == "--offer") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return badArguments("--offer needs an id");
      offerId = args[++i];
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return badArguments("unknown option " + args[i]);
    } else {
      words.push_back(args[i]);
    }
  }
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
  return badArguments("unknown action " + action + " (add, list, remove or check)");
}

}  // namespace tessavo::cli
