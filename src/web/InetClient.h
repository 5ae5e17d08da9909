#pragma once
// The main HTTP client: offer pages, list pages and Open API answers. GET or POST with the header
// block of an old desktop browser; the body of any status comes back as raw bytes, empty on
// failure.
#include <functional>
#include <string>

#include "web/CancelToken.h"
#include "web/Transport.h"

namespace tessavo {

inline constexpr const char* kInetUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
inline constexpr int kInetDefaultTimeoutSeconds = 90;

struct InetRequest {
  std::string url;       // http:// or https:// address; surrounding white space is ignored
  std::string method;    // "" or "GET" (any case), "POST" (any case); anything else fails
  std::string postData;  // body of a POST
  std::string cookies;   // sent as "Cookie: " when not blank
  bool wantNewCookies = false;
  std::string newCookies;    // out: "name=value; name=value" of the response's Set-Cookie lines
  std::string proxy;         // overrides the client's proxy when not blank
  int timeoutSeconds = 0;    // overrides the client's time-out when > 0
  std::string extraHeaders;  // "Name: value\r\n" lines sent in front of the default ones
  std::string userName;      // server log-on, used when not blank
  std::string password;
  bool wantRawHeaders = false;
  // out: status line and header lines of the final response, whole however long (a fixed buffer
  // would drop the cookies and charset of a page behind a long block)
  std::string rawHeaders;
  bool storeCookies = false;  // keep the response's cookies in the process cookie store
  std::string userAgent;      // overrides the old browser's User-Agent when not blank
  // A Netscape cookies.txt whose cookies libcurl's engine sends where they belong; "" for none.
  std::string cookieFile;
  // out, whatever the outcome: the final response's status (0 when none arrived), the address
  // after redirects, and why the request failed ("" when a response arrived): libcurl's reason,
  // or that the body was over the cap.
  long status = 0;
  std::string finalUrl;
  std::string error;
  bool proxyFailed = false;  // out: the failure was reaching the proxy
};

class InetClient {
 public:
  using WaitHook = std::function<void()>;

  // `options.timeoutSeconds` 0 means 90 s. The token, when given, must outlive the client.
  explicit InetClient(TransportOptions options = {}, CancelToken* cancel = nullptr);

  // Performs the request on the calling thread's reused connection. Returns the body, filling
  // newCookies / rawHeaders when asked; empty bytes (outputs untouched) on any failure, refusal,
  // time-out, cancellation or a body over the cap.
  std::string Fetch(InetRequest& request) const;
  // A GET of the address with the default headers.
  std::string Fetch(const std::string& url) const;

  // Called every few milliseconds while a transfer waits (a GUI keeps its loop alive here). A
  // request started from inside the hook runs on a handle of its own, never the busy one.
  void setWaitHook(WaitHook hook) { waitHook_ = std::move(hook); }
  void setCancelToken(CancelToken* cancel) { cancel_ = cancel; }
  const TransportOptions& options() const { return options_; }

 private:
  TransportOptions options_;
  CancelToken* cancel_ = nullptr;
  WaitHook waitHook_;
};

// Removes every cookie kept by storeCookies (tests).
void clearInetCookieStore();

}  // namespace tessavo
