#include "SearchPages.h"

#include "sandbox/SearchPageBytes.h"

namespace tessavo::sandbox {
namespace {

template <size_t N>
std::string_view bytesOf(const unsigned char (&bytes)[N]) {
  return {reinterpret_cast<const char*>(bytes), N};
}

constexpr std::string_view kGbk = "text/html; charset=gbk";
constexpr std::string_view kUtf8 = "text/html; charset=utf-8";


}  // namespace

const SearchPage* findSearchPage(std::string_view word, int beginPage) {
  static const SearchPage pages[] = {
      {bytesOf(k_search_2019_page1), kGbk},
      {bytesOf(k_search_2019_page2), kGbk},
      {bytesOf(k_search_2025_page1), kUtf8},
      {bytesOf(k_search_2025_page2), kUtf8},
  };
  // 保温杯: one search of two pages in the 2019 design. 马克杯 and 帆布包: the current design,
  // one page a search.
  if (word == "保温杯" && (beginPage == 1 || beginPage == 2)) return &pages[beginPage - 1];
  if (beginPage != 1) return nullptr;
  if (word == "马克杯") return &pages[2];
  if (word == "帆布包") return &pages[3];
  return nullptr;
}

}  // namespace tessavo::sandbox
