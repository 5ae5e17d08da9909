#include "discovery/PageLayouts.h"

#include "text/Text.h"

namespace tessavo {
namespace {

// The markup of each design, byte for byte: "\n" and "\t" are the page's own line breaks and
// tabs, and the runs of spaces are part of the markup.
constexpr std::string_view kItemA =
    "<div class=\"image\">\n\t<a href=\"(.*?)\" title=\"(.*?)\" target=\"_blank\">\n\t\t<";
constexpr std::string_view kPriceA = "\">&yen;</span>\n        \t<em>(.*?)</em>";
constexpr std::string_view kItemB =
    "<a class=\"item-name\" href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>";
constexpr std::string_view kPriceB = "<span class=\"c-price\">(.*?)</span>";
constexpr std::string_view kItemC = "<a title=\"(.*?)\"  href=\".*?id=(.*?)\" target=\"_blank\">";
constexpr std::string_view kPriceC = "<strong>(.*?) 元</strong>";
constexpr std::string_view kItemD =
    "<a class=\"item-name\" .*? href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>";

constexpr std::string_view kPager = "分页器";

}  // namespace

std::string_view textBeforePager(std::string_view page) {
  const size_t at = page.find(kPager);
  return at == std::string_view::npos ? page : page.substr(0, at);
}

PageLayoutReader::PageLayoutReader() {
  struct LayoutPatterns {
    PageLayout layout;
    std::string_view item;
    std::string_view price;
  };
  const LayoutPatterns table[] = {
      {PageLayout::kPlain, kItemA, kPriceA},
      {PageLayout::kWangpu, kItemB, kPriceB},
      {PageLayout::kShopStreet, kItemC, kPriceC},
      {PageLayout::kNewTmall, kItemD, kPriceB},
  };
  designs_.reserve(std::size(table));
  for (const LayoutPatterns& patterns : table) {
    Design& design = designs_.emplace_back();
    design.layout = patterns.layout;
    design.items.CompileForPages(patterns.item);
    design.prices.CompileForPages(patterns.price);
  }
}

void PageLayoutReader::setTimeLimitMs(int ms) {
  for (Design& design : designs_) {
    design.items.setTimeLimitMs(ms);
    design.prices.setTimeLimitMs(ms);
  }
}

PageRows PageLayoutReader::read(std::string_view text, std::string_view taobaoItemHost) {
  PageRows out;
  for (Design& design : designs_) {
    const int itemCount = design.items.Execute(text);
    // Prices are searched with their own design's pattern, so they always belong to the
    // design in use.
    const int priceCount = design.prices.Execute(text);
    if (design.items.LimitHit() || design.prices.LimitHit()) out.cutShort = true;
    if (itemCount == 0) continue;
    out.layout = design.layout;
    const std::string itemAddressBase = "http://" + std::string(taobaoItemHost) + "/item.htm?id=";
    for (int i = 1; i <= itemCount; ++i) {
      const std::string g1 = design.items.SubMatch(i, 1);
      const std::string g2 = design.items.SubMatch(i, 2);
      ItemEntry row;
      switch (design.layout) {
        case PageLayout::kPlain:
          row.id = TextBetween(g1, "offer/", ".html");
          row.title = g2;
          row.url = g1;
          break;
        case PageLayout::kWangpu:
          row.id = g1;
          row.title = g2;
          break;
        case PageLayout::kShopStreet:
          row.id = g2;
          row.title = g1;
          break;
        case PageLayout::kNewTmall: {
          // The id ends at the first "&"; a link with no further parameters is the id whole.
          const size_t amp = g1.find('&');
          row.id = amp == std::string::npos ? g1 : g1.substr(0, amp);
          row.title = g2;
          break;
        }
        case PageLayout::kNone:
          break;
      }
      if (row.id.empty()) continue;
      if (design.layout != PageLayout::kPlain) row.url = itemAddressBase + row.id;
      if (i <= priceCount) row.price = design.prices.SubMatch(i, 1);
      out.rows.push_back(std::move(row));
    }
    break;
  }
  return out;
}

}  // namespace tessavo
