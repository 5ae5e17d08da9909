/*
 * Reads an offer.get answer out of an XmlDocument into an OfferData without changing the document.
 * readOfferData fills the single-valued fields through a table of member pointers. It then walks
 * toReturn's children once, in order, and hands each repeated element to AnswerReader by its
 * position. AnswerReader builds positional paths, decodes named entities in every text it returns,
 * and recurses through nested SKU levels.
 */
#include "sources/OfferAnswer.h"

#include <string>
#include <string_view>
#include <vector>

#include "openapi/XmlDocument.h"

namespace tessavo {
namespace {

constexpr std::string_view kReturnPath = "rsp/Responses/Response/Result/result/toReturn";

// One left-to-right pass, so a decoded '&' is never read again: "&amp;lt;" gives "&lt;", not "<".
// Any other '&' sequence, such as a numeric reference, is copied unchanged.
std::string decodeEntities(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    bool decoded = false;
    if (text[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (text.substr(i).starts_with(entity)) {
          out += c;
          i += entity.size();
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) out += text[i++];
  }
  return out;
}

class AnswerReader {
 public:
  explicit AnswerReader(const XmlDocument& doc) : doc_(doc) {}

  std::string text(const std::string& path) const { return decodeEntities(doc_.GetValue(path)); }

  std::vector<std::string> childNames(const std::string& path) const {
    std::vector<std::string> names;
    doc_.GetChildNames(path, names);
    return names;
  }

  // Turns a zero-based childNames index into a one-based positional step: index 2 under toReturn
  // becomes toReturn/@3. This is how repeated elements of one name are reached one by one.
  static std::string at(const std::string& path, size_t index) {
    return path + "/@" + std::to_string(index + 1);
  }

  // A level with any "children" element is a branch, and its price, stock and spec fields are not
  // read. readOfferData starts at depth 1, so an eighth level is read as a leaf even when it has
  // children.
  OfferSku sku(const std::string& path, int depth) const {
    OfferSku s;
    s.fid = text(path + "/fid");
    s.value = text(path + "/value");
    const std::vector<std::string> names = childNames(path);
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == "children" && depth < kOfferSkuMaxDepth) {
        s.children.push_back(sku(at(path, i), depth + 1));
      }
    }
    if (s.children.empty()) {
      s.specId = text(path + "/specId");
      s.price = text(path + "/price");
      s.retailPrice = text(path + "/retailPrice");
      s.canBookCount = text(path + "/canBookCount");
      s.saleCount = text(path + "/saleCount");
    }
    return s;
  }

  // The key is the element name as written, which renderOfferAnswer has passed through
  // skuPictureKey's substitution. A 3216 element with no children adds nothing.
  void skuPictures(const std::string& path, std::vector<OfferSkuPicture>& out) const {
    const std::vector<std::string> names = childNames(path);
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] != "3216") continue;
      const std::string colour = at(path, i);
      const std::vector<std::string> keys = childNames(colour);
      if (keys.empty()) continue;
      out.push_back({keys.front(), text(colour + "/@1")});
    }
  }

 private:
  const XmlDocument& doc_;
};

}  // namespace

OfferData readOfferData(const XmlDocument& document) {
  const AnswerReader r(document);
  const std::string t(kReturnPath);
  OfferData o;
  struct Plain {
    const char* name;
    std::string OfferData::*field;
  };
  static constexpr Plain kPlain[] = {
      {"offerId", &OfferData::offerId},
      {"subject", &OfferData::subject},
      {"unit", &OfferData::unit},
      {"amount", &OfferData::amount},
      {"amountOnSale", &OfferData::amountOnSale},
      {"productUnitWeight", &OfferData::productUnitWeight},
      {"postCategryId", &OfferData::postCategryId},
      {"sendGoodsId", &OfferData::sendGoodsId},
      {"freightTemplateId", &OfferData::freightTemplateId},
      {"termOfferProcess", &OfferData::termOfferProcess},
      {"isSkuTradeSupported", &OfferData::isSkuTradeSupported},
      {"detailsUrl", &OfferData::detailsUrl},
  };
  for (const Plain& p : kPlain) o.*(p.field) = r.text(t + "/" + p.name);
  o.retailPrice = r.text(t + "/retailPrice/amount");
  // The description is HTML: its entities are the page's own, left as they stand.
  o.details = document.GetValue(t + "/details");

  const std::vector<std::string> names = r.childNames(t);
  // A name's index here is its position among toReturn's children, which at() turns into the
  // element's path.
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const std::string path = AnswerReader::at(t, i);
    if (name == "imageList") {
      o.imageList.push_back(r.text(path + "/originalImageURI"));
    } else if (name == "productFeatureList") {
      // offer.get carries no attribute name, so the middle field stays empty.
      o.productFeatureList.push_back({r.text(path + "/fid"), "", r.text(path + "/value")});
    } else if (name == "priceRanges") {
      o.priceRanges.push_back({r.text(path + "/range"), r.text(path + "/price")});
    } else if (name == "skuArray") {
      o.skuArray.push_back(r.sku(path, 1));
    } else if (name == "skuPics") {
      r.skuPictures(path, o.skuPics);
    }
  }
  return o;
}

}  // namespace tessavo
