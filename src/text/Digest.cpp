/*
 * Computes MD5 and HMAC-SHA1 digests as hex text through OpenSSL's EVP interface. Each algorithm
 * is fetched once into a function-level static and reused, and the library's built-in lookup is
 * used when that fetch returned null. The MD5 of text is taken over its GBK bytes from the
 * code-page converter. Any failure returns an empty string.
 */
#include "text/Digest.h"

#include <openssl/evp.h>

#include <cstring>

#include "text/Codepage.h"

namespace tessavo {
namespace {

// Each byte gives two digits, high nibble first: 0xAB gives "ab" or "AB".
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

// Characters GBK cannot hold become "?" before hashing, so texts that differ only in such
// characters get the same digest.
std::string md5Text(std::string_view utf8) { return md5HexOfBytes(utf8ToGbk(utf8)); }

// Takes hex digits 8 to 23 of the 32, the middle half of the digest.
std::string md5ShortText(std::string_view utf8) { return md5Text(utf8).substr(8, 16); }

std::string hmacSha1UpperHex(std::string_view key, std::string_view data) {
  // HMAC (RFC 2104) over SHA-1 looked up once: the library's one-call MAC looks up both the MAC
  // and the digest on every call, and every offer request is signed.
  static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  const EVP_MD* md = sha1 != nullptr ? sha1 : EVP_sha1();
  constexpr size_t kBlock = 64;
  unsigned char block[kBlock] = {};
  unsigned int len = 0;
  // A key longer than the 64-byte SHA-1 block is hashed to 20 bytes first; either way the rest of
  // the block stays zero.
  if (key.size() > kBlock) {
    if (EVP_Digest(key.data(), key.size(), block, &len, md, nullptr) != 1) return {};
  } else {
    std::memcpy(block, key.data(), key.size());
  }
  unsigned char inner[kBlock];
  unsigned char outer[kBlock];
  for (size_t i = 0; i < kBlock; ++i) {
    inner[i] = static_cast<unsigned char>(block[i] ^ 0x36);
    outer[i] = static_cast<unsigned char>(block[i] ^ 0x5C);
  }
  unsigned char innerHash[EVP_MAX_MD_SIZE];
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int innerLen = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // One context serves both passes: the inner hash is H(inner pad, data), the result is H(outer
  // pad, inner hash), and the second init resets the context between them.
  const bool ok =
      ctx != nullptr && EVP_DigestInit_ex2(ctx, md, nullptr) == 1 &&
      EVP_DigestUpdate(ctx, inner, kBlock) == 1 &&
      EVP_DigestUpdate(ctx, data.data(), data.size()) == 1 &&
      EVP_DigestFinal_ex(ctx, innerHash, &innerLen) == 1 &&
      EVP_DigestInit_ex2(ctx, md, nullptr) == 1 && EVP_DigestUpdate(ctx, outer, kBlock) == 1 &&
      EVP_DigestUpdate(ctx, innerHash, innerLen) == 1 && EVP_DigestFinal_ex(ctx, out, &len) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) return {};
  // The 20-byte SHA-1 result gives 40 upper-case hex characters.
  return toHex(out, len, true);
}

}  // namespace tessavo
