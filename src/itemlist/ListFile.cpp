#include "itemlist/ListFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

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

// The bytes without a UTF-8 byte-order mark at their start.
std::string_view withoutBom(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
  return bytes;
}

bool hasHighByte(std::string_view bytes) {
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// The text of one line (or a whole text) in the file's encoding.
std::string decodeIn(ListEncoding encoding, std::string_view bytes) {
  if (encoding == ListEncoding::kGbk) return gbkToUtf8(bytes);
  return isValidUtf8(bytes) ? std::string(bytes) : sanitizeUtf8(bytes);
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

std::string listFileTooLargeText(const std::string& path) {
  return "宝贝列表文件过大：" + path + "（上限 64 MiB）";
}

std::string listFileWouldGrowTooLargeText(const std::string& path) {
  return "宝贝列表文件过大：" + path + "（加入后将超过 64 MiB 的上限，文件未改动）";
}

std::string listFileReadOnlyText(const std::string& path, unsigned mode) {
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", mode & 07777U);
  return "宝贝列表文件是只读的：" + path + "（权限 " + octal + "，文件未改动）";
}

ListEncoding listFileEncoding(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Bom)) return ListEncoding::kUtf8;
  return hasHighByte(bytes) && isValidUtf8(bytes) ? ListEncoding::kUtf8 : ListEncoding::kGbk;
}

std::string decodeListFileBytes(std::string_view bytes) {
  return decodeIn(listFileEncoding(bytes), withoutBom(bytes));
}

std::string listFileAddition(std::string_view bytes, const std::vector<ItemEntry>& rows) {
  if (rows.empty()) return {};
  if (bytes.empty()) return utf8ToGbk(formatListText(rows));
  const ListEncoding encoding = listFileEncoding(bytes);
  // A byte-order mark alone: the rows are the file's first, trimmed as an export trims them.
  if (encoding == ListEncoding::kUtf8 && withoutBom(bytes).empty()) return formatListText(rows);
  std::string out;
  if (bytes.back() != '\n') out = "\r\n";  // a last line without its line end
  const std::string lines = formatListLines(rows);
  out += encoding == ListEncoding::kGbk ? utf8ToGbk(lines) : lines;
  return out;
}

namespace {

// One row as a line of the list file: title, id, price, address.
void appendListLine(std::string& text, const ItemEntry& e) {
  appendField(text, e.title);
  text += kSeparator;
  appendField(text, e.id);
  text += kSeparator;
  appendField(text, e.price);
  text += kSeparator;
  appendField(text, e.url);
  text += "\r\n";
}

}  // namespace

std::string formatListLines(const std::vector<ItemEntry>& entries) {
  std::string text;
  for (const ItemEntry& e : entries) appendListLine(text, e);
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
  // LF and CR are never part of a GBK or UTF-8 character, so the bytes split into the same lines
  // as the decoded text does.
  const ListEncoding encoding = listFileEncoding(bytes);
  std::vector<ListFileRow> rows;
  forEachLine(withoutBom(bytes), [&](std::string_view line, std::string_view) {
    ListFileRow row;
    if (!entryOfLine(decodeIn(encoding, line), row.entry)) return;
    row.line = std::string(line);
    rows.push_back(std::move(row));
  });
  return rows;
}

namespace {

// Reads the file open at `fd` from its start and calls `visit(line)` for each line as forEachLine
// gives it; `visit` returns false to stop. More than `maxBytes` gives kTooLarge.
template <typename Visit>
ReadStatus forEachFileLine(int fd, size_t maxBytes, std::string& error, Visit visit) {
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    error = std::strerror(errno);
    return ReadStatus::kFailed;
  }
  char buffer[65536];
  std::string partial;  // a line begun in an earlier read
  size_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return ReadStatus::kFailed;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
    if (total > maxBytes) return ReadStatus::kTooLarge;
    std::string_view chunk(buffer, static_cast<size_t>(n));
    for (size_t lf = chunk.find('\n'); lf != std::string_view::npos; lf = chunk.find('\n')) {
      std::string_view line = chunk.substr(0, lf);
      if (!partial.empty()) {
        partial.append(line);
        line = partial;
      }
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!visit(line)) return ReadStatus::kRead;
      partial.clear();
      chunk.remove_prefix(lf + 1);
    }
    partial.append(chunk);
  }
  if (!partial.empty()) {
    std::string_view line = partial;
    if (line.back() == '\r') line.remove_suffix(1);
    visit(line);
  }
  return ReadStatus::kRead;
}

}  // namespace

