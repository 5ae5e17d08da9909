#include "discovery/PageLayouts.h"

#include "text/Codepage.h"
#include "text/Text.h"

namespace tessavo {
namespace {

constexpr std::string_view kPager = "分页器";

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

// The row address of a layout's url template.
std::string expandUrl(const std::string& url, const std::string& id, const std::string& link,
                      const LayoutHosts& hosts) {
  std::string out;
  out.reserve(url.size() + id.size() + link.size() + 32);
  size_t at = 0;
  while (at < url.size()) {
    const size_t open = url.find('{', at);
    if (open == std::string::npos) break;
    const size_t close = url.find('}', open);
    if (close == std::string::npos) break;
    out.append(url, at, open - at);
    const std::string_view name(url.data() + open + 1, close - open - 1);
    if (name == "id") {
      out += id;
    } else if (name == "link") {
      out += link;
    } else if (name == "taobaoItemHost") {
      out += hosts.taobaoItemHost;
    } else if (name == "offerDetailHost") {
      out += hosts.offerDetailHost;
    }
    at = close + 1;
  }
  out.append(url, at, std::string::npos);
  return out;
}

// The entries of an id list ("ID%3AMEMBER%2CID%3AMEMBER"), each cut before `end`; empty entries
// are no ids.
std::vector<std::string> splitIdList(std::string_view list, std::string_view separator,
                                     std::string_view end) {
  std::vector<std::string> ids;
  size_t at = 0;
  while (at <= list.size()) {
    size_t next = list.find(separator, at);
    if (next == std::string_view::npos) next = list.size();
    std::string_view entry = list.substr(at, next - at);
    if (!end.empty()) entry = entry.substr(0, entry.find(end));
    if (!entry.empty()) ids.emplace_back(entry);
    at = next + separator.size();
  }
  return ids;
}

}  // namespace

std::string_view textBeforePager(std::string_view page) {
  const size_t at = page.find(kPager);
  return at == std::string_view::npos ? page : page.substr(0, at);
}

PageLayoutReader::PageLayoutReader() : PageLayoutReader(builtInLayouts()) {}

PageLayoutReader::PageLayoutReader(std::shared_ptr<const LayoutSet> layouts)
    : layouts_(layouts ? std::move(layouts) : builtInLayouts()) {
  designs_.reserve(layouts_->layouts.size());
  for (const LayoutRule& rule : layouts_->layouts) {
    Design& design = designs_.emplace_back();
    design.rule = &rule;
    design.layout = layoutOfName(rule.name);
    design.items.CompileForPages(rule.items);
    if (!rule.prices.empty()) design.prices.CompileForPages(rule.prices);
    if (!rule.priceRemove.empty()) design.priceRemove.CompileForPages(rule.priceRemove);
    if (!rule.idList.empty()) design.idList.CompileForPages(rule.idList);
  }
}

void PageLayoutReader::setTimeLimitMs(int ms) {
  for (Design& design : designs_) {
    for (RegexMatcher* m : {&design.items, &design.prices, &design.priceRemove, &design.idList}) {
      m->setTimeLimitMs(ms);
    }
  }
}

PageRows PageLayoutReader::read(std::string_view text, std::string_view taobaoItemHost) {
  LayoutHosts hosts;
  hosts.taobaoItemHost = std::string(taobaoItemHost);
  return read(text, hosts);
}

PageRows PageLayoutReader::read(std::string_view text, const LayoutHosts& hosts) {
  // Offsets of item matches index the text, so it must be the text the patterns see.
  std::string cleaned;
  if (!isValidUtf8(text)) {
    cleaned = sanitizeUtf8(text);
    text = cleaned;
  }
  PageRows out;
  for (Design& design : designs_) {
    const int itemCount = design.items.Execute(text);
    if (design.items.LimitHit()) out.cutShort = true;
    if (itemCount == 0) continue;
    out.layout = design.layout;
    out.layoutName = design.rule->name;
    readRows(design, text, itemCount, hosts, out);
    break;
  }
  return out;
}

void PageLayoutReader::readRows(Design& design, std::string_view text, int itemCount,
                                const LayoutHosts& hosts, PageRows& out) {
  const LayoutRule& rule = *design.rule;
  std::vector<std::string> pairedIds;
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
  const bool pricesByPosition = !rule.prices.empty() && rule.priceFrom == PriceFrom::kPosition;
  if (pricesByPosition) {
    priceCount = design.prices.Execute(text);
    if (design.prices.LimitHit()) out.cutShort = true;
  }
  out.rows.reserve(out.rows.size() + static_cast<size_t>(itemCount));
  for (int i = 1; i <= itemCount; ++i) {
    ItemEntry row;
    row.id = rule.idRule == IdRule::kPairedList
                 ? pairedIds[static_cast<size_t>(i - 1)]
                 : idOf(rule.idRule, design.items.SubMatch(i, rule.idGroup));
    if (row.id.empty()) continue;
    row.title = design.items.SubMatch(i, rule.titleGroup);
    const std::string link = rule.linkGroup > 0 ? design.items.SubMatch(i, rule.linkGroup) : "";
    row.url = expandUrl(rule.url, row.id, link, hosts);
    if (pricesByPosition) {
      if (i <= priceCount) row.price = design.prices.SubMatch(i, rule.priceGroup);
    } else if (!rule.prices.empty()) {
      // The item's stretch of page: from its match to the next item's.
      const size_t begin = design.items.MatchOffset(i);
      const size_t end = i < itemCount ? design.items.MatchOffset(i + 1) : text.size();
      row.price = priceInItem(design, text.substr(begin, end - begin), out);
    }
    out.rows.push_back(std::move(row));
  }
}

std::string PageLayoutReader::priceInItem(Design& design, std::string_view region, PageRows& out) {
  design.prices.Execute(region);
  if (design.prices.LimitHit()) out.cutShort = true;
  std::string price = design.prices.SubMatch(1, design.rule->priceGroup);
  if (price.empty() || design.rule->priceRemove.empty()) return price;
  const int cuts = design.priceRemove.Execute(price);
  if (cuts == 0) return price;
  std::string kept;
  size_t at = 0;
  for (int k = 1; k <= cuts; ++k) {
    const size_t start = design.priceRemove.MatchOffset(k);
    kept.append(price, at, start - at);
    at = start + design.priceRemove.MatchText(k).size();
  }
  kept.append(price, at, std::string::npos);
  return kept;
}

}  // namespace tessavo
