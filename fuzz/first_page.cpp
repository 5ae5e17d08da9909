// Fuzzes what is read off a pasted address and the first page behind it: the list an address
// names, the offer of a single-offer page, the offer and page counts of a list page, and the
// decoding of the page bytes by their declared charset.
//
// Input: the address, then a NUL and the raw header block, then a NUL and the page bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "discovery/AddressClassifier.h"
#include "discovery/PageText.h"

using tessavo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = tessavo::fuzz::splitAtNul(tessavo::fuzz::asText(data, size), 3);
  const std::string_view address = parts[0];
  const tessavo::ListAddress list = tessavo::classifyListAddress(address);
  check(list.kind != 0 || list.key.empty());
  tessavo::addressHost(address);

  const std::string_view headers = parts.size() == 3 ? parts[1] : std::string_view();
  const std::string_view body = parts.back();
  tessavo::declaredPageCharset(headers, body);
  const std::string page = tessavo::decodePageText(headers, body);
  check(page.find('\0') == std::string::npos);

  for (const std::string_view text : {std::string_view(page), body}) {
    if (const auto offer = tessavo::readSingleOffer(text)) {
      check(!offer->id.empty() && !offer->title.empty());
    }
    tessavo::offerCountText(text, true);
    tessavo::offerCountText(text, false);
    const std::string pages = tessavo::pageCountText(text);
    const double real = tessavo::pageCountReal(pages);
    tessavo::pageCountWhole(pages);
    check(!std::isnan(real));
    tessavo::isEmptySearchPage(text);
  }
  return 0;
}
