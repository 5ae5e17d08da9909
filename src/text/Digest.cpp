#include "text/Digest.h"

#include <openssl/evp.h>

#include "text/Codepage.h"

namespace tessavo {
namespace {

std::string toHex(const unsigned char* bytes, size_t n, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

std::string md5HexOfBytes(std::string_view bytes) {
  // Looked up once: EVP_md5() would have the library look the algorithm up on every call.
  static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out, &len, md5 != nullptr ? md5 : EVP_md5(),
                 nullptr) != 1) {
    return {};
  }
  return toHex(out, len, false);
}

std::string md5Text(std::string_view utf8) { return md5HexOfBytes(utf8ToGbk(utf8)); }

std::string md5ShortText(std::string_view utf8) { return md5Text(utf8).substr(8, 16); }

std::string hmacSha1UpperHex(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t len = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, key.data(), key.size(),
                reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, sizeof out,
                &len) == nullptr) {
    return {};
  }
  return toHex(out, len, true);
}

}  // namespace tessavo
