#include "support/PackageCells.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/AssistantFile.h"
#include "text/Codepage.h"
#include "text/Digest.h"
#include "text/FileIO.h"
#include "text/Text.h"

namespace tessavo::test {
namespace {

// Type 4 splits on tabs with no quoting, and every other type is read as CSV; "a\t\tb" gives {"a",
// "", "b"}, and an empty line gives {""}.
std::vector<std::string> splitCells(const std::string& line, int type) {
  std::vector<std::string> cells;
  if (type == 4) {
    size_t start = 0;
    for (;;) {
      const size_t tab = line.find('\t', start);
      // On the last cell `tab` is npos, so the length is huge and substr takes the rest of the
      // line.
      cells.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    return cells;
  }
  // Comma-separated, cells in double quotes with "" for a quote.
  std::string cell;
  bool quoted = false;
  // A quote switches quoting on or off wherever it stands, and commas inside quotes stay in the
  // cell; `x,"a""b",` gives {"x", "a\"b", ""}.
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // A doubled quote inside quotes stands for one quote; the second one is skipped.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += c;
    }
  }
  // The last cell is always pushed, so a trailing comma ends the record with an empty cell.
  cells.push_back(cell);
  return cells;
}

bool isHash(const std::string& name) {
  // regex_match needs the whole name to be exactly 32 lowercase hex digits.
  static const std::regex hash("[0-9a-f]{32}");
  return std::regex_match(name, hash);
}

// Every file under `folder` named by a picture hash: the hash -> "P" + the MD5 of its bytes.
std::map<std::string, std::string> pictureContents(const std::string& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // The error_code form never throws: a missing or unreadable folder just stops the walk with what
  // was found so far.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string name = it->path().filename().string();
    // The stem is everything before the first dot, so any extension counts; when two subfolders
    // hold the same stem, the file visited last wins.
    const std::string stem = name.substr(0, name.find('.'));
    if (!isHash(stem)) continue;
    std::string bytes, error;
    // An unreadable file is left out of the map, so its name later becomes "H".
    if (readFileBytes(it->path().string(), bytes, error)) out[stem] = "P" + md5HexOfBytes(bytes);
  }
  return out;
}

std::string namePictures(const std::string& cell, const std::map<std::string, std::string>& pictures) {
  static const std::regex hash("[0-9a-f]{32}");
  std::string out;
  auto from = cell.cbegin();
  // The search is not anchored and its matches do not overlap, so a longer hex run is replaced 32
  // digits at a time.
  for (std::sregex_iterator it(cell.begin(), cell.end(), hash), end; it != end; ++it) {
    out.append(from, (*it)[0].first);
    const auto found = pictures.find(it->str());
    out += found == pictures.end() ? "H" : found->second;
    from = (*it)[0].second;
  }
  out.append(from, cell.cend());
  return out;
}

// Each local file a description points at ("file://" + the folder + its place) gets the MD5 of
// its bytes after it, "{P...}", or "{missing}".
std::string markLocalFiles(const std::string& cell, const std::string& folder) {
  // This only matches once the folder has been replaced by "@"; the place ends at a quote, an
  // angle bracket or a space.
  static const std::regex local("file://@(/[^\"<> ]+)");
  std::string out;
  auto from = cell.cbegin();
  for (std::sregex_iterator it(cell.begin(), cell.end(), local), end; it != end; ++it) {
    // The copy runs to the end of the match, so the address is kept and the tag follows it.
    out.append(from, (*it)[0].second);
    std::string bytes, error;
    // "%22" goes back to a quote, and the folder is put back in front, to rebuild the real path on
    // disk.
    const std::string place = folder + replaceAll((*it)[1].str(), "%22", "\"");
    out += readFileBytes(place, bytes, error) ? "{P" + md5HexOfBytes(bytes) + "}"
                                                                : std::string("{missing}");
    from = (*it)[0].second;
  }
  out.append(from, cell.cend());
  return out;
}

// The text lines of types 4 and 5: three header lines, then one row per CRLF.
std::vector<std::vector<std::string>> readLines(const std::string& bytes, int type) {
  // For type 4 the first two bytes and the last two are dropped before decoding; a type 4 file
  // shorter than four bytes is decoded as GBK instead.
  const std::string text = type == 4 && bytes.size() >= 4
                               ? utf16leToUtf8(bytes.substr(2, bytes.size() - 4))
                               : gbkToUtf8(bytes);
  std::vector<std::vector<std::string>> records;
  size_t pos = 0;
  // Header lines end at LF, with a trailing CR dropped; rows below end only at CRLF, so a bare LF
  // inside a row stays in its cell.
  for (int i = 0; i < 3 && pos < text.size(); ++i) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    records.push_back(splitCells(line, type));
    pos = end + 1;
  }
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    records.push_back(splitCells(text.substr(pos, end - pos), type));
    // On the last row `end` is the text size, so `pos` goes past the end and the loop stops.
    pos = end + 2;
  }
  return records;
}

}  // namespace

PackageCells readPackageCells(const std::string& path, int type, const std::string& folder) {
  PackageCells p;
  std::string bytes, error;
  // EXPECT is non-fatal, so after a failed read the code goes on with empty bytes and ends at the
  // header check.
  EXPECT_TRUE(readFileBytes(path, bytes, error)) << error;
  std::vector<std::vector<std::string>> records;
  if (type == 6) {
    std::vector<AssistantRecord> assistant;
    EXPECT_TRUE(readAssistantFileStrictly(bytes, assistant, error)) << path << ": " << error;
    for (const AssistantRecord& record : assistant) {
      std::vector<std::string> cells;
      for (const AssistantCell& cell : record) cells.push_back(cell.text);
      records.push_back(std::move(cells));
    }
  } else {
    records = readLines(bytes, type);
  }
  // At least two records are needed because record 1 holds the column names.
  if (records.size() < 2) {
    ADD_FAILURE() << path << " has no header";
    return p;
  }
  p.columns = records[1];
  const std::string key = type == 4 ? "offerId" : type == 6 ? "outer_id" : "num_id";
  // When no column has the key name, keyColumn ends equal to the column count and no row is
  // stored.
  size_t keyColumn = 0;
  while (keyColumn < p.columns.size() && p.columns[keyColumn] != key) ++keyColumn;
  const std::map<std::string, std::string> pictures = pictureContents(folder);
  // Data rows start at record 3, so records 0 and 2 are never stored as rows.
  for (size_t r = 3; r < records.size(); ++r) {
    std::vector<std::string>& cells = records[r];
    for (std::string& cell : cells) {
      // Picture names are replaced before local files are marked, because the MD5 text that
      // markLocalFiles inserts is itself 32 hex digits and would otherwise be replaced as a name.
      cell = markLocalFiles(namePictures(replaceAll(cell, folder, "@"), pictures), folder);
    }
    // A row too short to reach the key column is dropped, and a repeated id keeps the later row.
    if (keyColumn < cells.size()) p.rows[cells[keyColumn]] = std::move(cells);
  }
  return p;
}

}  // namespace tessavo::test
