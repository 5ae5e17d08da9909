#pragma once
// The data package: a Taobao Assistant 5.x file (type 5, GBK comma-separated), a 商机助理 file
// (type 4, UTF-16LE tab-separated) or a file in the Assistant's own 67-column export layout
// (type 6, UTF-16LE tab-separated), written once at the end of a run, plus the picture folder
// beside it. Rows are collected in memory by the workers while the run goes on.
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tessavo {

struct OfferRecord;
class ItemList;
class LogSink;

inline constexpr int kPackageTypeAlizhuli = 4;  // 商机助理
inline constexpr int kPackageTypeTaobao = 5;    // Taobao Assistant 5.x
inline constexpr int kPackageTypeAssistant = 6;  // Taobao Assistant 5.x, its own export layout

// While rows are collected, the quote that opens or closes a quoted cell is written as this
// marker; the write turns every occurrence into one double quote.
inline constexpr std::string_view kCellQuoteMarker = "|*|";

// The package rows of one run, shared by its workers.
class PackageWriter {
 public:
  PackageWriter() = default;
  PackageWriter(const PackageWriter&) = delete;
  PackageWriter& operator=(const PackageWriter&) = delete;

  // Empties the rows and the count (run start).
  void reset();
  // Appends one finished row (ending with CR LF) and counts it, as one step.
  void appendRow(std::string_view row);
  // The rows collected so far (UTF-8, markers still in place) and their number.
  std::string rows() const;
  int successCount() const;
  // Writes the package file of the rows collected so far (the bytes packageFileBytes gives for
  // them) atomically; false with `error` when it could not be written, any old file then whole.
  bool writeFile(int packageType, const std::string& path, std::string& error) const;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> rows_;  // one per offer: no copy of all of them while they are collected
  std::atomic<int> successCount_{0};  // changed with rows_, under the lock
};

// OutputDirectory (with the trailing "/") and PackageBaseName (the file part cut before its first
// "."; "" when the file part holds no ".") of an output path. No "/" gives an empty directory.
struct OutputPathParts {
  std::string directory;
  std::string baseName;
};
OutputPathParts splitOutputPath(std::string_view outputPath);

// The picture folder of a package: OutputDirectory + PackageBaseName.
std::string imageFolderPath(std::string_view outputPath);
// Creates the picture folder (and its parents); false with a reason on failure.
bool createImageFolder(std::string_view outputPath, std::string& error);

// The pictures one row of a package names: its main pictures and its description pictures, as
// files (absolute paths) in the picture folder.
struct PackagedPictures {
  std::string offerId;
  std::vector<std::string> files;
};

// The pictures every row of the package at `outputPath` names, read back from the file (either
// kind, told by its first bytes). Empty when there is no such file or it cannot be read; a row
// that cannot be made out names nothing.
std::vector<PackagedPictures> readPackagePictures(const std::string& outputPath);

// Whether a package can be written at `outputPath` (made absolute first) as far as names go: the
// temporary file written beside it (path + ".tmp-XXXXXX") and a picture in its picture folder
// must keep every name within 255 bytes and the whole path below PATH_MAX. False with the reason
// otherwise. Checked before a run sends its first request.
bool checkSavePathLength(const std::string& outputPath, std::string& reason);

// The save path chosen in the "更改" dialog, checked: ".csv" is appended when the path holds no
// "." at all; an empty PackageBaseName is refused with "请检查文件名是否正确！" (caption "提示"),
// and the save path box is then emptied (path "").
struct SavePathChoice {
  bool accepted = false;
  std::string path;     // the new text of the save path box
  std::string message;  // the message to show when refused
};
SavePathChoice checkChosenSavePath(std::string_view chosen);

// The three header lines of a package type, UTF-8, with their line ends (type 5 CR LF, types 4
// and 6 LF).
std::string packageHeader(int packageType);

// The row of one offer for a package type (4: the 25-column 商机助理 layout, 5: the 48-column
// Taobao layout), ending with CR LF, quoted cells written with the marker. A quoted cell has the
// double quotes of its text doubled, except the texts built that way already (details and the
// 商机助理 objects); plain cells go in unchanged.
// Type 6 (the Assistant's 67-column export layout) ends its row with LF and writes real quotes:
// 24 columns always quoted, the others never; TAB becomes a space everywhere, CR a line feed in a
// quoted cell, and a plain cell loses its quotes and line breaks. Its picture cell holds the first
// five entries of imageList and then record.assistant.skuPictures.
std::string buildPackageRow(const OfferRecord& record, int packageType);

// The file bytes for collected rows: type 4 is FF FE + header + rows in UTF-16LE + 00 00 and
// type 6 FF FE + header + rows in UTF-16LE; any other type is the header and rows in GBK. Every
// marker becomes a double quote, except in type 6.
std::string packageFileBytes(std::string_view rows, int packageType);

// Adds the row of an offer: nothing when its subject is empty (returns false); otherwise appends
// the row and counts it as one step, marks row itemNumber - 1 of the list as collected (which
// selects it) when a list is given, and returns true. itemNumber is 1-based.
bool AddPackageRow(PackageWriter& writer, const OfferRecord& record, int packageType,
                   int itemNumber, ItemList* list);

// Writes the package file atomically (a temporary file in the same folder, then a rename), so a
// failed write leaves any old file whole. Logs time + " 文件写成功！\r\n" or
// time + " 文件写失败：" + reason + "\r\n" when a log is given. Returns whether it was written.
bool WritePackage(PackageWriter& writer, int packageType, const std::string& outputPath,
                  LogSink* log);

}  // namespace tessavo
