#pragma once
// The Open API identities, loaded once at start-up from the maker's credential document and read
// without a lock afterwards. An app secret never goes into a log line or a message.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "settings/DeploySettings.h"
#include "text/LogSink.h"
#include "web/Transport.h"

namespace tessavo {

// The user's authorization of an app on today's Open Platform, kept with the pair in the user's
// credentials.xml (never in the maker's document, never in a log line or on screen). Times are
// milliseconds since the Unix epoch, 0 when unknown.
struct PlatformGrant {
  std::string accessToken{};
  long long accessTokenExpiresMs = 0;
  std::string refreshToken{};
  long long refreshTokenExpiresMs = 0;
  std::string memberId{}, aliId{}, resourceOwner{};
  // A refresh was refused: only a new authorization in the browser helps ("需要重新授权").
  bool needsReauthorization = false;

  bool empty() const { return accessToken.empty() && refreshToken.empty(); }
};

struct ApiCredential {
  std::string appKey;     // written in clear into request addresses
  std::string appSecret;  // only keys the signature
  // The app's registered authorization callback; "" for the program's own loopback listener.
  std::string redirectUri{};
  PlatformGrant grant{};
};

class CredentialPool {
 public:
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // Credential i, numbered from 1; an empty credential outside 1..size().
  const ApiCredential& at(std::size_t i) const;
  void add(ApiCredential credential) { entries_.push_back(std::move(credential)); }

 private:
  std::vector<ApiCredential> entries_;
};

// The last (8 - r) characters of the stored key followed by its first (r - 1).
std::string unrotateKey(std::string_view stored, int r);
// The last (10 - r) characters of the stored secret followed by its first r.
std::string unrotateSecret(std::string_view stored, int r);
// (Counts below 0 count as 0, above the length as the length.)

// One credential per child element of the root, in document order, from the attributes "appkey"
// and "appsecret". A child whose key or secret is missing or empty gives none: it could only sign
// requests the gateway refuses. Bytes that are not XML give an empty pool.
// Rotation 0 takes the values as stored.
CredentialPool buildCredentialPool(std::string_view documentBytes, int rotation);

// Fetches makerServiceBase + "/logo.xml" (http, https or file://) and builds the pool with the
// settings' rotation, within the settings' time-out (0: the client's default). An unreachable
// service, or an answer with a status outside 2xx (an error page is no credential document),
// gives an empty pool; `log`, when given, gets a line naming the address (never a secret).
CredentialPool loadCredentialPool(const DeploySettings& settings, LogSink* log = nullptr);
CredentialPool loadCredentialPool(const std::string& makerServiceBase, int rotation,
                                  const std::string& proxy = {}, LogSink* log = nullptr,
                                  std::size_t maxBodyBytes = kDefaultMaxBodyBytes,
                                  const std::string& caFile = {}, int timeoutSeconds = 0);
// The same for a credential document at any address (http, https or file://).
CredentialPool loadCredentialDocument(const std::string& address, int rotation,
                                      const std::string& proxy = {}, LogSink* log = nullptr,
                                      std::size_t maxBodyBytes = kDefaultMaxBodyBytes,
                                      const std::string& caFile = {}, int timeoutSeconds = 0);

}  // namespace tessavo
