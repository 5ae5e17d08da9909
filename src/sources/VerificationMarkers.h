#pragma once
// Pages the site serves in place of what was asked for: a slider or captcha check, or a login.
// One list of markers for every reader (offer pages, shop and list pages, single-offer pages).
// A page is judged by these markers only when the reader's own data markers found nothing: a real
// offer page can carry a captcha overlay beside its data.
#include <string_view>

namespace tessavo {

// True when the page text (any charset; the markers are ASCII or UTF-8 and GBK forms) carries a
// verification marker: a title such as "Captcha Interception", a "punish" or "_____tmd_____"
// address, 滑动验证 or "slide to verify".
bool hasVerificationMarker(std::string_view pageText);

// True when an address is a login page of the site (login.1688.com, login.taobao.com,
// passport.*), where the site sends a visitor it wants signed in.
bool isLoginAddress(std::string_view address);

}  // namespace tessavo
