// Fuzzes the offer-page reader: the object-literal reader and its reference resolution, the page
// and description readers, and the answer a page becomes, which must always load.
// Input: one flag byte, then the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "openapi/XmlDocument.h"
#include "sources/ObjectLiteral.h"
#include "sources/OfferPage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tessavo::fuzz::check;
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::string_view text = tessavo::fuzz::asText(data + 1, size - 1);

  // The literal reader never throws, and what it reads is a JSON value it can write out.
  nlohmann::json value;
  std::string error;
  size_t end = 0;
  tessavo::ObjectLiteralLimits limits;
  limits.numbersAsText = flags & 1;
  limits.maxDepth = flags & 2 ? 8 : 64;
  if (tessavo::readObjectLiteral(text, 0, value, error, &end, limits)) {
    check(end <= text.size());
    tessavo::resolveReferences(value, 10000);
    value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } else {
    check(!error.empty());
  }
  const size_t close = tessavo::matchingBracket(text, 0);
  check(close == std::string_view::npos ||
        (close < text.size() && (text[close] == '}' || text[close] == ']')));

  // A page: whatever it holds, an offer read from it renders into an answer that loads.
  const tessavo::OfferPageResult page =
      tessavo::readOfferPage(text, flags & 4 ? "https://login.1688.com/x" : "");
  if (page.kind == tessavo::OfferPageKind::kOffer) {
    tessavo::OfferData offer = page.offer;
    std::string details;
    if (tessavo::readOfferDescription(text, details)) offer.details = details;
    tessavo::XmlDocument document;
    check(document.Load(tessavo::renderOfferAnswer(offer), true, true));
  } else {
    std::string details;
    tessavo::readOfferDescription(text, details);
  }
  return 0;
}
