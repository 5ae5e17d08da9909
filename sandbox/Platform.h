#pragma once
// Today's Open Platform in the sandbox: the JSON product calls (param2 POST forms signed with
// HMAC-SHA1, an access token each), the follow relation, per-key permission lists, a frequency
// limit, the OAuth authorize page and the token service with both grants, and a clock that a
// test moves to expire tokens.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Catalogue.h"

namespace tessavo::sandbox {

struct PlatformOptions {
  // "POS:API" entries: credential POS (from 1) may not call API ("*" for every product call).
  std::vector<std::pair<int, std::string>> denied;
  int frequencyLimited = 0;  // the first N product calls answer gw.QosAppFrequencyLimit
};

struct PlatformAnswer {
  int status = 404;
  std::string contentType = "application/json;charset=UTF-8";
  std::string body;
  std::string location;  // a redirect
};

class Platform {
 public:
  Platform(const Catalogue& catalogue, PlatformOptions options);

  // True when the request is one of the platform's: /openapi/param2/1/<JSON calls>,
  // /openapi/http/1/system.oauth2/getToken/KEY, /oauth/authorize, /_sandbox/clock,
  // /_sandbox/revoke.
  static bool handles(std::string_view path);
  // `form` is the POST body or the query, as sent.
  PlatformAnswer answer(const std::string& method, std::string_view path, std::string_view form);

  // The product answer of an offer, as the JSON calls give it.
  static std::string productJson(const Offer& offer);

 private:
  long long nowMs() const;
  PlatformAnswer call(std::string_view path, std::string_view form);
  PlatformAnswer token(std::string_view path, std::string_view form);
  PlatformAnswer authorize(const std::string& method, std::string_view form);

  const Catalogue& catalogue_;
  PlatformOptions options_;
  std::mutex mutex_;  // guards everything below
  long long clockOffsetMs_ = 0;
  int issued_ = 0;
  int productCalls_ = 0;
  struct Code {
    std::string appKey, redirectUri;
  };
  struct Token {
    std::string appKey;
    long long expiresMs = 0;
  };
  std::map<std::string, Code> codes_;
  std::map<std::string, Token> accessTokens_;
  std::map<std::string, Token> refreshTokens_;
  std::set<std::string> follows_;  // appKey + "/" + offer id
};

}  // namespace tessavo::sandbox
