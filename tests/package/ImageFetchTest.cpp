/*
 * Checks the picture step. ImageSignature and SniffImageKind read a picture's kind from its first
 * bytes. claimPictureMillis hands out strictly increasing millisecond stamps for picture names,
 * and mainPictureName and mainPictureExtension name a main picture. FetchMainImages walks the
 * imageList elements of a loaded offer answer, fetches each address through a FakeItem context,
 * writes each picture to a file and lists the written names in the record. The FakeItem records
 * every requested address, every written path with its bytes, and every log line. Its served map,
 * passing set and replaceable writeFile and proceed hooks set up each failure case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "openapi/XmlDocument.h"
#include "package/FakeItem.h"
#include "package/ImageFetch.h"
#include "package/OfferRecord.h"
#include "support/TempDir.h"
#include "text/FileIO.h"

namespace tessavo {
namespace {

using test::FakeItem;

using namespace std::string_literals;

// Each value is narrowed to char, so bytes such as 0 and values above 0x7F can be listed as plain
// numbers instead of escape sequences.
std::string bytesOf(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// One row of the sniffing table: the input bytes, the expected signature before it is cut to its
// first 20 characters, and the expected kind.
struct SniffCase {
  const char* label;
  std::string bytes;
  const char* signature;
  const char* kind;
};

TEST(ImageSniff, KindTableInOrder) {
  // Rows the step does not recognise get a kind made of the hex of their first five bytes plus
  // ".JPG". For example, "GIF88a" gives "4749463838.JPG", and empty input gives ".JPG" alone.
  const SniffCase cases[] = {
      {"jpeg", bytesOf({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0}),
       "FFD8FFE000104A464946", "jpg"},
      {"png", bytesOf({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), "89504E470D0A1A0A", "png"},
      {"gif87a", "GIF87a\x01\x00"s, "4749463837610100", "gif"},
      {"gif89a", "GIF89a", "474946383961", "gif"},
      {"gif other version", "GIF88a", "474946383861", "4749463838.JPG"},
      {"bmp", "BM\x36\x00"s, "424D3600", "bmp"},
      {"pcx", bytesOf({0x0A, 0x05}), "0A05", "pcx"},
      {"tiff big-endian", "MM\x00*"s, "4D4D002A", "tiff"},
      {"tiff little-endian", "II*\x00"s, "49492A00", "tiff"},
      {"iff", "FORM\x00\x00"s, "464F524D0000", "iff"},
      {"riff", "RIFF\x10\x00\x00\x00WEBP"s, "52494646100000005745", "ani"},
      {"icon", bytesOf({0, 0, 1, 0, 1, 0, 0x20, 0x20}), "0000010001002020", "ico"},
      {"icon, short form", bytesOf({0, 0, 0x10, 0x01, 0, 0x20, 0x20}), "00001001002020", "ico"},
      {"cursor", bytesOf({0, 0, 2, 0, 1, 0, 0x20, 0x20}), "0000020001002020", "cur"},
      // A true-colour TGA starts 00 00 02 00 00: it is tested before the cursor.
      {"tga", bytesOf({0, 0, 2, 0, 0, 0, 0, 0}), "0000020000000000", "tga"},
      {"tga rle", bytesOf({0, 0, 0x10, 0, 0, 1}), "000010000001", "tga"},
      {"five digits", "12345", "3132333435", "3132333435.JPG"},
      {"html page", "<!DOCTYPE html>", "3C21444F43545950452068", "3C21444F43.JPG"},
      {"nothing", "", "", ".JPG"},
  };
  for (const SniffCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The signature is the input written as upper-case hex, two characters per byte. The 15-byte
    // html row is therefore expected only as its first 20 characters.
    const std::string signature = ImageSignature(c.bytes);
    // The signature covers at most 10 bytes.
    EXPECT_EQ(signature, std::string(c.signature).substr(0, 20));
    EXPECT_EQ(SniffImageKind(c.bytes), c.kind);
  }
}

TEST(PictureNames, MillisecondsStrictlyIncreaseWhenTheClockStands) {
  // Passing 0 as the clock keeps it behind the stored last value, so each call returns that value
  // plus one and two calls in a row differ by exactly 1.
  const long long first = claimPictureMillis(0);
  const long long second = claimPictureMillis(0);
  EXPECT_EQ(second, first + 1);
  // A clock ahead of the last value is taken as it is.
  const long long ahead = second + 1000;
  // The clock is ahead of the last value here, so it is returned unchanged and becomes the new
  // last value; the next call with a clock 500 behind must step past it.
  EXPECT_EQ(claimPictureMillis(ahead), ahead);
  // A clock that goes back never repeats a value.
  EXPECT_EQ(claimPictureMillis(ahead - 500), ahead + 1);
}

TEST(PictureNames, UniqueAcrossThreads) {
  // The base starts one past the last stamp claimed so far. Every call after the first therefore
  // finds the clock behind the stored value and has to step it, which makes the threads contend on
  // every claim.
  const long long base = claimPictureMillis(0) + 1;
  std::mutex lock;
  std::vector<long long> all;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      std::vector<long long> mine;
      // Each thread gathers its 2000 stamps locally and takes the lock once, so the shared vector
      // is only touched under the mutex.
      for (int i = 0; i < 2000; ++i) mine.push_back(claimPictureMillis(base));
      std::lock_guard guard(lock);
      all.insert(all.end(), mine.begin(), mine.end());
    });
  }
  for (auto& t : threads) t.join();
  // 8 threads × 2000 calls give 16000 stamps; any repeated stamp would make the set smaller than
  // the vector.
  const std::set<long long> distinct(all.begin(), all.end());
  EXPECT_EQ(distinct.size(), all.size());
}

TEST(PictureNames, Md5OfGbkBytesOfMillisSubjectAndId) {
  // The expected names are fixed digests of the stamp, subject and offer id. Hashing the Chinese
  // subject in any encoding other than GBK would give different bytes and a different digest.
  EXPECT_EQ(mainPictureName(1000, "A", "1"), "d03b31a904c3cc1d0b0ed1bb25ad35bc");
  EXPECT_EQ(mainPictureName(1386000000123LL, "连衣裙", "5566"), "fbd6902f0d88382affdcd7e2a542151f");
  // Package type 4 gives ".ali" and type 5 gives ".tbi".
  EXPECT_EQ(mainPictureExtension(4), ".ali");
  EXPECT_EQ(mainPictureExtension(5), ".tbi");
}

// Wraps the addresses in an offer answer, one imageList element per address, each with a size of
// 1. The addresses are inserted as they stand, so a caller must write '&' as "&amp;" itself.
std::string answerWithImages(const std::vector<std::string>& uris) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rsp><Responses><Response><Result><result>"
      "<toReturn><subject>S</subject>";
  for (const std::string& u : uris) {
    xml += "<imageList><originalImageURI>" + u + "</originalImageURI><size>1</size></imageList>";
  }
  return xml + "</toReturn></result></Result></Response></Responses></rsp>";
}

// The log line without its leading time text.
std::string afterTime(const std::string& line) {
  // The returned tail keeps the two spaces that follow the time text; a line without them is
  // returned whole.
  const size_t at = line.find("  ");
  return at == std::string::npos ? line : line.substr(at);
}

TEST(MainImages, ListsEveryDownloadedPictureInOrder) {
  // Both package types run the same flow; they differ only in the extension of the written files.
  for (int type : {4, 5}) {
    SCOPED_TRACE(type);
    test::TempDir dir;
    FakeItem item(dir.path());
    item.served = {{"http://p/1.jpg", {"\xFF\xD8one"}},
                   {"http://p/2.jpg", {"\xFF\xD8two"}},
                   {"http://p/3.jpg?a=1&b=2", {"\xFF\xD8three"}}};
    XmlDocument document;
    ASSERT_TRUE(document.Load(
        answerWithImages({"http://p/1.jpg", "http://p/2.jpg", "http://p/3.jpg?a=1&amp;b=2"})));
    OfferRecord record;
    record.subject = "S";
    record.offerId = "9";
    FetchMainImages(item.context, record, document, type);

    // The address is XML text: "&amp;" goes out as "&".
    EXPECT_EQ(item.requested, (std::vector<std::string>{"http://p/1.jpg", "http://p/2.jpg",
                                                        "http://p/3.jpg?a=1&b=2"}));
    // Three served pictures give three written files.
    ASSERT_EQ(item.written.size(), 3u);
    const std::string ext = type == 4 ? ".ali" : ".tbi";
    std::string expected;
    std::set<std::string> names;
    int position = 0;
    // Files are named by the list entries; each holds its picture.
    size_t from = 0;
    // Each entry is a 32-character name, ":1:", the position and the ":|;" separator. With
    // single-digit positions each entry is 39 characters long. The loop fails on an entry that
    // lacks its separator.
    while (from < record.imageList.size()) {
      const size_t end = record.imageList.find(":|;", from);
      ASSERT_NE(end, std::string::npos);
      const std::string entry = record.imageList.substr(from, end - from);
      const std::string name = entry.substr(0, 32);
      EXPECT_EQ(entry.substr(32), ":1:" + std::to_string(position));
      // Each name must match a file written directly in the item directory with the type's
      // extension.
      EXPECT_TRUE(item.written.count(dir.path() + "/" + name + ext)) << name;
      names.insert(name);
      ++position;
      from = end + 3;
    }
    EXPECT_EQ(position, 3);
    EXPECT_EQ(names.size(), 3u) << "names are unique even within one millisecond";
    std::string bytes, error;
    // Reads back the file whose name sorts first and checks that it starts with the two leading
    // bytes every served picture has.
    ASSERT_TRUE(readFileBytes(dir.path() + "/" + *names.begin() + ext, bytes, error));
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");

    // Five lines: a start line, one progress line for each of the three pictures, and an end line.
    ASSERT_EQ(item.log.size(), 5u);
    EXPECT_EQ(afterTime(item.log[0]), "  开始下载 第：3/7  个宝贝   宝贝主图数据！\r\n");
    EXPECT_EQ(afterTime(item.log[1]), "  正在下载 第：1  张 宝贝主图数据... \r\n");
    EXPECT_EQ(afterTime(item.log[3]), "  正在下载 第：3  张 宝贝主图数据... \r\n");
    EXPECT_EQ(afterTime(item.log[4]), "  下载完毕 第：3/7  个宝贝   宝贝主图数据！\r\n");
    // The picture list was walked by deleting it; the rest of the answer stays.
    EXPECT_EQ(document.GetChildCount("rsp/Responses/Response/Result/result/toReturn/imageList"), 0);
  }
}

// An address the list names twice is fetched once; each entry still gets its own file.
TEST(MainImages, AnAddressNamedTwiceIsFetchedOnce) {
  test::TempDir dir;
  FakeItem item(dir.path());
  item.served = {{"http://p/1.jpg", {"\xFF\xD8one"}}, {"http://p/2.jpg", {"\xFF\xD8two"}}};
  XmlDocument document;
  ASSERT_TRUE(
      document.Load(answerWithImages({"http://p/1.jpg", "http://p/2.jpg", "http://p/1.jpg"})));
  OfferRecord record;
  record.subject = "S";
  record.offerId = "9";
  EXPECT_EQ(FetchMainImages(item.context, record, document, 5), MainImagesOutcome::kComplete);
  // The repeated address is requested once; its bytes are reused for the third entry.
  EXPECT_EQ(item.requested, (std::vector<std::string>{"http://p/1.jpg", "http://p/2.jpg"}));
  ASSERT_EQ(item.written.size(), 3u);
  // Three entries of 32 + 7 characters each, one for every list entry, including the repeat.
  EXPECT_EQ(record.imageList.size(), 3u * (32 + 7));
  std::map<std::string, int> bytes;
  for (const auto& [path, data] : item.written) ++bytes[data];
  // The first picture's bytes end up in two files under two different names.
  EXPECT_EQ(bytes["\xFF\xD8one"], 2);
}

TEST(MainImages, FailedDownloadIsLoggedLeftOutAndNotWritten) {
  test::TempDir dir;
  FakeItem item(dir.path());
  // The second address is not served, so its download fails while the other two succeed.
  item.served = {{"http://p/1.jpg", {"\xFF\xD8one"}}, {"http://p/3.jpg", {"\x89PNG"}}};
  XmlDocument document;
  ASSERT_TRUE(
      document.Load(answerWithImages({"http://p/1.jpg", "http://p/2.jpg", "http://p/3.jpg"})));
  OfferRecord record;
  record.subject = "S";
  record.offerId = "9";
  FetchMainImages(item.context, record, document, 5);

  // Only the two fetched pictures are written, and neither file is empty.
  EXPECT_EQ(item.written.size(), 2u);
  for (const auto& [path, bytes] : item.written) EXPECT_FALSE(bytes.empty()) << path;
  // Positions stay consecutive without the failed picture.
  ASSERT_EQ(record.imageList.size(), 2u * (32 + 7));
  EXPECT_EQ(record.imageList.substr(32, 7), ":1:0:|;");
  EXPECT_EQ(record.imageList.substr(32 + 7 + 32, 7), ":1:1:|;");
  // Six lines: the start line, three progress lines, the failure line directly after the second
  // progress line, and the end line.
  ASSERT_EQ(item.log.size(), 6u);
  EXPECT_EQ(afterTime(item.log[3]), "  第：2  张 宝贝主图下载失败！\r\n");
}

TEST(MainImages, APassingFailureEndsTheStepIncomplete) {
  // Picture 2 of 3 fails; only a picture that will never come (404) lets the offer go on.
  const struct {
    const char* label;
    bool passing;     // the download fails for a passing reason
    bool writeFails;  // the download succeeds but its file cannot be written
    MainImagesOutcome outcome;
    // How many addresses are requested in total. A count of 2 means the step ends right after the
    // second picture fails.
    size_t requests;
  } cases[] = {
      {"404", false, false, MainImagesOutcome::kComplete, 3},
      {"503", true, false, MainImagesOutcome::kIncomplete, 2},
      {"disk full", false, true, MainImagesOutcome::kIncomplete, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    FakeItem item(dir.path());
    item.served = {{"http://p/1.jpg", {"\xFF\xD8one"}}, {"http://p/3.jpg", {"\xFF\xD8three"}}};
    // A passing failure is set by listing the address in the FakeItem's passing set instead of
    // leaving it unserved.
    if (c.passing) item.passing.insert("http://p/2.jpg");
    if (c.writeFails) {
      item.served["http://p/2.jpg"] = {"\xFF\xD8two"};
      // The replacement writer refuses only the second picture's bytes and stores every other
      // write in item.written, as the default writer does.
      item.context.writeFile = [&item](const std::string& path, std::string_view bytes,
                                       std::string& error) {
        if (bytes == "\xFF\xD8two") {
          error = "No space left on device";
          return false;
        }
        item.written[path] = std::string(bytes);
        return true;
      };
    }
    XmlDocument document;
    ASSERT_TRUE(
        document.Load(answerWithImages({"http://p/1.jpg", "http://p/2.jpg", "http://p/3.jpg"})));
    OfferRecord record;
    record.subject = "S";
    record.offerId = "9";
    EXPECT_EQ(FetchMainImages(item.context, record, document, 5), c.outcome);
    EXPECT_EQ(item.requested.size(), c.requests);
    // A complete step keeps the entries of the two good pictures; an incomplete step leaves the
    // list empty even though picture 1 was already fetched.
    if (c.outcome == MainImagesOutcome::kComplete) {
      EXPECT_EQ(record.imageList.size(), 2u * (32 + 7));
    } else {
      EXPECT_EQ(record.imageList, "");
    }
    if (c.writeFails) {
      // The line names the file and why it could not be written.
      size_t named = 0;
      // Counts the log lines that carry the save-failure text with the directory path, and also
      // end with a ".tbi" file name followed by the error text in brackets. Exactly one such line
      // is expected.
      for (const std::string& line : item.log) {
        named += line.find("张 宝贝主图保存失败！" + dir.path() + "/") != std::string::npos &&
                 line.find(".tbi（No space left on device）\r\n") != std::string::npos;
      }
      EXPECT_EQ(named, 1u);
    }
  }
}

TEST(MainImages, NoPicturesGiveAnEmptyListAndTwoLines) {
  test::TempDir dir;
  FakeItem item(dir.path());
  XmlDocument document;
  // With no imageList elements, only the start and end lines are logged and the record's list
  // stays empty.
  ASSERT_TRUE(document.Load(answerWithImages({})));
  OfferRecord record;
  FetchMainImages(item.context, record, document, 5);
  EXPECT_EQ(record.imageList, "");
  EXPECT_EQ(item.log.size(), 2u);
  EXPECT_TRUE(item.requested.empty());
  EXPECT_TRUE(item.written.empty());
}

TEST(MainImages, StopsBetweenPictures) {
  test::TempDir dir;
  FakeItem item(dir.path());
  item.served = {{"http://p/1.jpg", {"\xFF\xD8one"}}, {"http://p/2.jpg", {"\xFF\xD8two"}}};
  int calls = 0;
  // The first check passes and the second fails, so exactly one address is requested.
  item.context.proceed = [&] { return ++calls < 2; };
  XmlDocument document;
  ASSERT_TRUE(document.Load(answerWithImages({"http://p/1.jpg", "http://p/2.jpg"})));
  OfferRecord record;
  // The step reports kStopped, and even the picture already fetched is not written to a file.
  EXPECT_EQ(FetchMainImages(item.context, record, document, 5), MainImagesOutcome::kStopped);
  EXPECT_EQ(item.requested.size(), 1u);
  EXPECT_TRUE(item.written.empty());
}

}  // namespace
}  // namespace tessavo