ListScanStatus scanListFile(const std::string& path, size_t maxOffers, ListFileScan& scan,
                            std::string& error) {
  scan = ListFileScan{};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return ListScanStatus::kFailed;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    // A device or a pipe cannot be read twice; it is no list anyway.
    ::close(fd);
    if (S_ISDIR(st.st_mode)) {
      error = std::strerror(EISDIR);
      return ListScanStatus::kFailed;
    }
    return ListScanStatus::kTooLarge;
  }
  if (static_cast<uintmax_t>(st.st_size) > kMaxListFileBytes) {
    ::close(fd);
    return ListScanStatus::kTooLarge;
  }
  // First pass: the encoding, decided over the whole file as listFileEncoding decides it. A
  // UTF-8 character never holds LF, so line by line is the same as the whole.
  bool first = true;
  bool bom = false;
  bool high = false;
  bool validUtf8 = true;
  ReadStatus status = forEachFileLine(fd, kMaxListFileBytes, error, [&](std::string_view line) {
    if (first && line.starts_with(kUtf8Bom)) bom = true;
    first = false;
    if (!high) high = hasHighByte(line);
    if (validUtf8) validUtf8 = isValidUtf8(line);
    return true;
  });
  const ListEncoding encoding =
      bom || (high && validUtf8) ? ListEncoding::kUtf8 : ListEncoding::kGbk;
  std::unordered_set<std::string> ids;
  bool tooMany = false;
  first = true;
  if (status == ReadStatus::kRead) {
    status = forEachFileLine(fd, kMaxListFileBytes, error, [&](std::string_view line) {
      if (first && bom) line = withoutBom(line);
      first = false;
      ListFileRow row;
      if (!entryOfLine(decodeIn(encoding, line), row.entry)) return true;
      if (row.entry.id.empty()) {
        ++scan.rowsWithoutId;
      } else if (!ids.insert(row.entry.id).second) {
        ++scan.duplicateRows;
      } else if (ids.size() > maxOffers) {
        tooMany = true;
        return false;
      }
      row.line = std::string(line);
      scan.rows.push_back(std::move(row));
      return true;
    });
  }
  ::close(fd);
  scan.offers = ids.size();
  switch (status) {
    case ReadStatus::kRead:
      break;
    case ReadStatus::kTooLarge:
      scan = ListFileScan{};
      return ListScanStatus::kTooLarge;
    case ReadStatus::kFailed:
      scan = ListFileScan{};
      return ListScanStatus::kFailed;
  }
  if (tooMany) {
    scan.rows.clear();
    scan.rows.shrink_to_fit();
    return ListScanStatus::kTooManyOffers;
  }
  return ListScanStatus::kRead;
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
  entries = parseListText(decodeListFileBytes(bytes));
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
  // The byte-order mark is no part of the first line: it stays whatever line goes.
  const std::string_view text = withoutBom(bytes);
  out.append(bytes.substr(0, bytes.size() - text.size()));
  forEachLine(text, [&](std::string_view line, std::string_view lineWithEnd) {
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
  return rewriteListFile(path, kept, error);
}

std::string listFileBytes(const std::vector<ItemEntry>& entries) {
  return utf8ToGbk(formatListText(entries));
}

bool listFileWriteMode(const std::string& path, unsigned& mode, std::string& error) {
  mode = 0644;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  mode = static_cast<unsigned>(st.st_mode) & 07777U;
  // The owner's write permission is the one that counts: root may write anything, yet a file
  // made read-only was protected on purpose.
  if ((mode & S_IWUSR) == 0) {
    error = listFileReadOnlyText(path, mode);
    return false;
  }
  return true;
}

bool rewriteListFile(const std::string& path, std::string_view bytes, std::string& error) {
  unsigned mode = 0644;
  if (!listFileWriteMode(path, mode, error)) return false;
  return writeFileAtomic(path, bytes, error, mode);
}

bool writeListFile(const std::string& path, const std::vector<ItemEntry>& entries,
                   std::string& error) {
  return rewriteListFile(path, listFileBytes(entries), error);
}

std::string listFileLines(const ItemList& list) {
  // Sized first, so that a long text is neither copied while it grows nor left with spare room.
  // The rows are taken in the second pass alone; rows added in between only make it grow.
  size_t size = 0;
  list.forEachEntry([&size](const ItemEntry& e) {
    size +=
        e.title.size() + e.id.size() + e.price.size() + e.url.size() + 3 * kSeparator.size() + 2;
  });
  std::string text;
  text.reserve(size);
  list.forEachEntry([&text](const ItemEntry& e) { appendListLine(text, e); });
  return text;
}

bool writeListFileFromLines(const std::string& path, std::string_view lines, std::string& error) {
  // TrimSpaces of the whole text, without a copy of it.
  static constexpr std::string_view kSpaces[] = {" ", "\u3000"};
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (const std::string_view space : kSpaces) {
      while (lines.starts_with(space)) {
        lines.remove_prefix(space.size());
        trimmed = true;
      }
      while (lines.ends_with(space)) {
        lines.remove_suffix(space.size());
        trimmed = true;
      }
    }
  }
  unsigned mode = 0644;
  if (!listFileWriteMode(path, mode, error)) return false;
  // Pieces end after a line end, so no character is ever cut in two.
  constexpr size_t kPieceBytes = 64 * 1024;
  const PieceSource source = [lines](const PieceSink& sink, std::string&) {
    std::string_view rest = lines;
    while (!rest.empty()) {
      size_t end = rest.size();
      if (end > kPieceBytes) {
        const size_t lf = rest.find('\n', kPieceBytes);
        end = lf == std::string_view::npos ? rest.size() : lf + 1;
      }
      if (!sink(utf8ToGbk(rest.substr(0, end)))) return false;
      rest.remove_prefix(end);
    }
    return true;
  };
  return writeFileAtomicStreamed(path, source, error, mode);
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
