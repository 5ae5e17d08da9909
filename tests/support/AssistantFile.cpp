/*
 * Checks an exported file in two independent ways. The strict reader validates the UTF-16LE bytes
 * and splits the text into tab-separated, LF-ended records of quoted or plain cells. The other
 * runs a Python script and reads back the records it prints as JSON. Both clear their output first
 * and report the first problem in error.
 */
#include "support/AssistantFile.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "text/Codepage.h"

namespace tessavo::test {

bool readAssistantFileStrictly(const std::string& bytes, std::vector<AssistantRecord>& records,
                               std::string& error) {
  records.clear();
  // The mark takes two bytes and each UTF-16 unit two more, so an odd size cannot be whole units.
  if (!bytes.starts_with("\xFF\xFE") || bytes.size() % 2 != 0) {
    error = "no FF FE byte-order mark, or an odd number of bytes";
    return false;
  }
  const std::string text = utf16leToUtf8(bytes.substr(2));
  // Converting back and comparing rejects any bytes the conversion would have had to change.
  if (utf8ToUtf16le(text) != bytes.substr(2)) {
    error = "not well-formed UTF-16LE";
    return false;
  }
  if (text.find('\r') != std::string::npos) {
    error = "a CR at character " + std::to_string(text.find('\r'));
    return false;
  }
  // A final LF also guarantees that the plain-cell loop below, which has no bounds check, stops
  // inside the text.
  if (text.empty() || text.back() != '\n') {
    error = "the text does not end with LF";
    return false;
  }
  size_t i = 0;
  AssistantRecord record;
  while (i < text.size()) {
    AssistantCell cell;
    if (text[i] == '"') {
      cell.quoted = true;
      ++i;
      for (;;) {
        if (i >= text.size()) {
          error = "a quoted cell that never closes, record " + std::to_string(records.size() + 1);
          return false;
        }
        if (text[i] == '"') {
          // A doubled quote inside a quoted cell stands for one quote.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            cell.text += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        cell.text += text[i++];
      }
      if (i >= text.size() || (text[i] != '\t' && text[i] != '\n')) {
        error = "text after a closing quote, record " + std::to_string(records.size() + 1) +
                " cell " + std::to_string(record.size() + 1);
        return false;
      }
    } else {
      // A TAB or LF right away yields an empty plain cell.
      while (text[i] != '\t' && text[i] != '\n') {
        if (text[i] == '"') {
          error = "a quote inside a plain cell, record " + std::to_string(records.size() + 1) +
                  " cell " + std::to_string(record.size() + 1);
          return false;
        }
        cell.text += text[i++];
      }
    }
    record.push_back(std::move(cell));
    // Consumes the separator; LF closes the record. Example: a TAB "b""c" LF gives one record of
    // plain a and quoted b"c.
    if (text[i++] == '\n') {
      records.push_back(std::move(record));
      record.clear();
    }
  }
  return true;
}

bool readAssistantFileWithPython(const std::string& path,
                                 std::vector<std::vector<std::string>>& records,
                                 std::string& error) {
  records.clear();
  // The path is wrapped in single quotes for the shell, and stderr joins stdout so a failure's
  // message lands in error.
  const std::string command =
      "python3 '" TESSAVO_TESTDATA_DIR "/package/read_assistant_csv.py' '" + path + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    error = "python3 could not be started";
    return false;
  }
  std::string out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // pclose gives the shell's exit status; anything but 0 counts as failure with Python's output
  // attached.
  const int status = pclose(pipe);
  if (status != 0) {
    error = "python3 failed (" + std::to_string(status) + "): " + out;
    return false;
  }
  // Parsing without exceptions yields a discarded value on bad JSON, which the array check
  // rejects.
  const nlohmann::json rows = nlohmann::json::parse(out, nullptr, false);
  if (!rows.is_array()) {
    error = "python3 printed no list: " + out.substr(0, 200);
    return false;
  }
  for (const auto& row : rows) {
    std::vector<std::string> cells;
    for (const auto& cell : row) cells.push_back(cell.get<std::string>());
    records.push_back(std::move(cells));
  }
  return true;
}

}  // namespace tessavo::test
