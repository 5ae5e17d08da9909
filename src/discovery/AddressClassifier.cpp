#include "discovery/AddressClassifier.h"

#include "discovery/ReaderJob.h"
#include "text/Text.h"

namespace tessavo {
namespace {

constexpr std::string_view kOfferIdStart = "offer_id:\"";
constexpr std::string_view kOfferIdEnd = "\",";

bool contains(std::string_view text, std::string_view fragment) {
  return text.find(fragment) != std::string_view::npos;
}

bool allDigits(std::string_view part) {
  return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
}

// The text whose leading number is the page count: N of a short pager "P/N", else the whole
// text. Only digits "/" digits is a short pager; "1/", "a/3" or "1/2/3" read as any other text.
std::string pageCountNumber(std::string_view pages) {
  const std::string text = TrimSpaces(halfWidthNumberText(pages));
  const size_t slash = text.find('/');
  if (slash != std::string::npos) {
    const std::string_view before = std::string_view(text).substr(0, slash);
    const std::string_view after = std::string_view(text).substr(slash + 1);
    if (allDigits(before) && allDigits(after)) return std::string(after);
  }
  return std::string(pages);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of attribute `name` in the text of one tag (after "<tag", before ">"); quotes of
// either kind or none. Empty when the tag has no such attribute.
std::string attributeValue(std::string_view tag, std::string_view name) {
  size_t at = 0;
  while ((at = findIgnoreCase(tag, name, at)) != std::string_view::npos) {
    const bool startsWord = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' ||
                                       tag[at - 1] == '\n' || tag[at - 1] == '\r');
    size_t i = at + name.size();
    at = i;
    if (!startsWord) continue;
    while (i < tag.size() && tag[i] == ' ') ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && tag[i] == ' ') ++i;
    if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
      const size_t end = tag.find(tag[i], i + 1);
      if (end == std::string_view::npos) return {};
      return std::string(tag.substr(i + 1, end - i - 1));
    }
    size_t end = i;
    while (end < tag.size() && tag[end] != ' ' && tag[end] != '/') ++end;
    return std::string(tag.substr(i, end - i));
  }
  return {};
}

// The `wanted` attribute of the first <tag …> whose attribute `key` equals `value` (letter case
// ignored); empty when no such tag.
std::string tagAttribute(std::string_view page, std::string_view tagName, std::string_view key,
                         std::string_view value, std::string_view wanted) {
  const std::string open = "<" + std::string(tagName);
  size_t at = 0;
  while ((at = findIgnoreCase(page, open, at)) != std::string_view::npos) {
    at += open.size();
    if (at >= page.size() ||
        (page[at] != ' ' && page[at] != '\t' && page[at] != '\n' && page[at] != '\r')) {
      continue;
    }
    const size_t end = page.find('>', at);
    if (end == std::string_view::npos) return {};
    const std::string_view tag = page.substr(at, end - at);
    if (equalsIgnoreCase(attributeValue(tag, key), value)) return attributeValue(tag, wanted);
    at = end;
  }
  return {};
}

// The digits after "offerId:" (blanks between allowed); empty when none follow.
std::string scriptOfferId(std::string_view page) {
  size_t at = 0;
  while ((at = page.find("offerId:", at)) != std::string_view::npos) {
    at += 8;
    size_t i = at;
    while (i < page.size() && (page[i] == ' ' || page[i] == '\t')) ++i;
    size_t end = i;
    while (end < page.size() && isDigit(page[end])) ++end;
    if (end > i) return std::string(page.substr(i, end - i));
  }
  return {};
}

std::string currentDesignOfferId(std::string_view page, std::string_view address) {
  std::string id = offerPathNumber(address);
  if (id.empty()) id = offerPathNumber(tagAttribute(page, "link", "rel", "canonical", "href"));
  if (id.empty()) id = scriptOfferId(page);
  return id;
}

std::string searchCountText(std::string_view page, const LayoutSet& layouts) {
  return TrimSpaces(TextBetween(page, layouts.searchCount.start, layouts.searchCount.end));
}

// The last run of digits of the text outside its tags. Text that starts inside a tag (the marker
// is a class name) starts after that tag.
std::string lastNumber(std::string_view text) {
  const size_t close = text.find('>');
  if (close != std::string_view::npos && close < text.find('<')) text.remove_prefix(close + 1);
  std::string outside;
  bool inTag = false;
  for (char c : text) {
    if (c == '<') {
      inTag = true;
      outside += ' ';
    } else if (c == '>') {
      inTag = false;
    } else if (!inTag) {
      outside += c;
    }
  }
  size_t end = outside.size();
  while (end > 0 && !isDigit(outside[end - 1])) --end;
  size_t start = end;
  while (start > 0 && isDigit(outside[start - 1])) --start;
  return outside.substr(start, end - start);
}

}  // namespace

