#include "itemlist/ListFile.h"

#include "text/Codepage.h"
#include "text/FileIO.h"
#include "text/Text.h"

namespace tessavo {

namespace {

constexpr std::string_view kSeparator = "||";

}  // namespace

std::string formatListText(const std::vector<ItemEntry>& entries) {
  std::string text;
  for (const ItemEntry& e : entries) {
    text += e.title;
    text += kSeparator;
    text += e.id;
    text += kSeparator;
    text += e.price;
    text += kSeparator;
    text += e.url;
    text += "\r\n";
  }
  return TrimSpaces(text);
}

std::vector<std::string> splitListLine(std::string_view line) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t at = line.find(kSeparator, start);
    if (at == std::string_view::npos) break;
    pieces.emplace_back(line.substr(start, at - start));
    start = at + kSeparator.size();
  }
  // The text after the last separator is a piece unless it is empty and follows a separator.
  if (start < line.size() || pieces.empty()) pieces.emplace_back(line.substr(start));
  return pieces;
}

std::vector<ItemEntry> parseListText(std::string_view text) {
  std::vector<ItemEntry> entries;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A CR before the LF goes; so does a lone CR at the very end of a file without a last LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = next;
    std::vector<std::string> pieces = splitListLine(line);
    if (pieces.size() != 4) continue;
    ItemEntry e;
    e.title = std::move(pieces[0]);
    e.id = std::move(pieces[1]);
    e.price = std::move(pieces[2]);
    e.url = std::move(pieces[3]);
    entries.push_back(std::move(e));
  }
  return entries;
}

bool readListFile(const std::string& path, std::vector<ItemEntry>& entries, std::string& error) {
  entries.clear();
  std::string bytes;
  if (!readFileBytes(path, bytes, error)) return false;
  entries = parseListText(gbkToUtf8(bytes));
  return true;
}

bool writeListFile(const std::string& path, const std::vector<ItemEntry>& entries,
                   std::string& error) {
  return writeFileAtomic(path, utf8ToGbk(formatListText(entries)), error);
}

bool importListFile(ItemList& list, const std::string& path) {
  ItemListFrontEnd* fe = list.frontEnd();
  std::vector<ItemEntry> entries;
  std::string error;
  if (!readListFile(path, entries, error)) {
    if (fe) fe->showMessage("无法读取宝贝列表文件：" + path + "（" + error + "）", "温馨提示：");
    return false;
  }
  list.replaceAll(std::move(entries));
  list.refreshCountLabel();
  if (fe) fe->showMessage("已经成功导入宝贝列表！", "温馨提示：");
  return true;
}

bool importListFile(ItemList& list) {
  ItemListFrontEnd* fe = list.frontEnd();
  std::string path;
  if (fe == nullptr || !fe->chooseListFile(false, path)) return false;
  return importListFile(list, path);
}

bool exportListFile(const ItemList& list, const std::string& path) {
  const std::vector<ItemEntry> entries = list.entries();
  if (entries.empty()) return false;
  ItemListFrontEnd* fe = list.frontEnd();
  std::string error;
  if (!writeListFile(path, entries, error)) {
    if (fe) fe->showMessage("宝贝列表导出失败：" + path + "（" + error + "）", "提示");
    return false;
  }
  if (fe) fe->showMessage("宝贝列表已经成功导出！", "信息：");
  return true;
}

bool exportListFile(const ItemList& list) {
  if (list.rowCount() == 0) return false;
  ItemListFrontEnd* fe = list.frontEnd();
  std::string path;
  if (fe == nullptr || !fe->chooseListFile(true, path)) return false;
  return exportListFile(list, path);
}

}  // namespace tessavo
