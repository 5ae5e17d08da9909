#pragma once
// Main pictures of an offer, and the two picture services the description step shares: the
// image-kind sniffing and the per-item context (download, log, file writes) a worker hands down.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "web/DownloadBytes.h"

namespace tessavo {

class XmlDocument;
struct OfferRecord;

// The first 10 bytes (fewer when shorter) as upper-case hexadecimal pairs; "" for no bytes.
std::string ImageSignature(std::string_view bytes);

// The kind text of a picture ("jpg", "png", ...), or the signature's first 10 characters
// followed by ".JPG" when no known kind matches (".JPG" for no bytes at all).
std::string SniffImageKind(std::string_view bytes);

// The millisecond value for the next picture name: `nowMs` unless a name in this process already
// used that value or a later one, then one more than the last value used. Thread-safe; the values
// it returns are strictly increasing across the whole process.
long long claimPictureMillis(long long nowMs);

// The name of a main picture: lower-case MD5 of the GBK bytes of millis + subject + offerId.
std::string mainPictureName(long long millis, std::string_view subject, std::string_view offerId);

// ".ali" for a 商机助理 package (type 4), ".tbi" otherwise.
std::string mainPictureExtension(int packageType);

// What the picture and description steps need from the worker that runs them. The functions
// route through the run's control, so that a paused or stopped run neither logs nor writes.
struct ItemContext {
  int workerNumber = 0;
  int itemNumber = 0;
  int total = 0;
  // The image folder of the package (absolute, no trailing slash).
  std::string imageFolder;
  // One GET: the body and how the download ended.
  std::function<DownloadResult(const std::string& url)> download;
  // Appends one whole log line (the text carries its own CR LF).
  std::function<void(const std::string& text)> log;
  // Writes a file, creating or replacing it; false, with the reason, when it could not be
  // written.
  std::function<bool(const std::string& path, std::string_view bytes, std::string& error)>
      writeFile;
  // Creates a folder and its parents; an existing folder is no error.
  std::function<bool(const std::string& path)> makeFolder;
  // Waits while the run is paused; false once it is stopped (the step then ends at once).
  std::function<bool()> proceed;
};

// How the main pictures of an offer ended.
enum class MainImagesOutcome {
  kComplete,    // every picture arrived, or the host said it does not exist
  kIncomplete,  // a picture failed for a passing reason: the offer should be tried again
  kStopped,     // the run was stopped
};

// Downloads every picture of T/imageList into the image folder and sets record.imageList (for a
// type-6 package only the first five that arrive: the item holds no more).
// A picture the host says does not exist (404, 410) or refuses for good is not written, not
// listed, and logged. A picture that failed for a passing reason (no answer, time-out, reset, cut
// short, 5xx) or could not be written ends the step at once with kIncomplete: the offer makes no
// row this time.
MainImagesOutcome FetchMainImages(const ItemContext& context, OfferRecord& record,
                                  XmlDocument& document, int packageType);

// Downloads the SKU (colour) pictures at `urls` into the image folder as ".tbi" files named as
// main pictures are, and sets `names` (aligned with `urls`) to each file's name without its
// extension, "" for a picture left out. Failures are handled as for the main pictures. Logs
// nothing when there is no picture.
MainImagesOutcome FetchSkuPictures(const ItemContext& context, const OfferRecord& record,
                                   const std::vector<std::string>& urls,
                                   std::vector<std::string>& names);

}  // namespace tessavo
