#pragma once
// Small readers of page text shared by the offer-page reader: the charset, HTML entities, start
// tags with their attributes, picture addresses.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tessavo {

// Page bytes as UTF-8: the bytes themselves when they are valid UTF-8, otherwise read as GB18030.
// The charset a page declares is not trusted: re-saved pages declare gbk and carry UTF-8. NUL
// bytes are dropped.
std::string decodePageBytes(std::string_view bytes);

// Replaces HTML character references: the common named ones (&amp; &lt; &gt; &quot; &apos;
// &nbsp; &yen; &ge; …) and numeric ones (&#20320; &#x4F60;). Unknown names stay as written.
std::string decodeHtmlEntities(std::string_view text);

// Runs of white space (with no-break spaces) become one space; none at either end.
std::string collapseSpaces(std::string_view text);

// The text of a piece of HTML: tags removed, entities decoded, white space collapsed.
std::string htmlText(std::string_view html);

// One start tag: its lower-case name, its attributes (names lower-case, values entity-decoded)
// and where it lies in the page.
struct HtmlTag {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::size_t begin = 0;  // offset of '<'
  std::size_t end = 0;    // offset just past '>'
  const std::string* attribute(std::string_view name) const;
  // True when the class attribute holds `token` as one of its words.
  bool hasClass(std::string_view token) const;
};

// Calls `visit` for every start tag of the page in order, tags broken over lines included.
// Comments and the contents of script and style elements are skipped (templates inside
// scripts repeat the page's markup with placeholders). `visit` returns false to stop.
void forEachTag(std::string_view html, const std::function<bool(const HtmlTag&)>& visit);

// The HTML between the end of `tag` and the first closing tag `</name` after it.
std::string_view innerHtml(std::string_view html, const HtmlTag& tag);

// A picture address at its original size: protocol-relative addresses get https:, a size or
// kind suffix before the extension (".400x400.jpg", ".summ.jpg", ".search.jpg") is removed, and
// so is anything after the extension (".jpg_.webp", ".jpg_250x250.jpg").
std::string originalPictureAddress(std::string_view url);

// An address as it stands in a page: https: before a protocol-relative one, white space trimmed.
std::string absoluteAddress(std::string_view url);

}  // namespace tessavo
