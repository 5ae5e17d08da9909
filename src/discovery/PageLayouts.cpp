/*
 * Turns the text of a fetched list page into item rows using the layouts of a LayoutSet.
 * PageLayoutReader compiles each layout once into a Design, holding its item, price, price-removal
 * and id-list matchers and its url split into pieces. read tries the designs in set order, and the
 * first whose item pattern matches fills the rows through readRows, which derives each item's id,
 * title, link, url and price. read runs the designs' matchers and so changes their state; one
 * reader should serve one thread at a time. Free helpers decode markup titles, split paired id
 * lists and cut the page before the pager marker.
 */
#include "discovery/PageLayouts.h"

#include "text/Codepage.h"
#include "text/Text.h"

namespace tessavo {
namespace {

// Text whose first occurrence ends the part of a page that is searched for items.
constexpr std::string_view kPager = "分页器";

// Four names map to their own PageLayout. Any other name, such as a user's own layout, gives
// kOther, which still counts as a recognised page.
PageLayout layoutOfName(std::string_view name) {
  if (name == "普通") return PageLayout::kPlain;
  if (name == "旺铺") return PageLayout::kWangpu;
  if (name == "店铺街") return PageLayout::kShopStreet;
  if (name == "新天猫") return PageLayout::kNewTmall;
  return PageLayout::kOther;
}

std::string idOf(IdRule rule, const std::string& group) {
  switch (rule) {
    case IdRule::kWhole:
      return group;
    case IdRule::kBeforeAmpersand: {
      // A link with no further parameters is the id whole.
      const size_t amp = group.find('&');
      return amp == std::string::npos ? group : group.substr(0, amp);
    }
    case IdRule::kOfferPath:
      return TextBetween(group, "offer/", ".html");
    case IdRule::kPairedList:
      break;
  }
  return {};
}

// The entries of an id list ("ID%3AMEMBER%2CID%3AMEMBER"), each cut before `end`; empty entries
// are no ids.
std::vector<std::string> splitIdList(std::string_view list, std::string_view separator,
                                     std::string_view end) {
  std::vector<std::string> ids;
  size_t at = 0;
  // Using `<=` lets an empty list or a trailing separator yield one last empty entry, which is
  // then dropped. Example: "A:x,B:y" with separator "," and end ":" gives "A" and "B".
  while (at <= list.size()) {
    size_t next = list.find(separator, at);
    if (next == std::string_view::npos) next = list.size();
    std::string_view entry = list.substr(at, next - at);
    // An entry without `end` is kept whole, since find returns npos and substr then takes
    // everything.
    if (!end.empty()) entry = entry.substr(0, entry.find(end));
    if (!entry.empty()) ids.emplace_back(entry);
    at = next + separator.size();
  }
  return ids;
}

// The character a reference ("amp", "#39", "#x4E2D") stands for; false for one not known or out
// of range.
bool referencedCharacter(std::string_view name, std::string& out) {
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"amp", "&"},       {"lt", "<"},         {"gt", ">"},         {"quot", "\""},
      {"apos", "'"},      {"nbsp", " "},       {"yen", "\u00A5"},   {"middot", "\u00B7"},
      {"times", "\u00D7"}, {"ldquo", "\u201C"}, {"rdquo", "\u201D"}, {"hellip", "\u2026"},
  };
  // Numeric references are decimal, or hex after x/X. For example, "#39" gives code point 39,
  // appended as its UTF-8 bytes.
  if (name.size() > 1 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    // At most six digits keeps the value far from overflow before the range check.
    if (digits.empty() || digits.size() > 6) return false;
    unsigned long cp = 0;
    for (char c : digits) {
      int v = -1;
      if (c >= '0' && c <= '9') v = c - '0';
      if (hex && c >= 'a' && c <= 'f') v = c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') v = c - 'A' + 10;
      if (v < 0) return false;
      cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(v);
    }
    // No NUL, no surrogate halves, nothing beyond Unicode.
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    appendUtf8(out, static_cast<char32_t>(cp));
    return true;
  }
  for (const auto& [n, text] : kNamed) {
    if (n == name) {
      out += text;
      return true;
    }
  }
  return false;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Works in two passes. The first drops every tag and decodes the known references; the second
// turns each run of blanks into one space and drops blanks at both ends. Example: " a<b>b</b>c
// &amp;\n d " gives "abc & d".
std::string markupText(std::string_view markup) {
  std::string decoded;
  decoded.reserve(markup.size());
  for (size_t i = 0; i < markup.size();) {
    const char c = markup[i];
    if (c == '<') {
      const size_t close = markup.find('>', i);
      // Everything from an unclosed '<' to the end is dropped.
      if (close == std::string_view::npos) break;  // a tag cut off at the end
      i = close + 1;  // highlight tags sit inside words: "保温<font>杯</font>" is one word
      continue;
    }
    if (c == '&') {
      const size_t semi = markup.find(';', i);
      // A reference may be at most ten characters before its ';'. An unknown or longer one is not
      // decoded: its '&' is copied and the scan continues with the next character.
      if (semi != std::string_view::npos && semi - i <= 10 &&
          referencedCharacter(markup.substr(i + 1, semi - i - 1), decoded)) {
        i = semi + 1;
        continue;
      }
    }
    decoded += c;
    ++i;
  }
  std::string out;
  out.reserve(decoded.size());
  bool pendingSpace = false;
  for (char c : decoded) {
    if (isBlank(c)) {
      pendingSpace = true;
      continue;
    }
    // A space is written only before a following word, so leading blanks are dropped and a
    // trailing run is never emitted.
    if (pendingSpace && !out.empty()) out += ' ';
    pendingSpace = false;
    out += c;
  }
  return out;
}

std::string_view textBeforePager(std::string_view page) {
  const size_t at = page.find(kPager);
  return at == std::string_view::npos ? page : page.substr(0, at);
}

std::vector<PageLayoutReader::UrlPiece> PageLayoutReader::splitUrl(const std::string& url) {
  std::vector<UrlPiece> pieces;
  size_t at = 0;
  while (at < url.size()) {
    const size_t open = url.find('{', at);
    // With no '{' left, close is npos too, so the loop ends and the remaining text is added as one
    // piece.
    const size_t close = open == std::string::npos ? open : url.find('}', open);
    if (close == std::string::npos) break;
    if (open > at) pieces.push_back({UrlPart::kText, url.substr(at, open - at)});
    const std::string_view name(url.data() + open + 1, close - open - 1);
    if (name == "id") {
      pieces.push_back({UrlPart::kId, {}});
    } else if (name == "link") {
      pieces.push_back({UrlPart::kLink, {}});
    } else if (name == "taobaoItemHost") {
      pieces.push_back({UrlPart::kTaobaoItemHost, {}});
    } else if (name == "offerDetailHost") {
      pieces.push_back({UrlPart::kOfferDetailHost, {}});
    }
    at = close + 1;
  }
  if (at < url.size()) pieces.push_back({UrlPart::kText, url.substr(at)});
  return pieces;
}

std::string PageLayoutReader::expandUrl(const std::vector<UrlPiece>& url, const std::string& id,
                                        const std::string& link, const LayoutHosts& hosts) {
  std::string out;
  for (const UrlPiece& piece : url) {
    switch (piece.part) {
      case UrlPart::kText:
        out += piece.text;
        break;
      case UrlPart::kId:
        out += id;
        break;
      case UrlPart::kLink:
        out += link;
        break;
      case UrlPart::kTaobaoItemHost:
        out += hosts.taobaoItemHost;
        break;
      case UrlPart::kOfferDetailHost:
        out += hosts.offerDetailHost;
        break;
    }
  }
  return out;
}

PageLayoutReader::PageLayoutReader() : PageLayoutReader(builtInLayouts()) {}

// A null set falls back to the compiled-in layouts, so layouts_ is never null.
PageLayoutReader::PageLayoutReader(std::shared_ptr<const LayoutSet> layouts)
    : layouts_(layouts ? std::move(layouts) : builtInLayouts()) {
  designs_.reserve(layouts_->layouts.size());
  for (const LayoutRule& rule : layouts_->layouts) {
    Design& design = designs_.emplace_back();
    // Points into layouts_, which this reader keeps alive through its shared_ptr for as long as
    // the designs exist.
    design.rule = &rule;
    design.layout = layoutOfName(rule.name);
    design.url = splitUrl(rule.url);
    design.items.CompileForPages(rule.items);
    // Optional patterns are compiled only when given; an empty one leaves its matcher unused.
    if (!rule.prices.empty()) design.prices.CompileForPages(rule.prices);
    if (!rule.priceRemove.empty()) design.priceRemove.CompileForPages(rule.priceRemove);
    if (!rule.idList.empty()) design.idList.CompileForPages(rule.idList);
  }
}

// Sets the limit on all four matchers of every design, including those never compiled.
void PageLayoutReader::setTimeLimitMs(int ms) {
  for (Design& design : designs_) {
    for (RegexMatcher* m : {&design.items, &design.prices, &design.priceRemove, &design.idList}) {
      m->setTimeLimitMs(ms);
    }
  }
}

// Fills only the item host; offerDetailHost keeps its default, so {offerDetailHost} expands to
// that default.
PageRows PageLayoutReader::read(std::string_view text, std::string_view taobaoItemHost) {
  LayoutHosts hosts;
  hosts.taobaoItemHost = std::string(taobaoItemHost);
  return read(text, hosts);
}

// The first design with at least one item wins and later designs are not tried. cutShort is set by
// any design whose search hit its time limit, even one that found nothing. With no match, layout
// stays at its default.
PageRows PageLayoutReader::read(std::string_view text, const LayoutHosts& hosts) {
  PageRows out;
  for (Design& design : designs_) {
    const int itemCount = design.items.Execute(text);
    if (design.items.LimitHit()) out.cutShort = true;
    if (itemCount == 0) continue;
    out.layout = design.layout;
    out.layoutName = design.rule->name;
    out.pageAddress = design.rule->pageAddress;
    readRows(design, text, itemCount, hosts, out);
    break;
  }
  return out;
}

void PageLayoutReader::readRows(Design& design, std::string_view text, int itemCount,
                                const LayoutHosts& hosts, PageRows& out) {
  const LayoutRule& rule = *design.rule;
  std::vector<std::string> pairedIds;
  // If the id list does not hold exactly one id per item, the page yields no rows and both counts
  // are reported.
  if (rule.idRule == IdRule::kPairedList) {
    design.idList.Execute(text);
    if (design.idList.LimitHit()) out.cutShort = true;
    pairedIds = splitIdList(design.idList.SubMatch(1, 1), rule.idSeparator, rule.idEnd);
    if (static_cast<int>(pairedIds.size()) != itemCount) {
      out.idCountMismatch = true;
      out.itemCount = itemCount;
      out.idCount = static_cast<int>(pairedIds.size());
      return;
    }
  }
  // Prices by position are searched over the page with the layout's own pattern, so they always
  // belong to the layout in use.
  int priceCount = 0;
  // The price pattern runs once over the whole page, and the i-th price goes to the i-th item.
  // Items past priceCount get no price.
  const bool pricesByPosition = !rule.prices.empty() && rule.priceFrom == PriceFrom::kPosition;
  if (pricesByPosition) {
    priceCount = design.prices.Execute(text);
    if (design.prices.LimitHit()) out.cutShort = true;
  }
  // Item offsets index the text the patterns saw, which has invalid UTF-8 replaced.
  std::string cleaned;
  // Only item-stretch prices slice the text by match offsets, so only they need the replaced copy.
  // `cleaned` owns the bytes that `text` then views.
  if (!rule.prices.empty() && rule.priceFrom == PriceFrom::kItem && !isValidUtf8(text)) {
    cleaned = sanitizeUtf8(text);
    text = cleaned;
  }
  out.rows.reserve(out.rows.size() + static_cast<size_t>(itemCount));
  for (int i = 1; i <= itemCount; ++i) {
    ItemEntry row;
    std::string idGroup;
    if (rule.idRule == IdRule::kPairedList) {
      row.id = pairedIds[static_cast<size_t>(i - 1)];
    } else {
      idGroup = design.items.SubMatch(i, rule.idGroup);
      row.id = idOf(rule.idRule, idGroup);
    }
    // An item with an empty id is skipped, but i still advances, so paired ids and position prices
    // stay aligned with their items.
    if (row.id.empty()) continue;
    row.title = design.items.SubMatch(i, rule.titleGroup);
    if (rule.titleRule == TitleRule::kText) row.title = markupText(row.title);
    std::string link;
    if (rule.linkGroup > 0) {
      // When link and id share a group, the text already read for the id is moved here instead of
      // being fetched again.
      link = rule.linkGroup == rule.idGroup ? std::move(idGroup)
                                            : design.items.SubMatch(i, rule.linkGroup);
    }
    row.url = expandUrl(design.url, row.id, link, hosts);
    if (pricesByPosition) {
      if (i <= priceCount) row.price = design.prices.SubMatch(i, rule.priceGroup);
    } else if (!rule.prices.empty()) {
      // The item's stretch of page: from its match to the next item's.
      const size_t begin = design.items.MatchOffset(i);
      // The last item's stretch runs to the end of the text. Example: items at offsets 100 and 250
      // give the first item the stretch [100, 250).
      const size_t end = i < itemCount ? design.items.MatchOffset(i + 1) : text.size();
      row.price = priceInItem(design, text.substr(begin, end - begin), out);
    }
    out.rows.push_back(std::move(row));
  }
}

// Takes the price group of the first price match in the stretch, then cuts out every priceRemove
// match. Example: "12<!--x-->.50" with "<!--.*?-->" gives "12.50".
std::string PageLayoutReader::priceInItem(Design& design, std::string_view region, PageRows& out) {
  design.prices.Execute(region);
  if (design.prices.LimitHit()) out.cutShort = true;
  std::string price = design.prices.SubMatch(1, design.rule->priceGroup);
  if (price.empty() || design.rule->priceRemove.empty()) return price;
  const int cuts = design.priceRemove.Execute(price);
  if (cuts == 0) return price;
  std::string kept;
  size_t at = 0;
  // Copies the text between successive removal matches, taken in match order, then the tail after
  // the last one.
  for (int k = 1; k <= cuts; ++k) {
    const size_t start = design.priceRemove.MatchOffset(k);
    kept.append(price, at, start - at);
    at = start + design.priceRemove.MatchText(k).size();
  }
  kept.append(price, at, std::string::npos);
  return kept;
}

}  // namespace tessavo
