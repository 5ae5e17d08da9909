#pragma once
// Readers of a file in the Taobao Assistant's own export layout, for tests: a strict one of our
// own and Python's csv module, so a package is checked by two readers that share no code with
// the writer.
#include <string>
#include <vector>

namespace tessavo::test {

struct AssistantCell {
  std::string text;  // UTF-8, quotes undoubled
  bool quoted = false;
};
using AssistantRecord = std::vector<AssistantCell>;

// Reads the file bytes strictly: FF FE and UTF-16LE that converts back to the same bytes; no CR
// anywhere; the text ends with LF; a cell is either quoted (doubled quotes inside, anything else
// including TAB and LF, closed by a quote followed by TAB or LF) or plain (no quote). False with
// the reason and its place otherwise.
bool readAssistantFileStrictly(const std::string& bytes, std::vector<AssistantRecord>& records,
                               std::string& error);

// Runs python3 with tests/data/package/read_assistant_csv.py on the file: UTF-16 with BOM, csv's
// excel-tab dialect, strict. False with the reason when Python or the reading fails.
bool readAssistantFileWithPython(const std::string& path,
                                 std::vector<std::vector<std::string>>& records,
                                 std::string& error);

}  // namespace tessavo::test
