#pragma once
// List files (宝贝列表文件): one offer per line, title||id||price||url, CR LF, GBK bytes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "itemlist/ItemList.h"
#include "text/FileIO.h"

namespace tessavo {

// The largest list file read. A list of the 1000 offers a run takes is well below 1 MiB; the bound
// keeps a wrong path (a device, a disk image) from filling the memory.
inline constexpr size_t kMaxListFileBytes = 64 * 1024 * 1024;

// What is said of a list file above the bound: "宝贝列表文件过大：" + path, naming the bound.
std::string listFileTooLargeText(const std::string& path);
// What is said when adding rows would take a list file past the bound; the file stays as it was.
std::string listFileWouldGrowTooLargeText(const std::string& path);
// What is said of a list file its owner may not write (mode 0444): it is left as it is.
std::string listFileReadOnlyText(const std::string& path, unsigned mode);

// The encodings a list file is read in. Exports and new files are GBK, the format's own; a list
// saved by an editor as UTF-8 is read, and added to, as UTF-8.
enum class ListEncoding { kGbk, kUtf8 };
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// UTF-8 when the bytes start with a UTF-8 byte-order mark, or are valid UTF-8 holding at least
// one byte above 0x7F; GBK otherwise.
ListEncoding listFileEncoding(std::string_view bytes);

// The text (UTF-8) of a list file's bytes, decoded in its encoding, without a byte-order mark.
std::string decodeListFileBytes(std::string_view bytes);

// What goes after the list file's bytes `bytes` when `rows` are appended, in the file's own
// encoding (an empty file gets GBK, as an export writes it): every byte already there stays, a
// last line without its line end gets one, and only the file's first title is ever trimmed.
std::string listFileAddition(std::string_view bytes, const std::vector<ItemEntry>& rows);

// The lines of the rows (UTF-8): title||id||price||url + CR LF per row. CR, LF and TAB inside a
// field become a space, so that a row always stays one line of the file.
std::string formatListLines(const std::vector<ItemEntry>& entries);

// The file text of the rows (UTF-8): formatListLines, the whole text then trimmed of half-width
// and full-width spaces at both ends (only the first title can lose any).
std::string formatListText(const std::vector<ItemEntry>& entries);

// The rows of a list file's text (UTF-8). A line ends at LF, a CR before the LF is dropped; each
// line splits at every "||" and becomes a row only with exactly four pieces (an empty piece after
// a final "||" does not count): title, id, price, url. Other lines are skipped.
std::vector<ItemEntry> parseListText(std::string_view text);

// Splits one line at every "||", as the list file reads it.
std::vector<std::string> splitListLine(std::string_view line);

// One row of a list file together with the bytes of its line as they stand in the file (GBK,
// without the line end), so that the file can later lose exactly this line and nothing else.
struct ListFileRow {
  ItemEntry entry;
  std::string line;
};

// The rows of a list file's bytes, read as parseListText reads the decoded text. `line` never
// holds the byte-order mark.
std::vector<ListFileRow> parseListFileBytes(std::string_view bytes);

// How a bounded scan of a list file ended.
enum class ListScanStatus { kRead, kFailed, kTooLarge, kTooManyOffers };

struct ListFileScan {
  std::vector<ListFileRow> rows;  // the rows read, in file order
  size_t offers = 0;              // distinct ids that are not empty
  size_t rowsWithoutId = 0;
  size_t duplicateRows = 0;  // rows whose id an earlier row has
};

// Reads the rows of a list file of at most kMaxListFileBytes line by line, holding no more of its
// bytes than one read buffer, one line and the rows kept, and stops with kTooManyOffers at the
// first row that makes more than `maxOffers` distinct non-empty ids: a list far too long for a run
// is refused without being copied. The file is gone through twice (first for its encoding) on
// one descriptor, so both passes see the same file. kFailed puts a reason in `error`.
ListScanStatus scanListFile(const std::string& path, size_t maxOffers, ListFileScan& scan,
                            std::string& error);

// The bytes of a list file of at most kMaxListFileBytes. On failure returns false with a reason in
// `error` (listFileTooLargeText for a file above the bound).
bool readListFileBytes(const std::string& path, std::string& bytes, std::string& error);

// Reads a list file of at most kMaxListFileBytes into its rows. kFailed puts a reason in `error`;
// on anything but kRead `rows` is empty.
ReadStatus readListFileRows(const std::string& path, std::vector<ListFileRow>& rows,
                            std::string& error);

// Reads a list file (GBK; undecodable bytes become U+FFFD). On failure returns false with a
// reason in `error` (listFileTooLargeText for a file above the bound) and leaves `entries` empty.
bool readListFile(const std::string& path, std::vector<ItemEntry>& entries, std::string& error);

// The lines of the rows that were taken out of a list: `remaining` is what is left of the entries
// of `rows` after rows were only removed, never added or reordered. One line per row taken out,
// in file order.
std::vector<std::string> takenOutLines(const std::vector<ListFileRow>& rows,
                                       const std::vector<ItemEntry>& remaining);

// The bytes of a list file without one occurrence of each of `lines` (compared without line
// ends), the first from the top; every other byte stays as it was.
std::string removeListLines(std::string_view bytes, const std::vector<std::string>& lines);

// Takes `lines` out of the list file as it stands now, under the file's lock, so that rows added
// by another process meanwhile stay. A file that is gone meanwhile is written anew with
// `remaining`. A file that loses nothing is left untouched. False with a reason in `error`.
bool removeLinesFromListFile(const std::string& path, const std::vector<std::string>& lines,
                             const std::vector<ItemEntry>& remaining, std::string& error);

// The bytes of a list file holding the rows (GBK): what an export writes.
std::string listFileBytes(const std::vector<ItemEntry>& entries);

// The mode a list file is written with: its own when it exists (0644 for a new one). A file its
// owner may not write is the user's protection: false with listFileReadOnlyText in `error`.
bool listFileWriteMode(const std::string& path, unsigned& mode, std::string& error);

// Replaces a list file's bytes atomically (a temporary file in the same folder, then a rename),
// keeping its mode (see listFileWriteMode). On failure returns false with a reason; the old file,
// if any, stays whole.
bool rewriteListFile(const std::string& path, std::string_view bytes, std::string& error);

// Writes a list file of the rows (see rewriteListFile).
bool writeListFile(const std::string& path, const std::vector<ItemEntry>& entries,
                   std::string& error);

// The lines of every row of the list (UTF-8, as formatListLines makes them), taken in one pass
// under the list's lock.
std::string listFileLines(const ItemList& list);

// Writes a list file from its lines (UTF-8, as formatListLines makes them), trimmed as
// formatListText trims them and converted to GBK piece by piece, so that a long list is never
// held twice. Keeps the file's mode as rewriteListFile does.
bool writeListFileFromLines(const std::string& path, std::string_view lines, std::string& error);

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
