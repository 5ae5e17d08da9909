/*
 * Writes the list into a single worksheet with libxlsxwriter: a header row, then one row per entry
 * taking its title, price and address fields. Every cell is written as a string in the text
 * format. Writing stops at the first failed cell, but the workbook is still closed, and the first
 * error found is the one reported.
 */
#include "ui/ListSpreadsheet.h"

#include <xlsxwriter.h>

namespace tessavo {

bool writeListSpreadsheet(const std::string& path, const std::vector<ItemEntry>& rows,
                          std::string& error, const std::function<void()>& perRow) {
  static const char* const kHeaders[3] = {"宝贝名称", "宝贝价格", "宝贝地址"};
  static const int kColumns[3] = {kTitleColumn, kPriceColumn, kUrlColumn};
  // The +1 counts the header row, so at most LXW_ROW_MAX - 1 entries fit.
  if (rows.size() + 1 > LXW_ROW_MAX) {
    error = "more rows than a worksheet holds";
    return false;
  }
  lxw_workbook* workbook = workbook_new(path.c_str());
  if (!workbook) {
    error = "cannot create the workbook";
    return false;
  }
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
  lxw_format* text = workbook_add_format(workbook);
  // Index 49 is the format the comment names.
  format_set_num_format_index(text, 49);  // the built-in "@" (text) format
  lxw_error failed = LXW_NO_ERROR;
  for (int c = 0; c < 3 && !failed; ++c)
    failed = worksheet_write_string(sheet, 0, c, kHeaders[c], text);
  for (size_t r = 0; r < rows.size() && !failed; ++r) {
    for (int c = 0; c < 3 && !failed; ++c) {
      const std::string& cell = rows[r].field(kColumns[c]);
      failed = worksheet_write_string(sheet, static_cast<lxw_row_t>(r + 1), c, cell.c_str(), text);
    }
    if (perRow) perRow();
  }
  const lxw_error closed = workbook_close(workbook);  // frees the workbook whatever happens
  // A failed write outranks an error from closing; close only reports when every write succeeded.
  if (failed == LXW_NO_ERROR) failed = closed;
  if (failed != LXW_NO_ERROR) {
    error = lxw_strerror(failed);
    return false;
  }
  return true;
}

}  // namespace tessavo
