#include "sources/VerificationMarkers.h"

#include <array>
#include <string>

namespace tessavo {
namespace {

// "滑动验证" in UTF-8 and in GBK, since a page may come in either before it is decoded.
constexpr std::string_view kSlideUtf8 = "\xE6\xBB\x91\xE5\x8A\xA8\xE9\xAA\x8C\xE8\xAF\x81";
constexpr std::string_view kSlideGbk = "\xBB\xAC\xB6\xAF\xD1\xE9\xD6\xA4";

constexpr std::array<std::string_view, 8> kMarkers = {
    "Captcha Interception", "_____tmd_____", "/punish", "punish?", "slide to verify",
    "nocaptcha",            kSlideUtf8,      kSlideGbk,
};

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool hasVerificationMarker(std::string_view pageText) {
  const std::string text = lowered(pageText);
  for (std::string_view marker : kMarkers) {
    if (text.find(lowered(marker)) != std::string::npos) return true;
  }
  return false;
}

bool isLoginAddress(std::string_view address) {
  std::string host = lowered(address);
  const size_t scheme = host.find("://");
  if (scheme != std::string::npos) host.erase(0, scheme + 3);
  const size_t end = host.find_first_of("/?#:");
  if (end != std::string::npos) host.resize(end);
  return host.rfind("login.", 0) == 0 || host.rfind("passport.", 0) == 0 ||
         host.find(".login.") != std::string::npos;
}

}  // namespace tessavo
