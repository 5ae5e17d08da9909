#pragma once
// List files (宝贝列表文件): one offer per line, title||id||price||url, CR LF, GBK bytes.
#include <string>
#include <string_view>
#include <vector>

#include "itemlist/ItemList.h"

namespace tessavo {

// The file text of the rows (UTF-8): title||id||price||url + CR LF per row, the whole text then
// trimmed of half-width and full-width spaces at both ends (only the first title can lose any).
std::string formatListText(const std::vector<ItemEntry>& entries);

// The rows of a list file's text (UTF-8). A line ends at LF, a CR before the LF is dropped; each
// line splits at every "||" and becomes a row only with exactly four pieces (an empty piece after
// a final "||" does not count): title, id, price, url. Other lines are skipped.
std::vector<ItemEntry> parseListText(std::string_view text);

// Splits one line at every "||", as the list file reads it.
std::vector<std::string> splitListLine(std::string_view line);

// Reads a list file (GBK; undecodable bytes become U+FFFD). On failure returns false with a
// reason in `error` and leaves `entries` empty.
bool readListFile(const std::string& path, std::vector<ItemEntry>& entries, std::string& error);

// Writes a list file atomically (a temporary file in the same folder, then a rename). On failure
// returns false with a reason; the old file, if any, stays whole.
bool writeListFile(const std::string& path, const std::vector<ItemEntry>& entries,
                   std::string& error);

// The "导入列表" button with the path chosen already: reads the file and, only once it was read,
// replaces the list with its rows, refreshes the count label and shows "已经成功导入宝贝列表！"
// ("温馨提示："). A file that cannot be read shows "无法读取宝贝列表文件：" + path + reason and
// leaves the list unchanged. Returns whether the list was replaced.
bool importListFile(ItemList& list, const std::string& path);
// The same, after the open dialog of the front end; a cancelled dialog changes nothing.
bool importListFile(ItemList& list);

// The "导出列表" button with the path chosen already: writes the list and shows
// "宝贝列表已经成功导出！" ("信息："), or "宝贝列表导出失败：" + path + reason ("提示"). An empty
// list does nothing. Returns whether a file was written.
bool exportListFile(const ItemList& list, const std::string& path);
// The same, after the save dialog of the front end; an empty list shows no dialog.
bool exportListFile(const ItemList& list);

}  // namespace tessavo
