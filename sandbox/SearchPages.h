#pragma once
// Search-result pages of the site's search host in two designs that a catalogue list cannot
// render: the 2019 design (GB18030 bytes, pages asked for with beginPage=N, only the first 20 of
// a page's offers in its HTML) and the current one (UTF-8, one page a search). The pages are the
// test fixtures, served byte for byte.
#include <string>
#include <string_view>

namespace tessavo::sandbox {

struct SearchPage {
  std::string_view body;
  std::string_view contentType;
};

// The page for a search word (UTF-8) and the query's beginPage (1 when absent; pageNum is not
// read, as the 2019 site does not read it); nullptr when there is none.
const SearchPage* findSearchPage(std::string_view word, int beginPage);

}  // namespace tessavo::sandbox
