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

// A GET of the address with the default request settings, as page text; empty when the request
// fails or the body is empty.
std::string fetchPageText(const InetClient& client, const std::string& address);

}  // namespace tessavo
