/*
 * Builds the text of every page and API answer the sandbox serves, each as one string made by
 * appending fixed markup around catalogue fields. A list page picks one of four entry layouts, one
 * of two offer counter styles and one of three page counter styles, then adds an optional pager.
 * The offer.get and error answers are written as XML through a small element helper, and SKUs are
 * nested by recursion. The maker's news, help and contact pages share one frame. None of the
 * functions keep state, so they can be called in any order.
 */
#include "Pages.h"

#include "OfferPages.h"

namespace tessavo::sandbox {

namespace {

// Builds the thumbnail address from the offer id; an entry with no offer id points at the fixed
// "notice" image instead.
std::string thumbnailOf(const ListEntry& e) {
  const std::string id = e.offerId.empty() ? "notice" : e.offerId;
  return "http://" + std::string(kAlicdnImageHost) + "/img/ibank/summ/" + id + ".summ.jpg";
}

// One offer in the list markup of each layout. The whitespace inside is what the readers'
// patterns expect, byte for byte.
std::string renderEntry(ListLayout layout, const ListEntry& e, int n) {
  // `n` is the entry's 1-based position on the page and appears only in layout D, as data-spm
  // "d1", "d2" and so on; every layout leaves out its price block when the entry's price is empty.
  std::string out;
  switch (layout) {
    case ListLayout::A:
      out += "<li class=\"offer-item\">\n";
      out += "<div class=\"image\">\n\t<a href=\"" + e.href + "\" title=\"" + e.title +
             "\" target=\"_blank\">\n\t\t<img src=\"" + thumbnailOf(e) + "\" alt=\"" + e.title +
             "\" />\n\t</a>\n</div>\n";
      out += "<div class=\"title\"><a href=\"" + e.href + "\" target=\"_blank\">" + e.title +
             "</a></div>\n";
      if (!e.price.empty()) {
        out += "<div class=\"price\"><span class=\"yen\">&yen;</span>\n        \t<em>" + e.price +
               "</em>\n</div>\n";
      }
      out += "</li>\n";
      break;
    case ListLayout::B:
      out += "<li class=\"item\">\n  <div class=\"pic\"><a href=\"" + e.href +
             "\" target=\"_blank\"><img src=\"" + thumbnailOf(e) + "\" /></a></div>\n";
      out += "  <div class=\"desc\">\n    <a class=\"item-name\" href=\"" + e.href +
             "\" target=\"_blank\">" + e.title + "</a>\n  </div>\n";
      if (!e.price.empty()) {
        out += "  <div class=\"price\"><span class=\"c-price\">" + e.price + "</span></div>\n";
      }
      out += "</li>\n";
      break;
    case ListLayout::C:
      out += "<dl class=\"item\">\n<dt class=\"photo\"><a title=\"" + e.title + "\"  href=\"" +
             e.href + "\" target=\"_blank\"><img src=\"" + thumbnailOf(e) + "\" /></a></dt>\n";
      out += "<dd class=\"title\"><a href=\"" + e.href + "\">" + e.title + "</a></dd>\n";
      if (!e.price.empty()) out += "<dd class=\"price\"><strong>" + e.price + " 元</strong></dd>\n";
      out += "</dl>\n";
      break;
    case ListLayout::D:
      out += "<div class=\"product\">\n<a class=\"item-name\" data-spm=\"d" + std::to_string(n) +
             "\" href=\"" + e.href + "\" target=\"_blank\">" + e.title + "</a>\n";
      if (!e.price.empty()) {
        out += "<p class=\"price\"><span class=\"c-price\">" + e.price + "</span></p>\n";
      }
      out += "</div>\n";
      break;
  }
  return out;
}

// Gives the shop's catalogue name when the host belongs to a known shop, otherwise the host
// itself, so a list with no shop still gets a title and heading.
std::string shopName(const Catalogue& catalogue, const std::string& host) {
  const Shop* shop = catalogue.findShop(host);
  return shop ? shop->name : host;
}

}  // namespace

std::string renderListPage(const Catalogue& catalogue, const OfferList& list, int page) {
  // The offer count covers every page of the list, not only the one shown: a list with pages of
  // 20, 20 and 7 offers reports 47 on each of its pages.
  int total = 0;
  for (const auto& p : list.pages) total += static_cast<int>(p.size());
  const int pages = list.pageCount();

  std::string out =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
      "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\" />\n";
  out += "<title>" + shopName(catalogue, list.host) + " - 供应产品 - 阿里巴巴</title>\n";
  out += "</head>\n<body>\n<div id=\"header\"><h1>" + shopName(catalogue, list.host) +
         "</h1></div>\n<div class=\"toolbar\">\n";
  // The two offer counter styles differ in markup only; both print the same total.
  if (list.offerCountStyle == OfferCountStyle::OfferCount) {
    out += "  <span>共 <em class=\"offer-count\">" + std::to_string(total) +
           "</em>条 供应信息</span>\n";
  } else {
    out += "  <span>共搜索到<em>" + std::to_string(total) + "</span></em>个符合条件的产品</span>\n";
  }
  // ShortPageCount writes the position as "current/last", e.g. "2/3"; any style other than these
  // two writes no page counter at all.
  if (list.pageCountStyle == PageCountStyle::PageCount) {
    out += "  <span>共 <em class=\"page-count\">" + std::to_string(pages) + "</em>页</span>\n";
  } else if (list.pageCountStyle == PageCountStyle::ShortPageCount) {
    out += "  <b class=\"ui-page-s-len\">" + std::to_string(page) + "/" + std::to_string(pages) +
           "</b>\n";
  }
  out += "</div>\n<ul class=\"offer-list\">\n";
  // A page number below 1 or above the last page leaves the list element empty rather than
  // indexing out of range, so the frame around it is still sent; otherwise entries are numbered
  // from 1 in page order.
  if (page >= 1 && page <= pages) {
    const auto& entries = list.pages[static_cast<size_t>(page - 1)];
    for (size_t i = 0; i < entries.size(); ++i) {
      out += renderEntry(list.layout, entries[i], static_cast<int>(i) + 1);
    }
  }
  out += "</ul>\n";
  // Previous and next links appear only where such a page exists: page 1 of 3 gets just the next
  // link and page 3 just the previous one, with their addresses taken from the list's pageAddress.
  if (list.pager) {
    out += "<!-- 分页器 -->\n<div class=\"pagination\">";
    if (page > 1) out += "<a href=\"" + list.pageAddress(page - 1) + "\">上一页</a>";
    if (page < pages) out += "<a href=\"" + list.pageAddress(page + 1) + "\">下一页</a>";
    out += "</div>\n";
  }
  out += "<div id=\"footer\">阿里巴巴版权所有 1999-2013</div>\n</body>\n</html>\n";
  return out;
}

// The item id and title go into both the script's setup object and the heading, inserted
// unchanged.
std::string renderMallPage(const MallItem& item) {
  std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\" />\n<title>" +
                    item.title + "</title>\n</head>\n<body>\n";
  out += "<script>TShop.Setup({\"itemDO\":{\"itemId\":\"" + item.id + "\",\"title\":\"" +
         item.title + "\"}});</script>\n";
  out += "<div class=\"tb-detail-hd\"><h1>" + item.title + "</h1></div>\n</body>\n</html>\n";
  return out;
}

namespace {

// Appends <name>text</name> with the text unchanged; no entity escaping happens here, so callers
// pass text already in XML form.
void element(std::string& out, std::string_view name, std::string_view text) {
  out += "<";
  out += name;
  out += ">";
  out += text;
  out += "</";
  out += name;
  out += ">";
}

// A SKU with children writes its own fid and value, then each child wrapped in <children> by
// recursing, and stops there: only leaf SKUs carry specId, prices and counts.
void skuElements(std::string& out, const Sku& sku) {
  element(out, "fid", sku.fid);
  element(out, "value", sku.value);
  if (!sku.children.empty()) {
    for (const auto& child : sku.children) {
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

}  // namespace

std::string renderOfferXml(const Offer& o) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<rsp><Responses><Response><Result><result><total>1</total><success>true</success>";
  out += "<toReturn>";
  element(out, "offerId", o.id);
  element(out, "isPrivate", "false");
  element(out, "detailsUrl", o.pageAddress());
  element(out, "type", "SALE");
  element(out, "tradeType", "1");
  element(out, "postCategryId", o.postCategryId);
  element(out, "offerStatus", "published");
  // The member id is "b2b-" plus at most the first six characters of the offer id; a shorter id is
  // used whole.
  element(out, "memberId", "b2b-" + o.id.substr(0, 6));
  element(out, "subject", o.subject);
  // The details go out inside CDATA, so any markup they hold stays unescaped.
  out += "<details><![CDATA[" + o.details + "]]></details>";
  element(out, "qualityLevel", "2");
  // Each image yields its original address and a summary address formed by appending ".summ.jpg"
  // to it.
  for (const auto& url : o.imageList) {
    out += "<imageList>";
    element(out, "originalImageURI", url);
    element(out, "summImageURI", url + ".summ.jpg");
    out += "</imageList>";
  }
  for (const auto& f : o.productFeatureList) {
    out += "<productFeatureList>";
    element(out, "fid", f.fid);
    element(out, "value", f.value);
    out += "</productFeatureList>";
  }
  element(out, "isOfferSupportOnlineTrade", "true");
  element(out, "tradingType", "6");
  element(out, "isSupportMix", "true");
  element(out, "unit", o.unit);
  element(out, "priceUnit", "元");
  element(out, "amount", o.amount);
  element(out, "amountOnSale", o.amountOnSale);
  element(out, "saledCount", "0");
  out += "<retailPrice>";
  element(out, "amount", o.retailPrice);
  element(out, "currencyCode", "CNY");
  out += "</retailPrice>";
  element(out, "unitPrice", o.listPrice);
  for (const auto& r : o.priceRanges) {
    out += "<priceRanges>";
    element(out, "range", r.range);
    element(out, "price", r.price);
    out += "</priceRanges>";
  }
  element(out, "termOfferProcess", o.termOfferProcess);
  element(out, "freightTemplateId", o.freightTemplateId);
  element(out, "sendGoodsId", o.sendGoodsId);
  element(out, "productUnitWeight", o.productUnitWeight);
  element(out, "freightType", "T");
  // isSkuOffer is derived from whether any SKUs exist, while isSkuTradeSupported is copied from
  // the offer's own text.
  element(out, "isSkuOffer", o.skuArray.empty() ? "false" : "true");
  element(out, "isSkuTradeSupported", o.isSkuTradeSupported);
  for (const auto& sku : o.skuArray) {
    out += "<skuArray>";
    skuElements(out, sku);
    out += "</skuArray>";
  }
  // The timestamps are fixed strings, so every offer answer carries the same ones.
  element(out, "gmtCreate", "20130801120000000+0800");
  element(out, "gmtModified", "20130815093000000+0800");
  element(out, "gmtLastRepost", "20130815093000000+0800");
  element(out, "gmtApproved", "20130801130000000+0800");
  element(out, "gmtExpire", "20140801120000000+0800");
  // The skuPics block is written only when pictures exist; each picture becomes an element named
  // by its key holding its address, wrapped in the fixed element shown.
  if (!o.skuPics.empty()) {
    out += "<skuPics>";
    for (const auto& p : o.skuPics) {
      out += "<3216>";
      element(out, p.key, p.url);
      out += "</3216>";
    }
    out += "</skuPics>";
  }
  out += "</toReturn></result></Result></Response></Responses></rsp>\n";
  return out;
}

// Code and message pass through element unchanged, inside one error_response root.
std::string renderErrorXml(std::string_view code, std::string_view msg) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<error_response>";
  element(out, "code", code);
  element(out, "msg", msg);
  out += "</error_response>\n";
  return out;
}

namespace {

// Wraps a body in the minimal frame shared by the news, help and contact pages, declaring GBK as
// the charset; the title and body are inserted as given.
std::string makerPage(std::string_view title, const std::string& body) {
  return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">"
         "<title>" +
         std::string(title) + "</title></head><body>" + body + "</body></html>\n";
}

}  // namespace

std::string renderNewsPage(const Catalogue& catalogue) {
  std::string body =
      "<h3>Tessavo 沙盒新闻</h3><p>这是本机沙盒提供的新闻页，程序通过它测试网页的下载和 GBK "
      "解码。</p>";
  body += "<p>沙盒里共有 " + std::to_string(catalogue.shops.size()) + " 家店铺：</p><ul>";
  // Shop names and addresses are escaped because they come from the catalogue; each shop's offer
  // count comes from its list's offerCount.
  for (const Shop& shop : catalogue.shops) {
    body += "<li>" + htmlEscape(shop.name) + "：<a href=\"" + htmlEscape(shop.list.address) +
            "\">" + htmlEscape(shop.list.address) + "</a>（" +
            std::to_string(shop.list.offerCount()) + " 个宝贝）</li>";
  }
  body += "</ul><p>把店铺地址复制到“店铺采集”的地址框，就能试一试整个复制过程。</p>";
  return makerPage("Tessavo 新闻", body);
}

std::string renderHelpPage(const Catalogue& catalogue) {
  std::string body =
      "<h3>Tessavo "
      "在线帮助（沙盒）</h3><p>程序自带完整的使用帮助；这一页由沙盒提供，列出可以用来练习的地址。</"
      "p>";
  body += "<p><b>店铺采集</b>：任选一家店铺的首页地址。</p><ul>";
  // One entry per shop for shop collection here, then one per catalogue list for list collection
  // below.
  for (const Shop& shop : catalogue.shops) body += "<li>" + htmlEscape(shop.list.address) + "</li>";
  body += "</ul><p><b>列表采集</b>：分类或搜索列表的地址。</p><ul>";
  for (const OfferList& list : catalogue.lists) body += "<li>" + htmlEscape(list.address) + "</li>";
  body +=
      "</ul><p><b>单个采集</b>：宝贝详情页地址，形如 http://detail.1688.com/offer/宝贝编号.html "
      "。</p>";
  return makerPage("Tessavo 帮助", body);
}

std::string renderContactPage() {
  return makerPage("联系我们", "<h3>联系我们</h3><p>这是沙盒的联系页面。</p>");
}

std::string renderNotFoundPage(std::string_view path) {
  std::string out = "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1><p>";
  // Echoes the request path with <, >, & and the double quote, and every byte from 0x80 up, each
  // replaced by one underscore: "/a<b" becomes "/a_b", and a three-byte UTF-8 character becomes
  // "___".
  for (char c : path) {
    if (c == '<' || c == '>' || c == '&' || c == '"' || static_cast<unsigned char>(c) >= 0x80) {
      out += '_';
    } else {
      out += c;
    }
  }
  out += "</p></body></html>\n";
  return out;
}

}  // namespace tessavo::sandbox
