#pragma once
// The item list as a workbook: a header row ("宝贝名称", "宝贝价格", "宝贝地址") and one row per
// list row, every cell formatted as text so that a price of 0.50 stays "0.50".
#include <functional>
#include <string>
#include <vector>

#include "itemlist/ItemList.h"

namespace tessavo {

// Writes the workbook to `path`, replacing it. `perRow` is called after each data row (to keep a
// window painting). Returns false with a reason when the file could not be written whole.
bool writeListSpreadsheet(const std::string& path, const std::vector<ItemEntry>& rows,
                          std::string& error, const std::function<void()>& perRow = {});

}  // namespace tessavo
