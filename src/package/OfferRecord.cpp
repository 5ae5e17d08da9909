#include "package/OfferRecord.h"

#include "openapi/XmlDocument.h"

namespace tessavo {

OfferRecord ReadOfferRecord(XmlDocument&, int, const std::string& offerId) {
  OfferRecord r;
  r.offerId = offerId;
  return r;
}

}  // namespace tessavo
