#include "sources/VerificationMarkers.h"

#include <array>
#include <string>

namespace tessavo {
namespace {

// Chinese wording of slider and denial pages, in UTF-8 and in GBK, since a page may come in
// either before it is decoded: 滑动验证, 拖动滑块, 请拖动, 安全验证, 访问被拒绝.
constexpr std::string_view kSlideUtf8 = "\xE6\xBB\x91\xE5\x8A\xA8\xE9\xAA\x8C\xE8\xAF\x81";
constexpr std::string_view kSlideGbk = "\xBB\xAC\xB6\xAF\xD1\xE9\xD6\xA4";
constexpr std::string_view kDragUtf8 = "\xE6\x8B\x96\xE5\x8A\xA8\xE6\xBB\x91\xE5\x9D\x97";
constexpr std::string_view kDragGbk = "\xCD\xCF\xB6\xAF\xBB\xAC\xBF\xE9";
constexpr std::string_view kPleaseDragUtf8 = "\xE8\xAF\xB7\xE6\x8B\x96\xE5\x8A\xA8";
constexpr std::string_view kPleaseDragGbk = "\xC7\xEB\xCD\xCF\xB6\xAF";
constexpr std::string_view kSecurityUtf8 = "\xE5\xAE\x89\xE5\x85\xA8\xE9\xAA\x8C\xE8\xAF\x81";
constexpr std::string_view kSecurityGbk = "\xB0\xB2\xC8\xAB\xD1\xE9\xD6\xA4";
constexpr std::string_view kDeniedUtf8 =
    "\xE8\xAE\xBF\xE9\x97\xAE\xE8\xA2\xAB\xE6\x8B\x92\xE7\xBB\x9D";
constexpr std::string_view kDeniedGbk = "\xB7\xC3\xCE\xCA\xB1\xBB\xBE\xDC\xBE\xF8";

// The punish page's own elements (captcha tips, the baxia block, the slider container) count
// too: the page may be served without its title.
constexpr std::array<std::string_view, 19> kMarkers = {
    "Captcha Interception",
    "_____tmd_____",
    "/punish",
    "punish?",
    "slide to verify",
    "nocaptcha",
    "captcha-tips",
    "baxia-punish",
    "<punish-component",
    kSlideUtf8,
    kSlideGbk,
    kDragUtf8,
    kDragGbk,
    kPleaseDragUtf8,
    kPleaseDragGbk,
    kSecurityUtf8,
    kSecurityGbk,
    kDeniedUtf8,
    kDeniedGbk,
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
