// Fuzzes reading list files: the GBK bytes decoded, the lines split into rows, and the rows
// written back as list text and read again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "itemlist/ItemList.h"
#include "itemlist/ListFile.h"
#include "text/Codepage.h"
#include "text/Text.h"

using tessavo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = tessavo::gbkToUtf8(tessavo::fuzz::asText(data, size));
  const std::vector<tessavo::ItemEntry> rows = tessavo::parseListText(text);

  for (const tessavo::ItemEntry& row : rows) {
    // A row's fields never hold the separators that made it a row.
    for (const std::string* field : {&row.title, &row.id, &row.price, &row.url}) {
      check(field->find('\n') == std::string::npos);
      check(field->find("||") == std::string::npos);
    }
  }

  // Written and read back, the rows come out the same, but for a CR or tab inside a field, which
  // is written as a space so that a row stays one line, and a row with an empty address, which
  // is lost (its line ends in a separator); the first title can also lose the spaces it starts
  // with, as the written text is trimmed as a whole.
  const std::vector<tessavo::ItemEntry> again =
      tessavo::parseListText(tessavo::formatListText(rows));
  size_t next = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    tessavo::ItemEntry expected = rows[i];
    for (std::string* field : {&expected.title, &expected.id, &expected.price, &expected.url}) {
      for (char& c : *field) {
        if (c == '\r' || c == '\t') c = ' ';
      }
    }
    if (expected.url.empty()) continue;
    check(next < again.size());
    if (i == 0) {
      check(again[next].title.size() <= expected.title.size());
      expected.title = again[next].title;
    }
    check(again[next] == expected);
    ++next;
  }
  check(next == again.size());

  // The list itself takes the rows whole.
  tessavo::ItemList list;
  list.replaceAll(rows);
  check(list.rowCount() == static_cast<int>(rows.size()));
  check(list.removeRowsWithoutId() + list.rowCount() == static_cast<int>(rows.size()));
  return 0;
}
