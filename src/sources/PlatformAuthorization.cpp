/*
 * Runs the OAuth 2 authorization of an app key and keeps its grant alive. The browser step builds
 * the authorize address with a random state, then reads the code back either from pasted text or
 * from a one-shot loopback HTTP listener. A code or a stored refresh token is posted to the token
 * service, and postToken hands every answer to readTokenAnswer, which fills fields the answer left
 * out from the previous grant. PlatformTokens holds every pair's grant behind one mutex; its
 * token() decides per call whether to refresh, lets one worker per pair post while others wait,
 * and writes the result to the credentials file outside the lock.
 */
#include "sources/PlatformAuthorization.h"

#include <openssl/rand.h>

#include <httplib.h>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <thread>

#include "openapi/UserCredentials.h"
#include "sources/OpenPlatform.h"
#include "text/Text.h"
#include "web/InetClient.h"

namespace tessavo {
namespace {

using nlohmann::json;

// Any scalar member comes back as text, so a token service that sends numbers or strings reads the
// same: 3600 and "3600" both give "3600", 3600.7 gives "3600". Non-objects, missing members, null,
// booleans, arrays and objects give "".
std::string jsonText(const json& object, std::string_view name) {
  if (!object.is_object()) return {};
  const auto it = object.find(name);
  if (it == object.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  if (it->is_number_unsigned()) return std::to_string(it->get<unsigned long long>());
  if (it->is_number_float()) return std::to_string(static_cast<long long>(it->get<double>()));
  return {};
}

// Returns -1 for an empty text, any non-digit (a sign included) or more than 15 digits. The cap
// keeps n*10 well inside long long, since 15 nines is about 1e15. Callers treat -1 as invalid.
long long digitsValue(std::string_view text) {
  if (text.empty() || text.size() > 15 ||
      text.find_first_not_of("0123456789") != std::string_view::npos)
    return -1;
  long long n = 0;
  for (char c : text) n = n * 10 + (c - '0');
  return n;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
long long daysFromCivil(long long y, long long m, long long d) {
  // Counts years from March so the leap day is the last day of the year. Trace for 1970-01-01: y
  // becomes 1969, era 4, yoe 369, doy (153*10+2)/5 = 306, doe 135080, and 4*146097+135080-719468 =
  // 0.
  y -= m <= 2;
  // Floors the division for negative years, which plain integer division would round toward zero.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  // Day of the year counted from March 1; January and February get month indexes 10 and 11.
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Reads a value out of a query or fragment: the text after "name=" up to "&" or "#",
// percent-decoded ("+" as a space).
std::string queryValue(std::string_view query, std::string_view name) {
  // Pieces are split on both '&' and '#', so a fragment after the query is searched too. The loop
  // runs while start <= size so that a final piece is still examined; after it start becomes
  // size+1.
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find_first_of("&#", start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view piece = query.substr(start, end - start);
    // The '=' must follow the name directly, so "codex=1" does not match "code". The first
    // matching piece wins, and "code=" matches with an empty value.
    if (piece.size() > name.size() && piece.substr(0, name.size()) == name &&
        piece[name.size()] == '=') {
      std::string out;
      const std::string_view raw = piece.substr(name.size() + 1);
      for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '+') {
          out += ' ';
        } else if (raw[i] == '%' && i + 2 < raw.size() &&
                   std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
          out += static_cast<char>(std::stoi(std::string(raw.substr(i + 1, 2)), nullptr, 16));
          i += 2;
        } else {
          out += raw[i];
        }
      }
      return out;
    }
    start = end + 1;
  }
  return {};
}

// The key carries its '=', so "error_description=x" alone does not count as an error parameter.
// Only a match at the start or after '&' counts.
bool hasParameter(std::string_view query, std::string_view name) {
  const std::string key = std::string(name) + "=";
  return query.substr(0, key.size()) == key || query.find("&" + key) != std::string_view::npos;
}

// Uses the process's local time zone, so the same grant can show a different date on another
// machine.
std::string localDate(long long ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return buffer;
}

// The app key goes into the path percent-encoded, and the form fields, secret included, go into
// the POST body.
TokenResult postToken(const DeploySettings& deploy, const ApiCredential& credential,
                      const FormParams& form, long long nowMs, const PlatformGrant& previous,
                      CancelToken* cancel) {
  InetRequest request;
  request.url = deploy.platformGatewayBase + "/openapi/http/1/system.oauth2/getToken/" +
                percentEncode(credential.appKey);
  request.method = "POST";
  request.postData = formEncode(form);
  const InetClient client(TransportOptions::fromDeploy(deploy), cancel);
  const std::string body = client.Fetch(request);
  // An empty body with no status or a 5xx is reported as no answer with refused left false, so
  // token() does not mark the pair. An empty 4xx body falls through to readTokenAnswer, where it
  // fails to parse and counts as refused.
  if (body.empty() && (request.status == 0 || request.status >= 500)) {
    TokenResult r;
    r.error = request.error.empty()
                  ? "令牌服务没有应答 (HTTP " + std::to_string(request.status) + ")"
                  : "令牌服务没有应答：" + request.error;
    return r;
  }
  return readTokenAnswer(body, request.status, nowMs, previous);
}

}  // namespace

long long systemClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string loopbackRedirectUri(int port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/callback";
}

// An empty stored redirectUri means the loopback listener on `loopbackPort`.
std::string redirectUriFor(const ApiCredential& credential, int loopbackPort) {
  return credential.redirectUri.empty() ? loopbackRedirectUri(loopbackPort)
                                        : credential.redirectUri;
}

std::string newAuthorizationState() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // Without the system's random source the state still differs from run to run.
    const long long seed = systemClockMs() ^ reinterpret_cast<std::intptr_t>(&bytes);
    for (size_t i = 0; i < sizeof bytes; ++i)
      bytes[i] = static_cast<unsigned char>(seed >> (i % 8 * 8));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // High nibble first: byte 0xA7 becomes "a7", so 16 bytes give 32 digits.
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string authorizeAddress(const DeploySettings& deploy, const std::string& appKey,
                             const std::string& redirectUri, const std::string& state) {
  return deploy.platformAuthBase + "/oauth/authorize?client_id=" + percentEncode(appKey) +
         "&site=1688&redirect_uri=" + percentEncode(redirectUri) + "&state=" + percentEncode(state);
}

bool readAuthorizationReturn(std::string_view pasted, const std::string& state, std::string& code,
                             std::string& error) {
  // White space is trimmed before any test, so a pasted address with a trailing newline still
  // reads.
  while (!pasted.empty() && std::isspace(static_cast<unsigned char>(pasted.front())))
    pasted.remove_prefix(1);
  while (!pasted.empty() && std::isspace(static_cast<unsigned char>(pasted.back())))
    pasted.remove_suffix(1);
  // `code` is cleared up front, so every false return leaves it empty.
  code.clear();
  if (pasted.empty()) {
    error = "没有粘贴任何内容";
    return false;
  }
  // Texts over 8192 bytes are refused before any parsing.
  if (pasted.size() > 8192) {
    error = "粘贴的内容太长";
    return false;
  }
  const size_t mark = pasted.find('?');
  // Text with no '?' and none of "/=&: " or a tab is taken as the bare code, e.g. "abc123".
  // Anything else is read as a query: the part after '?', or the whole text when it has no '?'
  // (such as "code=x&state=y").
  if (mark == std::string_view::npos && pasted.find_first_of("/=&: \t") == std::string_view::npos) {
    code = std::string(pasted);  // the bare code: there is no state to check
    return true;
  }
  const std::string_view query = mark == std::string_view::npos ? pasted : pasted.substr(mark + 1);
  // An error parameter wins even when a code is present too.
  if (hasParameter(query, "error")) {
    error = "授权未完成：" + queryValue(query, "error");
    const std::string description = queryValue(query, "error_description");
    if (!description.empty()) error += "（" + description + "）";
    return false;
  }
  code = queryValue(query, "code");
  if (code.empty()) {
    error = "地址中没有授权码 (code)";
    return false;
  }
  // The comparison is exact; a query with no state yields "" and fails.
  if (queryValue(query, "state") != state) {
    code.clear();
    error = "地址中的 state 与本次授权不符：请重新授权";
    return false;
  }
  return true;
}

long long parsePlatformTime(std::string_view text) {
  // The text must have exactly 17 digits, a sign at offset 17 and 4 zone digits. Any other shape
  // gives 0, which grantUsable and token() read as an expiry that never arrives.
  if (text.size() != 22 || (text[17] != '+' && text[17] != '-')) return 0;
  const auto part = [&](size_t at, size_t n) { return digitsValue(text.substr(at, n)); };
  const long long y = part(0, 4), mo = part(4, 2), d = part(6, 2), h = part(8, 2), mi = part(10, 2),
                  s = part(12, 2), ms = part(14, 3), zh = part(18, 2), zm = part(20, 2);
  // Each part is checked against a range, and digitsValue's -1 for non-digits fails these checks.
  // The day is not checked against its month, and a seconds value of 60 is allowed.
  if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
      s < 0 || s > 60 || ms < 0 || zh < 0 || zh > 14 || zm < 0 || zm > 59)
    return 0;
  // Trace for "20270615120000000+0800": zone = 8*60*60000 = 28,800,000, so the result is 12:00
  // local, that is 04:00 UTC of that day.
  const long long zone = (text[17] == '+' ? 1 : -1) * (zh * 60 + zm) * 60000;
  return daysFromCivil(y, mo, d) * 86400000 + h * 3600000 + mi * 60000 + s * 1000 + ms - zone;
}

TokenResult readTokenAnswer(std::string_view body, long httpStatus, long long nowMs,
                            const PlatformGrant& previous) {
  TokenResult r;
  // Answers over 1 MiB are rejected unread.
  if (body.size() > 1024 * 1024) {
    r.error = "令牌服务的答案太大";
    return r;
  }
  // Parses without exceptions; bad JSON comes back as a discarded value.
  const json root = json::parse(body, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    r.error = "令牌服务的答案不是 JSON (HTTP " + std::to_string(httpStatus) + ")";
    // A non-JSON answer counts as refused only for a 4xx; other statuses are treated like network
    // failures and leave the pair usable.
    r.refused = httpStatus >= 400 && httpStatus < 500;
    return r;
  }
  PlatformGrant g;
  g.accessToken = jsonText(root, "access_token");
  // A status of 400 or more is an error even when a token is present. The OAuth error fields are
  // read first, then the platform's error_code and error_message. Every answer reaching this
  // branch is refused.
  if (g.accessToken.empty() || httpStatus >= 400) {
    std::string code = jsonText(root, "error");
    std::string message = jsonText(root, "error_description");
    if (code.empty()) code = jsonText(root, "error_code");
    if (message.empty()) message = jsonText(root, "error_message");
    r.error = code.empty() ? "令牌服务没有给出访问令牌" : code;
    if (!message.empty()) r.error += "（" + message + "）";
    r.refused = true;
    return r;
  }
  const long long expiresIn = digitsValue(jsonText(root, "expires_in"));
  // An expires_in that is missing, zero or not digits gives 0, meaning no known expiry. For
  // example, "36000" at nowMs 1,000 gives 36,001,000.
  g.accessTokenExpiresMs = expiresIn > 0 ? nowMs + expiresIn * 1000 : 0;
  g.refreshToken = jsonText(root, "refresh_token");
  g.refreshTokenExpiresMs = parsePlatformTime(jsonText(root, "refresh_token_timeout"));
  // For a code exchange `previous` is empty, so nothing carries over; for a refresh the old
  // refresh token and its expiry stay.
  if (g.refreshToken.empty()) {
    g.refreshToken = previous.refreshToken;
    g.refreshTokenExpiresMs = previous.refreshTokenExpiresMs;
  }
  g.memberId = jsonText(root, "memberId");
  g.aliId = jsonText(root, "aliId");
  g.resourceOwner = jsonText(root, "resource_owner");
  if (g.memberId.empty()) g.memberId = previous.memberId;
  if (g.aliId.empty()) g.aliId = previous.aliId;
  if (g.resourceOwner.empty()) g.resourceOwner = previous.resourceOwner;
  r.ok = true;
  r.grant = std::move(g);
  return r;
}

TokenResult requestTokenByCode(const DeploySettings& deploy, const ApiCredential& credential,
                               const std::string& code, const std::string& redirectUri,
                               long long nowMs, CancelToken* cancel) {
  // need_refresh_token asks for a refresh token, so the grant can be renewed without the browser.
  const FormParams form = {
      {"grant_type", "authorization_code"}, {"need_refresh_token", "true"},
      {"client_id", credential.appKey},     {"client_secret", credential.appSecret},
      {"redirect_uri", redirectUri},        {"code", code}};
  return postToken(deploy, credential, form, nowMs, {}, cancel);
}

TokenResult requestTokenByRefresh(const DeploySettings& deploy, const ApiCredential& credential,
                                  long long nowMs, CancelToken* cancel) {
  const FormParams form = {{"grant_type", "refresh_token"},
                           {"client_id", credential.appKey},
                           {"client_secret", credential.appSecret},
                           {"refresh_token", credential.grant.refreshToken}};
  // The current grant is passed as `previous`, so identity fields and the refresh token that the
  // answer omits are kept.
  return postToken(deploy, credential, form, nowMs, credential.grant, cancel);
}

bool storeGrant(const std::string& homeDir, const std::string& appKey, const PlatformGrant& grant,
                std::string& error) {
  return updateUserCredentials(
      homeDir,
      [&](std::vector<ApiCredential>& pairs, std::string& why) {
        // Only the first pair with this app key is changed. An unknown key makes the update fail
        // with `why`, and the file is left to updateUserCredentials.
        for (ApiCredential& c : pairs) {
          if (c.appKey == appKey) {
            c.grant = grant;
            return true;
          }
        }
        why = "no stored app key " + appKey;
        return false;
      },
      error);
}

bool storeRedirectUri(const std::string& homeDir, const std::string& appKey,
                      const std::string& redirectUri, std::string& error) {
  return updateUserCredentials(
      homeDir,
      [&](std::vector<ApiCredential>& pairs, std::string& why) {
        for (ApiCredential& c : pairs) {
          if (c.appKey == appKey) {
            c.redirectUri = redirectUri;
            return true;
          }
        }
        why = "no stored app key " + appKey;
        return false;
      },
      error);
}

// Example: an expired access token with an unexpired refresh token is still usable, because
// token() can refresh it. An expiry of 0 counts as unexpired.
bool grantUsable(const PlatformGrant& g, long long nowMs) {
  if (g.needsReauthorization) return false;
  const bool access =
      !g.accessToken.empty() && (g.accessTokenExpiresMs == 0 || g.accessTokenExpiresMs > nowMs);
  const bool refresh =
      !g.refreshToken.empty() && (g.refreshTokenExpiresMs == 0 || g.refreshTokenExpiresMs > nowMs);
  return access || refresh;
}

std::string grantStatusText(const PlatformGrant& g, long long nowMs) {
  if (g.needsReauthorization) return "需要重新授权";
  if (g.empty()) return "未授权";
  if (!grantUsable(g, nowMs)) return "需要重新授权";
  // Shows the refresh token's expiry when there is one, since it bounds the whole authorization; 0
  // means there is no date to show.
  const long long until = g.refreshToken.empty() ? g.accessTokenExpiresMs : g.refreshTokenExpiresMs;
  if (until <= 0) return "已授权";
  return "已授权（到期 " + localDate(until) + "）";
}

// ---- loopback listener ----

struct LoopbackCallback::Impl {
  httplib::Server server;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable arrived;
  // Set by the first callback only; later requests are answered with the page but leave code,
  // state and error as they were.
  bool done = false;
  bool cancelled = false;
  std::string code, state, error;
};

LoopbackCallback::LoopbackCallback() : impl_(std::make_unique<Impl>()) {}

LoopbackCallback::~LoopbackCallback() {
  // Stopping the server makes listen_after_bind return, so the join cannot hang on a server still
  // serving.
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int LoopbackCallback::start(int port) {
  Impl* impl = impl_.get();
  impl->server.Get("/callback", [impl](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(impl->mutex);
      // Only the first browser return is recorded, under the lock that wait() reads from.
      if (!impl->done) {
        impl->code = req.get_param_value("code");
        impl->state = req.get_param_value("state");
        impl->error = req.get_param_value("error");
        // A return with neither code nor error is turned into an error, so wait() never hands back
        // an empty code as success.
        if (impl->code.empty() && impl->error.empty()) impl->error = "no code";
        impl->done = true;
      }
    }
    impl->arrived.notify_all();
    res.set_content(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tessavo</title></head>"
        "<body><p>授权已交给 Tessavo，可以关闭此页面。</p></body></html>",
        "text/html; charset=utf-8");
  });
  const int bound = port == 0 ? impl->server.bind_to_any_port("127.0.0.1")
                              : (impl->server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return -1;
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  // A stop() that came before the loop runs would be lost, and the join would wait for ever.
  while (!impl->server.is_running()) std::this_thread::yield();
  return bound;
}

bool LoopbackCallback::wait(const std::string& state, int timeoutMs, std::string& code,
                            std::string& error) {
  Impl* impl = impl_.get();
  std::unique_lock lock(impl->mutex);
  // The predicate guards against spurious wake-ups and catches a notify that came before the wait
  // began.
  const bool returned = impl->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                               [impl] { return impl->done || impl->cancelled; });
  const bool done = impl->done;
  std::string gotCode = impl->code, gotState = impl->state, gotError = impl->error;
  lock.unlock();
  // The listener is stopped and joined whatever the outcome, so one start() serves at most one
  // wait().
  impl->server.stop();
  if (impl->thread.joinable()) impl->thread.join();
  // `returned` false means the time ran out; returned but not done means cancel(). When both done
  // and cancelled are set, done wins.
  if (!returned || !done) {
    error = returned ? "授权已取消" : "等待浏览器返回超时";
    return false;
  }
  if (!gotError.empty()) {
    error = "授权未完成：" + gotError;
    return false;
  }
  if (gotState != state) {
    error = "返回的 state 与本次授权不符：请重新授权";
    return false;
  }
  code = gotCode;
  return true;
}

void LoopbackCallback::cancel() {
  {
    std::lock_guard lock(impl_->mutex);
    // The flag is set under the mutex so that wait()'s predicate cannot miss it between its check
    // and its sleep.
    impl_->cancelled = true;
  }
  impl_->arrived.notify_all();
}

// ---- shared refresh ----

PlatformTokens::PlatformTokens(std::vector<ApiCredential> pairs, DeploySettings deploy,
                               std::string homeDir, PlatformClock clock, LogSink* log)
    : pairs_(std::move(pairs)),
      deploy_(std::move(deploy)),
      homeDir_(std::move(homeDir)),
      clock_(std::move(clock)),
      log_(log),
      states_(pairs_.size()) {}

bool PlatformTokens::usable(std::size_t index) const {
  std::lock_guard lock(mutex_);
  // An index out of range gives false, not an error.
  return index < pairs_.size() && grantUsable(pairs_[index].grant, clock_());
}

void PlatformTokens::markForReauthorization(
    std::size_t index, const std::string& reason,
    const std::function<void(const std::string&)>& logLine) {
  std::unique_lock lock(mutex_);
  // Returns early for a pair already marked, so the log line and the file write happen once per
  // pair.
  if (index >= pairs_.size() || pairs_[index].grant.needsReauthorization) return;
  pairs_[index].grant.needsReauthorization = true;
  // The grant and key are copied so that logging and the file write run without the lock.
  const PlatformGrant toStore = pairs_[index].grant;
  const std::string key = pairs_[index].appKey;
  lock.unlock();
  const std::string line = logTimeNow() + "  密钥 " + key + " 需要重新授权：" + reason + "\r\n";
  // The caller's logLine is preferred; the sink given at construction is used only when none is
  // passed.
  if (logLine) {
    logLine(line);
  } else if (log_ != nullptr) {
    log_->appendLog(line);
  }
  std::string error;
  // An empty homeDir keeps the mark in memory only.
  if (!homeDir_.empty() && !storeGrant(homeDir_, key, toStore, error)) {
    const std::string failed = logTimeNow() + "  授权未能保存：" + error + "\r\n";
    if (logLine) {
      logLine(failed);
    } else if (log_ != nullptr) {
      log_->appendLog(failed);
    }
  }
}

int PlatformTokens::refreshCount() const {
  std::lock_guard lock(mutex_);
  return refreshes_;
}

std::string PlatformTokens::token(std::size_t index, const std::string& rejected, std::string& why,
                                  CancelToken* cancel,
                                  const std::function<void(const std::string&)>& logLine) {
  const auto log = [&](const std::string& text) {
    const std::string line = logTimeNow() + "  " + text + "\r\n";
    if (logLine) {
      logLine(line);
    } else if (log_ != nullptr) {
      log_->appendLog(line);
    }
  };
  std::unique_lock lock(mutex_);
  if (index >= pairs_.size()) {
    why = "没有这个密钥";
    return {};
  }
  ApiCredential& pair = pairs_[index];
  // The loop re-evaluates the grant after each wait, and after each refresh once its result is
  // stored.
  for (;;) {
    if (pair.grant.needsReauthorization) {
      why = "密钥 " + pair.appKey + " 需要重新授权";
      return {};
    }
    if (states_[index].refreshing) {
      // Another worker refreshes this pair: its result is ours too.
      refreshed_.wait_for(lock, std::chrono::milliseconds(200));
      if (cancel != nullptr && cancel->cancelled()) {
        why = "已停止";
        return {};
      }
      continue;
    }
    const long long now = clock_();
    const PlatformGrant& g = pair.grant;
    // Only a rejection of the current token forces a refresh. A rejected older token, already
    // replaced by another worker's refresh, lets the new token through without a second refresh.
    const bool stale = !rejected.empty() && rejected == g.accessToken;
    const bool valid =
        !g.accessToken.empty() && (g.accessTokenExpiresMs == 0 || g.accessTokenExpiresMs > now);
    const bool fresh =
        valid && (g.accessTokenExpiresMs == 0 || g.accessTokenExpiresMs - now >= kRefreshMarginMs);
    if (fresh && !stale) return g.accessToken;
    const bool canRefresh =
        !g.refreshToken.empty() && (g.refreshTokenExpiresMs == 0 || g.refreshTokenExpiresMs > now);
    if (!canRefresh) {
      if (valid && !stale) return g.accessToken;  // the last minutes of a token nobody can renew
      // No refresh is possible, so the pair is marked, and the mark is stored and logged below.
      pair.grant.needsReauthorization = true;
      why = "密钥 " + pair.appKey + " 需要重新授权：" +
            (g.empty() ? std::string("尚未授权") : std::string("授权已过期"));
    } else {
      // The flag is raised before unlocking so that other workers wait instead of posting their
      // own refresh. The request works on a copy, because the pair may not be read outside the
      // lock.
      states_[index].refreshing = true;
      const ApiCredential copy = pair;
      lock.unlock();
      TokenResult result = requestTokenByRefresh(deploy_, copy, now, cancel);
      lock.lock();
      // Every attempt counts, failed ones included.
      ++refreshes_;
      if (result.ok) {
        pair.grant = result.grant;
        log("密钥 " + pair.appKey + " 的访问令牌已刷新");
      } else if (result.refused) {
        pair.grant.needsReauthorization = true;
        why = "密钥 " + pair.appKey + " 需要重新授权：刷新访问令牌被拒绝：" + result.error;
      } else {
        states_[index].refreshing = false;
        refreshed_.notify_all();
        why = "刷新密钥 " + pair.appKey + " 的访问令牌失败：" + result.error;
        if (valid && !stale) return pair.grant.accessToken;
        return {};
      }
    }
    // Keep the new grant (or the mark) with the pair before the others go on, without holding
    // the lock across the file write.
    const PlatformGrant toStore = pair.grant;
    const bool marked = toStore.needsReauthorization;
    // The flag is kept up during the file write, so waiters resume only once the stored grant
    // matches the one in memory.
    states_[index].refreshing = true;
    lock.unlock();
    if (marked) log(why);
    if (!homeDir_.empty()) {
      std::string error;
      if (!storeGrant(homeDir_, pair.appKey, toStore, error)) log("授权未能保存：" + error);
    }
    lock.lock();
    states_[index].refreshing = false;
    refreshed_.notify_all();
    // A marked pair returns "" with `why`; otherwise the next pass of the loop finds the new grant
    // and returns its token.
    if (marked) return {};
  }
}

}  // namespace tessavo
