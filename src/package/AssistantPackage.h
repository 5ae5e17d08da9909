#pragma once
// The Taobao Assistant's own export layout (package type 6): the sale properties of an offer as
// the Assistant carries them, and the cells made from them.
//
// The offer's first SKU property is written as colour (pid 1627207), the second as size (pid
// 20509); their values are custom values with negative ids, -1001, -1002, ... for each property
// in the order they first appear. An offer with more properties keeps the first two: SKUs that
// then name the same pair of values are one SKU, their stocks added.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "package/ImageFetch.h"
#include "settings/PackageRules.h"
#include "sources/OfferData.h"

namespace tessavo {

struct OfferRecord;

inline constexpr std::string_view kColourPid = "1627207";
inline constexpr std::string_view kSizePid = "20509";
// The most a quantity cell says.
inline constexpr long long kAssistantMaxQuantity = 999999;
// The most main pictures an item holds.
inline constexpr int kAssistantMaxMainPictures = 5;

struct SaleValue {
  std::string name;  // as written: no TAB, line break, "," ";" or ":" (full-width forms instead)
  std::string vid;   // "-1001", "-1002", ...
};

struct SaleProperty {
  std::string pid;  // kColourPid or kSizePid
  std::vector<SaleValue> values;
};

// One SKU as written: its values (an index into each property's values, in property order), the
// prices of the first SKU it stands for, and the stock of all the SKUs it stands for.
struct SaleCombination {
  std::vector<size_t> values;
  std::string price, retailPrice;
  long long stock = 0;
};

struct AssistantSale {
  std::vector<SaleProperty> properties;  // at most two
  std::vector<SaleCombination> combinations;
  // The property levels the offer has, and the fid of each (for the log when there are more
  // than two).
  std::vector<std::string> offerProperties;
  // The colour values with a picture: index into properties[0].values, and the address.
  struct ColourPicture {
    size_t value = 0;
    std::string url;
  };
  std::vector<ColourPicture> colourPictures;
};

// The sale properties of an offer: every SKU of skuArray, level by level.
AssistantSale buildAssistantSale(const OfferData& offer);

// Fills record.assistant from the sale and the colour pictures that arrived (`pictureNames`
// aligned with sale.colourPictures; "" for a picture left out). Prices go through `rules`;
// a price that is not a number is added to `unreadPrices` (once per text) and counts as missing.
void fillAssistantCells(OfferRecord& record, const OfferData& offer, const AssistantSale& sale,
                        const std::vector<std::string>& pictureNames, const PackageRules& rules,
                        std::vector<std::string>* unreadPrices);

// The type-6 step of one offer after its main pictures: names an offer with more than two
// properties in the log, downloads the colour pictures into the picture folder, fills
// record.assistant, and logs the prices that are not numbers. kIncomplete and kStopped as for
// the main pictures.
MainImagesOutcome PrepareAssistantRow(const ItemContext& context, OfferRecord& record,
                                      const OfferData& offer, const PackageRules& rules);

}  // namespace tessavo
