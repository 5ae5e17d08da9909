#pragma once
// The second HTTP client, used at start-up for the credential document. Synchronous; returns the
// body of any status as raw bytes, empty on failure.
#include <string>

#include "text/LogSink.h"
#include "web/CancelToken.h"
#include "web/Transport.h"

namespace tessavo {

inline constexpr int kWebDefaultTimeoutSeconds = 15;

struct WebRequest {
  std::string url;       // the address (required)
  std::string method;    // "" means GET
  std::string postData;  // body, sent unchanged
  std::string cookies;   // sent as "Cookie" when not empty
  bool collectCookies = false;
  std::string receivedCookies;  // in/out: the response's cookies are appended when collectCookies
  std::string proxy;            // explicit proxy when not empty
  int timeoutSeconds = 0;       // 0 means 15 s
  std::string proxyUser;        // proxy credentials, used when proxy and proxyUser are not empty
  std::string proxyPassword;
  std::string referer;     // empty means url
  bool allowFile = false;  // also accept a file:// address (a credential document on disk)
  std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
  std::string caFile;  // extra trusted certificate authorities (PEM), beside the system's
  CancelToken* cancel = nullptr;
  long responseStatus = 0;  // out: the final HTTP status; 0 when none came (or a file:// read)
};

class WebClient {
 public:
  // Performs the request. `log`, when given, receives a line when the HTTP library cannot start.
  static std::string Fetch(WebRequest& request, LogSink* log = nullptr);
};

}  // namespace tessavo
