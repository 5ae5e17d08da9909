#pragma once
// The user's authorization of an app on today's Open Platform (OAuth 2): the browser step, the
// token service, the stored grant and the refresh that all workers share. Tokens live with their
// pair in options/credentials.xml; no function here puts a token or a secret into a message.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "openapi/CredentialPool.h"
#include "settings/DeploySettings.h"
#include "text/LogSink.h"
#include "web/CancelToken.h"

namespace tessavo {

// Milliseconds since the Unix epoch; a seam so that tests can move time.
using PlatformClock = std::function<long long()>;
long long systemClockMs();

// The token is refreshed when less than this is left of it.
inline constexpr long long kRefreshMarginMs = 10LL * 60 * 1000;

// "http://127.0.0.1:PORT/callback".
std::string loopbackRedirectUri(int port);
// The callback a pair's authorization returns to: its own setting, or the loopback address.
std::string redirectUriFor(const ApiCredential& credential, int loopbackPort);
// A fresh random state (32 hexadecimal digits).
std::string newAuthorizationState();
// <platformAuthBase>/oauth/authorize?client_id=APPKEY&site=1688&redirect_uri=URI&state=S.
std::string authorizeAddress(const DeploySettings& deploy, const std::string& appKey,
                             const std::string& redirectUri, const std::string& state);

// What the user pasted: the address the browser ended on (its query carries code and state, and
// the state must be ours), or the bare code. False with a message otherwise.
bool readAuthorizationReturn(std::string_view pasted, const std::string& state, std::string& code,
                             std::string& error);

// "20270615120000000+0800" (yyyyMMddHHmmssSSS and a zone) as milliseconds since the epoch; 0
// for a text of any other shape.
long long parsePlatformTime(std::string_view text);

struct TokenResult {
  bool ok = false;
  PlatformGrant grant;   // ok: the new grant
  std::string error;     // !ok: what the token service said, or why there was no answer
  bool refused = false;  // !ok: the service answered and refused (not a network failure)
};

// POST to <platformGatewayBase>/openapi/http/1/system.oauth2/getToken/APPKEY. With
// grant_type=authorization_code for a code from the browser, refresh_token for a stored refresh
// token (a refresh answer without a new refresh token keeps the old one and its expiry).
TokenResult requestTokenByCode(const DeploySettings& deploy, const ApiCredential& credential,
                               const std::string& code, const std::string& redirectUri,
                               long long nowMs, CancelToken* cancel = nullptr);
TokenResult requestTokenByRefresh(const DeploySettings& deploy, const ApiCredential& credential,
                                  long long nowMs, CancelToken* cancel = nullptr);
// Reads a getToken answer (exposed for tests).
TokenResult readTokenAnswer(std::string_view body, long httpStatus, long long nowMs,
                            const PlatformGrant& previous);

// Stores the grant with the pair of `appKey` (under the file's lock, mode 0600, atomically).
bool storeGrant(const std::string& homeDir, const std::string& appKey, const PlatformGrant& grant,
                std::string& error);
// Stores a pair's callback address ("" for the loopback listener).
bool storeRedirectUri(const std::string& homeDir, const std::string& appKey,
                      const std::string& redirectUri, std::string& error);

// "已授权（到期 YYYY-MM-DD）" (the date the authorization, i.e. the refresh token, runs out,
// local time), "未授权" or "需要重新授权".
std::string grantStatusText(const PlatformGrant& grant, long long nowMs);
// True when the pair can sign calls: a token, or a refresh token to get one, and no failed
// refresh since.
bool grantUsable(const PlatformGrant& grant, long long nowMs);

// One browser return on 127.0.0.1: serves GET /callback once, takes code and state, answers the
// browser with a short page and closes. Runs on its own thread.
class LoopbackCallback {
 public:
  LoopbackCallback();
  ~LoopbackCallback();
  LoopbackCallback(const LoopbackCallback&) = delete;
  LoopbackCallback& operator=(const LoopbackCallback&) = delete;

  // Listens on 127.0.0.1:port (0: a free one). Returns the port, or -1.
  int start(int port = 0);
  // Waits for the return up to `timeoutMs` (or until cancel()). True with the code when the
  // state matched; false with a message for a wrong state, an error the browser brought back,
  // a time-out or a cancel.
  bool wait(const std::string& state, int timeoutMs, std::string& code, std::string& error);
  void cancel();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The grants of every pair of a run, and the refresh that the run's workers share: a pair is
// refreshed by one worker at a time while the others wait for its result.
class PlatformTokens {
 public:
  // `homeDir` empty: new grants are kept in memory only.
  PlatformTokens(std::vector<ApiCredential> pairs, DeploySettings deploy, std::string homeDir,
                 PlatformClock clock = systemClockMs, LogSink* log = nullptr);

  std::size_t size() const { return pairs_.size(); }
  const std::string& appKey(std::size_t index) const { return pairs_[index].appKey; }
  const ApiCredential& pair(std::size_t index) const { return pairs_[index]; }
  bool usable(std::size_t index) const;

  // A token fit for a call with pair `index` (0-based). Refreshes first when less than
  // kRefreshMarginMs is left, or when `rejected` is the current token (an answer called it
  // invalid); a worker that finds the refresh under way waits for it. "" when the pair needs a
  // new authorization (`why` says so, and the pair is marked and logged once).
  // A pair newly marked is logged through `log` (whole lines), or the sink given at construction.
  std::string token(std::size_t index, const std::string& rejected, std::string& why,
                    CancelToken* cancel = nullptr,
                    const std::function<void(const std::string&)>& log = {});

  // Marks the pair as needing a new authorization (a fresh token was refused as well), keeps the
  // mark in the file and logs it once.
  void markForReauthorization(std::size_t index, const std::string& reason,
                              const std::function<void(const std::string&)>& log = {});

  // Refreshes made so far (tests).
  int refreshCount() const;

 private:
  struct State {
    bool refreshing = false;
  };
  std::vector<ApiCredential> pairs_;
  DeploySettings deploy_;
  std::string homeDir_;
  PlatformClock clock_;
  LogSink* log_;
  mutable std::mutex mutex_;
  std::condition_variable refreshed_;
  std::vector<State> states_;
  int refreshes_ = 0;
};

}  // namespace tessavo