ListAddress classifyListAddress(std::string_view address) {
  // Exact letter case, in this order; a later rule wins over an earlier one.
  ListAddress out;
  if (contains(address, "scid=")) {
    out = {kListKindShopCategory, TrimSpaces(TextBetween(address, "&scid=", "&"))};
  }
  if (contains(address, "catId=")) {
    out = {kListKindCategory, TrimSpaces(TextBetween(address, "&catId=", "&"))};
  }
  if (contains(address, "category-")) {
    out = {kListKindCategory, TrimSpaces(TextBetween(address, "category-", "."))};
  }
  if (contains(address, "offerlist_") || contains(address, "keywords=")) {
    out = {kListKindSearch, TrimSpaces(address)};
  }
  return out;
}

AddressHost splitAddressHost(std::string_view address) {
  // Whichever scheme comes first: "http://a/?back=https://b/" is a page of a.
  const size_t plain = findIgnoreCase(address, "http://");
  const size_t secure = findIgnoreCase(address, "https://");
  if (secure != std::string_view::npos && (plain == std::string_view::npos || secure < plain)) {
    return {"https", TrimSpaces(TextBetween(address.substr(secure), "https://", "/"))};
  }
  return {"http", TrimSpaces(TextBetween(address, "http://", "/"))};
}

std::string addressHost(std::string_view address) { return splitAddressHost(address).host; }

std::string offerPathNumber(std::string_view text) {
  size_t at = 0;
  while ((at = findIgnoreCase(text, "/offer/", at)) != std::string_view::npos) {
    at += 7;
    size_t end = at;
    while (end < text.size() && isDigit(text[end])) ++end;
    if (end > at && equalsIgnoreCase(text.substr(end, 5), ".html")) {
      return std::string(text.substr(at, end - at));
    }
  }
  return {};
}

std::optional<SingleOffer> readSingleOffer(std::string_view page, std::string_view address) {
  SingleOffer offer;
  offer.id = TextBetween(page, kOfferIdStart, kOfferIdEnd);
  if (TrimSpaces(offer.id).empty()) offer.id = currentDesignOfferId(page, address);
  if (TrimSpaces(offer.id).empty()) return std::nullopt;
  offer.title = TextBetween(page, "<title>", "</title>");
  if (offer.title.empty()) offer.title = TextBetween(page, "<title >", "</title>");
  if (offer.title.empty())
    offer.title = tagAttribute(page, "meta", "property", "og:title", "content");
  if (TrimSpaces(offer.title).empty()) return std::nullopt;
  return offer;
}

bool hasOfferMarkers(std::string_view page) {
  // The data blocks of the offer designs: 2018/2020 and 2024.
  for (std::string_view block : {"iDetailData", "iDetailConfig", "window.contextPath,{",
                                 "(window.contextPath,", "window.__INIT_DATA"}) {
    if (page.find(block) != std::string_view::npos) return true;
  }
  return readSingleOffer(page).has_value();
}

bool isSiteErrorTitle(std::string_view title) {
  const std::string text = TrimSpaces(title);
  std::string_view t = text;
  while (!t.empty() && (t.front() == '\t' || t.front() == '\r' || t.front() == '\n'))
    t.remove_prefix(1);
  // An HTTP status line: three digits, then a blank or the end ("404 Not Found", "503").
  if (t.size() >= 3 && isDigit(t[0]) && isDigit(t[1]) && isDigit(t[2]) &&
      (t.size() == 3 || t[3] == ' ' || t[3] == '\t')) {
    return true;
  }
  for (std::string_view whole : {"Not Found", "Forbidden", "Error", "Access Denied",
                                 "Bad Gateway", "Service Unavailable", "Bad Request"}) {
    if (equalsIgnoreCase(t, whole)) return true;
  }
  for (std::string_view part : {"页面不存在", "访问被拒绝", "您要访问的页面", "系统繁忙",
                                "出错啦", "页面出错", "商品已下架"}) {
    if (t.find(part) != std::string_view::npos) return true;
  }
  return false;
}

std::string offerCountText(std::string_view page, bool listMode, const LayoutSet& layouts) {
  std::string count =
      TrimSpaces(TextBetween(page, layouts.offerCount.start, layouts.offerCount.end));
  if (count.empty() && listMode) count = searchCountText(page, layouts);
  return count;
}

std::string pageCountText(std::string_view page, const LayoutSet& layouts) {
  for (const CountMarker& marker : layouts.pageCounts) {
    std::string pages = TextBetween(page, marker.start, marker.end);
    if (marker.lastNumber) pages = lastNumber(pages);
    if (!pages.empty()) return pages;
  }
  return {};
}

double pageCountReal(std::string_view pages) { return readReal(pageCountNumber(pages)); }

long long pageCountWhole(std::string_view pages) { return readInteger(pageCountNumber(pages)); }

bool isEmptySearchPage(std::string_view page, const LayoutSet& layouts) {
  return searchCountText(page, layouts) == "0";
}

}  // namespace tessavo
