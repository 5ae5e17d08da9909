#include "itemlist/ListFile.h"

#include <unistd.h>

#include <unordered_map>

#include "text/Codepage.h"
#include "text/FileIO.h"
#include "text/Text.h"

namespace tessavo {

namespace {

constexpr std::string_view kSeparator = "||";

// A field as a list line holds it: a line break or tab inside it would cut the row.
void appendField(std::string& text, std::string_view field) {
  for (const char c : field) text += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
}

// Calls `visit(line, lineWithEnd)` for every line of the text: `line` without its LF and without
// a CR before it (or a lone CR at the very end), `lineWithEnd` as it stands.
template <typename Visit>
void forEachLine(std::string_view text, Visit visit) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    visit(line, text.substr(start, next - start));
    start = next;
  }
}

bool entryOfLine(std::string_view line, ItemEntry& e) {
  std::vector<std::string> pieces = splitListLine(line);
  if (pieces.size() != 4) return false;
  e.title = std::move(pieces[0]);
  e.id = std::move(pieces[1]);
  e.price = std::move(pieces[2]);
  e.url = std::move(pieces[3]);
  return true;
}

}  // namespace

std::string listFileTooLargeText(const std::string& path) { return "宝贝列表文件过大：" + path; }

std::string formatListLines(const std::vector<ItemEntry>& entries) {
  std::string text;
  for (const ItemEntry& e : entries) {
    appendField(text, e.title);
    text += kSeparator;
    appendField(text, e.id);
    text += kSeparator;
    appendField(text, e.price);
    text += kSeparator;
    appendField(text, e.url);
    text += "\r\n";
  }
  return text;
}

std::string formatListText(const std::vector<ItemEntry>& entries) {
  return TrimSpaces(formatListLines(entries));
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
  forEachLine(text, [&](std::string_view line, std::string_view) {
    ItemEntry e;
    if (entryOfLine(line, e)) entries.push_back(std::move(e));
  });
  return entries;
}

std::vector<ListFileRow> parseListFileBytes(std::string_view bytes) {
  // LF and CR are never part of a GBK character, so the bytes split into the same lines as the
  // decoded text does.
  std::vector<ListFileRow> rows;
  forEachLine(bytes, [&](std::string_view line, std::string_view) {
    ListFileRow row;
    if (!entryOfLine(gbkToUtf8(line), row.entry)) return;
    row.line = std::string(line);
    rows.push_back(std::move(row));
  });
  return rows;
}

ReadStatus readListFileRows(const std::string& path, std::vector<ListFileRow>& rows,
                            std::string& error) {
  rows.clear();
  std::string bytes;
  const ReadStatus status = readFileBytesAtMost(path, kMaxListFileBytes, bytes, error);
  if (status == ReadStatus::kRead) rows = parseListFileBytes(bytes);
  return status;
}

bool readListFileBytes(const std::string& path, std::string& bytes, std::string& error) {
  switch (readFileBytesAtMost(path, kMaxListFileBytes, bytes, error)) {
    case ReadStatus::kRead:
      return true;
    case ReadStatus::kTooLarge:
      error = listFileTooLargeText(path);
      return false;
    case ReadStatus::kFailed:
      break;
  }
  return false;
}

bool readListFile(const std::string& path, std::vector<ItemEntry>& entries, std::string& error) {
  entries.clear();
  std::string bytes;
  if (!readListFileBytes(path, bytes, error)) return false;
  entries = parseListText(gbkToUtf8(bytes));
  return true;
}

std::vector<std::string> takenOutLines(const std::vector<ListFileRow>& rows,
                                       const std::vector<ItemEntry>& remaining) {
  // Rows were only removed, so what remains is a subsequence of the rows: match it from the top
  // and every row it skips was taken out.
  std::vector<std::string> lines;
  size_t next = 0;
  for (const ListFileRow& row : rows) {
    if (next < remaining.size() && remaining[next] == row.entry) {
      ++next;
    } else {
      lines.push_back(row.line);
    }
  }
  return lines;
}

std::string removeListLines(std::string_view bytes, const std::vector<std::string>& lines) {
  std::unordered_map<std::string_view, int> toRemove;
  for (const std::string& line : lines) ++toRemove[line];
  std::string out;
  out.reserve(bytes.size());
  forEachLine(bytes, [&](std::string_view line, std::string_view lineWithEnd) {
    const auto it = toRemove.find(line);
    if (it != toRemove.end() && it->second > 0) {
      --it->second;
      return;
    }
    out.append(lineWithEnd);
  });
  return out;
}

bool removeLinesFromListFile(const std::string& path, const std::vector<std::string>& lines,
                             const std::vector<ItemEntry>& remaining, std::string& error) {
  FileLock lock;
  if (!lock.lock(path, true, error)) return false;
  if (lock.createdFile()) {
    if (writeListFile(path, remaining, error)) return true;
    ::unlink(path.c_str());
    return false;
  }
  std::string bytes;
  if (!readListFileBytes(path, bytes, error)) return false;
  const std::string kept = removeListLines(bytes, lines);
  if (kept.size() == bytes.size()) return true;
  return writeFileAtomic(path, kept, error);
}

std::string listFileBytes(const std::vector<ItemEntry>& entries) {
  return utf8ToGbk(formatListText(entries));
}

bool writeListFile(const std::string& path, const std::vector<ItemEntry>& entries,
                   std::string& error) {
  return writeFileAtomic(path, listFileBytes(entries), error);
}

bool importListFile(ItemList& list, const std::string& path) {
  ItemListFrontEnd* fe = list.frontEnd();
  std::vector<ItemEntry> entries;
  std::string error;
  if (!readListFile(path, entries, error)) {
    if (fe) {
      fe->showMessage(error == listFileTooLargeText(path)
                          ? error
                          : "无法读取宝贝列表文件：" + path + "（" + error + "）",
                      "温馨提示：");
    }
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
