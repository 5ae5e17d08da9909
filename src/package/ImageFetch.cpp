/*
 * Names, sniffs and downloads offer pictures. FetchMainImages walks the imageList entries of an
 * offer answer one at a time, reading the first entry and then deleting it. It downloads each
 * picture through the worker's ItemContext and writes it under a fresh MD5 name. FetchSkuPictures
 * does the same for a plain list of addresses. Both take name values from claimPictureMillis,
 * whose process-wide counter keeps names apart even for two pictures of one offer in the same
 * millisecond. Each step calls context.proceed() before and after every download, so a stopped run
 * ends the step without writing anything more.
 */
#include "package/ImageFetch.h"

#include <atomic>
#include <map>
#include <string>

#include "openapi/XmlDocument.h"
#include "package/OfferRecord.h"
#include "package/PackageWriter.h"
#include "text/Digest.h"
#include "text/Text.h"

namespace tessavo {
namespace {

// Both paths point at the first imageList child, so deleting that child moves them on to the next
// picture.
constexpr const char* kImageListPath = "rsp/Responses/Response/Result/result/toReturn/imageList";
constexpr const char* kImageUriPath =
    "rsp/Responses/Response/Result/result/toReturn/imageList/originalImageURI";

// A hex prefix, compared against the text from ImageSignature, and the kind text it selects.
struct KindRule {
  const char* prefix;
  const char* kind;
};

// Tested in this order; the first prefix that matches decides.
constexpr KindRule kKindRules[] = {
    {"FFD8", "jpg"},
    {"0000020000", "tga"},
    {"0000100000", "tga"},
    {"474946383961", "gif"},
    {"474946383761", "gif"},
    {"89504E47", "png"},
    {"424D", "bmp"},
    {"0A", "pcx"},
    {"4D4D", "tiff"},
    {"4949", "tiff"},
    {"0000010001002020", "ico"},
    {"00001001002020", "ico"},
    {"0000020001002020", "cur"},
    {"464F524D", "iff"},
    {"52494646", "ani"},
};

// The last value claimPictureMillis handed out, shared by every thread in the process; it starts
// at zero, so the first claim takes the clock reading as it is.
std::atomic<long long> lastPictureMillis{0};

}  // namespace

// Each byte becomes two digits, high nibble first: bytes 0x12 0xAB give "12AB". Only the first 10
// bytes count, so the text is at most 20 characters long.
std::string ImageSignature(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  const size_t n = bytes.size() < 10 ? bytes.size() : 10;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Prefixes are compared as text against the signature. Without a match, the fallback keeps 10
// characters, which is the first five bytes: bytes 0x12 0xAB give "12AB.JPG".
std::string SniffImageKind(std::string_view bytes) {
  const std::string signature = ImageSignature(bytes);
  for (const KindRule& rule : kKindRules) {
    if (signature.starts_with(rule.prefix)) return rule.kind;
  }
  return signature.substr(0, 10) + ".JPG";
}

// A compare-and-swap loop: if another thread moved the counter after the load,
// compare_exchange_weak reloads `last` and the next value is worked out again. With last at 1000,
// a now of 1000 gives 1001 and a now of 1005 gives 1005.
long long claimPictureMillis(long long nowMs) {
  long long last = lastPictureMillis.load();
  for (;;) {
    const long long next = nowMs > last ? nowMs : last + 1;
    if (lastPictureMillis.compare_exchange_weak(last, next)) return next;
  }
}

std::string mainPictureName(long long millis, std::string_view subject, std::string_view offerId) {
  std::string text = std::to_string(millis);
  text.append(subject);
  text.append(offerId);
  return md5Text(text);
}

std::string mainPictureExtension(int packageType) { return packageType == 4 ? ".ali" : ".tbi"; }

// Consumes the answer: each pass deletes the first imageList child, so afterwards the document no
// longer holds the list. An early return leaves record.imageList as it was.
MainImagesOutcome FetchMainImages(const ItemContext& context, OfferRecord& record,
                                  XmlDocument& document, int packageType) {
  const std::string counter =
      std::to_string(context.itemNumber) + "/" + std::to_string(context.total);
  context.log(logTimeNow() + "  开始下载 第：" + counter + "  个宝贝   宝贝主图数据！\r\n");
  std::string list;
  int listed = 0;
  std::map<std::string, DownloadResult> fetched;
  // The Assistant's item holds five main pictures: the rest are not fetched.
  const int most = packageType == kPackageTypeAssistant ? 5 : -1;
  // With `most` at -1 the count never reaches it, so every listed picture is taken; with 5 the
  // loop ends once five pictures have been written, failures not counted.
  for (int k = 1; listed != most && document.GetChildCount(kImageListPath) > 0; ++k) {
    if (!context.proceed()) return MainImagesOutcome::kStopped;
    context.log(logTimeNow() + "  正在下载 第：" + std::to_string(k) + "  张 宝贝主图数据... \r\n");
    // A name is claimed before the download, so a picture that fails still uses up one millisecond
    // value.
    const std::string name = mainPictureName(claimPictureMillis(millisecondsSinceLocalEpoch()),
                                             record.subject, record.offerId);
    // The address is XML text: "&amp;" stands for "&".
    const std::string url = replaceAll(document.GetValue(kImageUriPath), "&amp;", "&");
    // An address the list names again is not fetched again: its picture is the same.
    auto known = fetched.find(url);
    // The cache also keeps failed results, so a repeated address that failed is logged as failed
    // again without another request.
    if (known == fetched.end()) known = fetched.emplace(url, context.download(url)).first;
    const DownloadResult& download = known->second;
    if (!context.proceed()) return MainImagesOutcome::kStopped;
    if (download.passingFailure()) return MainImagesOutcome::kIncomplete;
    // An empty picture would import as a broken image: leave it out and say so.
    if (!download.ok() || download.body.empty()) {
      context.log(logTimeNow() + "  第：" + std::to_string(k) + "  张 宝贝主图下载失败！\r\n");
    } else if (std::string path =
                   context.imageFolder + "/" + name + mainPictureExtension(packageType),
               error;
               !context.writeFile(path, download.body, error)) {
      // A picture the list names but the folder lacks breaks the import just the same; a full
      // disk or a lost folder may be gone next time.
      context.log(logTimeNow() + "  第：" + std::to_string(k) + "  张 宝贝主图保存失败！" + path +
                  "（" + error + "）\r\n");
      // A stop that comes during the write reports kStopped rather than asking for a retry.
      return context.proceed() ? MainImagesOutcome::kIncomplete : MainImagesOutcome::kStopped;
    } else {
      // Entries look like "name:1:0:|;". The position counts only written pictures, so a picture
      // that was left out leaves no gap.
      list += name + ":1:" + std::to_string(listed) + ":|;";
      ++listed;
    }
    document.DeleteNode(kImageListPath);
  }
  record.imageList = list;
  context.log(logTimeNow() + "  下载完毕 第：" + counter + "  个宝贝   宝贝主图数据！\r\n");
  return MainImagesOutcome::kComplete;
}

// Reads nothing from the document. `names` stays aligned with `urls` even where a picture is left
// out, and an early return keeps the names already set.
MainImagesOutcome FetchSkuPictures(const ItemContext& context, const OfferRecord& record,
                                   const std::vector<std::string>& urls,
                                   std::vector<std::string>& names) {
  names.assign(urls.size(), std::string());
  if (urls.empty()) return MainImagesOutcome::kComplete;
  const std::string counter =
      std::to_string(context.itemNumber) + "/" + std::to_string(context.total);
  context.log(logTimeNow() + "  开始下载 第：" + counter + "  个宝贝   SKU图片！\r\n");
  for (size_t i = 0; i < urls.size(); ++i) {
    if (!context.proceed()) return MainImagesOutcome::kStopped;
    const std::string k = std::to_string(i + 1);
    context.log(logTimeNow() + "  正在下载 第：" + k + "  张 SKU图片... \r\n");
    const std::string name = mainPictureName(claimPictureMillis(millisecondsSinceLocalEpoch()),
                                             record.subject, record.offerId);
    // An empty address is never requested; its default result goes through the same checks as a
    // real download.
    const DownloadResult download = urls[i].empty() ? DownloadResult{} : context.download(urls[i]);
    if (!context.proceed()) return MainImagesOutcome::kStopped;
    if (download.passingFailure()) return MainImagesOutcome::kIncomplete;
    if (!download.ok() || download.body.empty()) {
      context.log(logTimeNow() + "  第：" + k + "  张 SKU图片下载失败！\r\n");
    } else if (std::string path = context.imageFolder + "/" + name + ".tbi", error;
               !context.writeFile(path, download.body, error)) {
      context.log(logTimeNow() + "  第：" + k + "  张 SKU图片保存失败！" + path + "（" + error +
                  "）\r\n");
      return context.proceed() ? MainImagesOutcome::kIncomplete : MainImagesOutcome::kStopped;
    } else {
      names[i] = name;
    }
  }
  context.log(logTimeNow() + "  下载完毕 第：" + counter + "  个宝贝   SKU图片！\r\n");
  return MainImagesOutcome::kComplete;
}

}  // namespace tessavo
