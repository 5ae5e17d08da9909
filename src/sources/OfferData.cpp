/*
 * Renders an OfferData as the XML text of an offer.get answer, the counterpart of readOfferData.
 * renderOfferAnswer appends to one string in a fixed element order. It uses element for escaped
 * text, skuElements for nested SKU levels, cdata for the description HTML and elementName for
 * colour keys. skuPictureKey exposes elementName so a reader can match the key that ends up in the
 * document.
 */
#include "sources/OfferData.h"

#include <string_view>

namespace tessavo {
namespace {

// An apostrophe is left as it is; readOfferData decodes "&apos;" but does not need it.
void escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // As the gateway writes a quote: the title rules keep "&quot;", so both sources give the
      // same title and the same picture folder.
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

void element(std::string& out, std::string_view name, std::string_view text) {
  out += '<';
  out += name;
  out += '>';
  escaped(out, text);
  out += "</";
  out += name;
  out += '>';
}

// A colour name is an element name in skuPics: characters that would end or break a name become
// "_", so one odd value cannot take the rest of the answer with it.
std::string elementName(std::string_view key) {
  std::string name;
  for (char c : key) {
    // Bytes up to 0x20 cover space and control characters. Bytes from 0x80 up, as in UTF-8 names,
    // are kept, so "Dark Red" becomes "Dark_Red" while a non-ASCII name stays whole.
    const auto u = static_cast<unsigned char>(c);
    const bool breaks = u <= 0x20 || c == '<' || c == '>' || c == '/' || c == '=' || c == '"' ||
                        c == '\'' || c == '&' || c == '?' || c == '!';
    name += breaks ? '_' : c;
  }
  return name.empty() ? "_" : name;
}

// Mirrors AnswerReader::sku. A level with children writes each child in its own children element
// and skips the leaf fields, so rendering and then reading gives back the same tree.
void skuElements(std::string& out, const OfferSku& sku) {
  element(out, "fid", sku.fid);
  element(out, "value", sku.value);
  if (!sku.children.empty()) {
    for (const OfferSku& child : sku.children) {
      out += "<children>";
      skuElements(out, child);
      out += "</children>";
    }
    return;
  }
  element(out, "specId", sku.specId);
  element(out, "price", sku.price);
  element(out, "retailPrice", sku.retailPrice);
  element(out, "canBookCount", sku.canBookCount);
  element(out, "saleCount", sku.saleCount);
}

void cdata(std::string& out, std::string_view text) {
  // "]]>" cannot stand inside one section: split it over two.
  out += "<![CDATA[";
  size_t from = 0;
  // For "a]]>b" the match at 1 appends "a]]", closes and reopens the section, and resumes at ">b".
  // This gives <![CDATA[a]]]]><![CDATA[>b]]>, whose text reads back as "a]]>b".
  for (size_t at = text.find("]]>"); at != std::string_view::npos; at = text.find("]]>", from)) {
    out.append(text.substr(from, at + 2 - from));
    out += "]]><![CDATA[";
    from = at + 2;
  }
  out.append(text.substr(from));
  out += "]]>";
}

}  // namespace

std::string skuPictureKey(std::string_view colour) { return elementName(colour); }

std::string renderOfferAnswer(const OfferData& o) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // Room for the description plus a fixed margin for everything else; the string still grows past
  // it if needed.
  out.reserve(4096 + o.details.size());
  out += "<rsp><Responses><Response><Result><result><total>1</total><success>true</success>";
  out += "<toReturn>";
  element(out, "offerId", o.offerId);
  element(out, "detailsUrl", o.detailsUrl);
  element(out, "postCategryId", o.postCategryId);
  // No OfferData field backs this; every rendered answer says published.
  element(out, "offerStatus", "published");
  element(out, "subject", o.subject);
  out += "<details>";
  cdata(out, o.details);
  out += "</details>";
  for (const std::string& url : o.imageList) {
    out += "<imageList>";
    element(out, "originalImageURI", url);
    out += "</imageList>";
  }
  for (const OfferFeature& f : o.productFeatureList) {
    // The feature's name is not written, as an offer.get answer has none.
    out += "<productFeatureList>";
    element(out, "fid", f.fid);
    element(out, "value", f.value);
    out += "</productFeatureList>";
  }
  element(out, "unit", o.unit);
  element(out, "amount", o.amount);
  element(out, "amountOnSale", o.amountOnSale);
  // Nested so that readOfferData finds it at retailPrice/amount.
  out += "<retailPrice>";
  element(out, "amount", o.retailPrice);
  out += "</retailPrice>";
  for (const OfferPriceStep& r : o.priceRanges) {
    out += "<priceRanges>";
    element(out, "range", r.range);
    element(out, "price", r.price);
    out += "</priceRanges>";
  }
  element(out, "termOfferProcess", o.termOfferProcess);
  element(out, "freightTemplateId", o.freightTemplateId);
  element(out, "sendGoodsId", o.sendGoodsId);
  element(out, "productUnitWeight", o.productUnitWeight);
  element(out, "isSkuTradeSupported", o.isSkuTradeSupported);
  for (const OfferSku& sku : o.skuArray) {
    out += "<skuArray>";
    skuElements(out, sku);
    out += "</skuArray>";
  }
  if (!o.skuPics.empty()) {
    out += "<skuPics>";
    for (const OfferSkuPicture& p : o.skuPics) {
      out += "<3216>";
      // The picture's element name is the sanitised colour, which skuPictures reads back as the
      // key.
      element(out, elementName(p.key), p.url);
      out += "</3216>";
    }
    out += "</skuPics>";
  }
  out += "</toReturn></result></Result></Response></Responses></rsp>\n";
  return out;
}

}  // namespace tessavo
