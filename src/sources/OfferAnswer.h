#pragma once
// Reading an offer.get answer back into an OfferData, without touching the document: the package
// steps that follow (ReadOfferRecord, the description and picture steps) walk the same document
// by deleting what they have read, so this reading comes first and leaves everything in place.
#include "sources/OfferData.h"

namespace tessavo {

class XmlDocument;

// The deepest SKU level read; a deeper one is left out (no offer has more than a few levels, and
// the walk must stay bounded whatever an answer holds).
inline constexpr int kOfferSkuMaxDepth = 8;

// Reads the offer below rsp/Responses/Response/Result/result/toReturn by positions: the plain
// values (the first element of each name), retailPrice/amount, every imageList,
// productFeatureList, priceRanges and skuArray element in document order (a skuArray element's
// "children" elements as its next level), and the skuPics/3216 elements (each one colour: the
// name of its first child and that child's text). Texts have "&amp;", "&lt;", "&gt;", "&quot;"
// and "&apos;" decoded. A missing value is "", a missing list empty.
OfferData readOfferData(const XmlDocument& document);

}  // namespace tessavo
