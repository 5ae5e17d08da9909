#pragma once
// Fetching an offer or list page as text.
#include <string>
#include <string_view>

#include "web/InetClient.h"

namespace tessavo {

// The charset a page declares: the charset parameter of its Content-Type header, else that of a
// <meta> tag near the top of the body; empty when it declares none.
std::string declaredPageCharset(std::string_view rawHeaders, std::string_view body);

// The page text of fetched bytes: each NUL byte becomes a space, then the bytes are decoded by
// the declared charset, GBK when none is declared.
std::string decodePageText(std::string_view rawHeaders, std::string_view body);

// What a GET of a page came to.
struct FetchedPage {
  // The page text; empty when the request failed, the answer was not a 2xx one or its body was
  // empty.
  std::string text;
  // The body of an answer outside 2xx, decoded: a site may serve its verification page so.
  std::string refusedText;
  long status = 0;        // the final HTTP status; 0 when no answer arrived
  std::string finalUrl;   // the address after redirects
  // Set when the request itself failed (connection refused, proxy unreachable, DNS, time-out,
  // TLS): libcurl's reason, naming the proxy when the proxy could not be reached.
  std::string networkError;

  bool answered2xx() const { return status >= 200 && status < 300; }
};

// The log texts (without the time text) of a request that failed on the network and of a page
// that asks for a slider check or a login instead of what was asked for.
std::string networkErrorLogText(const std::string& reason, const std::string& address);
std::string verificationLogText(const std::string& address);

// True when a fetched page is a verification or login page: the final address is a login page,
// or the page (a refused answer's body included) carries a verification marker. Ask only when
// the reader's own markers found nothing on the page: a real page may carry captcha strings.
bool isVerificationPage(const FetchedPage& page);

// A GET of the address with the default request settings.
FetchedPage fetchPage(const InetClient& client, const std::string& address);

// The page text of fetchPage: empty when the request fails, the answer is not a 2xx one or the
// body is empty.
std::string fetchPageText(const InetClient& client, const std::string& address);

}  // namespace tessavo
