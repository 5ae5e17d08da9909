#pragma once
// Digests over OpenSSL EVP.
#include <string>
#include <string_view>

namespace tessavo {

// Lower-case hexadecimal MD5 of raw bytes.
std::string md5HexOfBytes(std::string_view bytes);
// The MD5 text: lower-case hex MD5 of the text's GBK bytes.
std::string md5Text(std::string_view utf8);
// Its short form: characters 9 to 24 (16 characters).
std::string md5ShortText(std::string_view utf8);
// HMAC-SHA1 of `data` under `key`, as upper-case hexadecimal.
std::string hmacSha1UpperHex(std::string_view key, std::string_view data);

}  // namespace tessavo
