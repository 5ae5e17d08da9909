// Fuzzes the description step: the cleaning, then the picture pass and the background pass with
// every download answered from the input, as a worker runs them for an offer.
//
// Input, NUL-separated: options (first byte), the offer subject, the description, then the
// download answers, handed out in turn (an empty one is a failed download).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "package/Description.h"
#include "package/ImageFetch.h"
#include "settings/Settings.h"
#include "web/DownloadBytes.h"
#include "web/RegexMatcher.h"

using tessavo::fuzz::check;

namespace {

const std::string kImageFolder = "/pkg/images";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = tessavo::fuzz::splitAtNul(tessavo::fuzz::asText(data, size), 12);
  if (parts.size() < 3) return 0;
  const uint8_t options = parts[0].empty() ? 0 : static_cast<uint8_t>(parts[0][0]);
  const std::string_view subject = parts[1];
  const std::vector<std::string_view> answers(parts.begin() + 3, parts.end());

  tessavo::Settings settings;
  settings.downloadDescImages = true;
  settings.taobaoImagesOnly = options & 1;
  settings.imageFailureMode = 1 + (options >> 1) % 3;
  const bool writesFail = options & 8;

  size_t calls = 0;
  bool anyBytes = false;
  std::vector<std::string> written;
  tessavo::ItemContext context;
  context.workerNumber = 1;
  context.itemNumber = 1;
  context.total = 1;
  context.imageFolder = kImageFolder;
  // An empty answer is a failed download, of the kind the options pick.
  const tessavo::DownloadOutcome failure =
      options & 16 ? tessavo::DownloadOutcome::kGone : tessavo::DownloadOutcome::kPassing;
  context.download = [&](const std::string&) {
    tessavo::DownloadResult result;
    result.outcome = failure;
    if (answers.empty()) return result;
    const std::string_view bytes = answers[calls++ % answers.size()];
    if (bytes.empty()) return result;
    anyBytes = true;
    result.body.assign(bytes);
    result.outcome = tessavo::DownloadOutcome::kOk;
    result.status = 200;
    return result;
  };
  context.log = [](const std::string&) {};
  context.writeFile = [&](const std::string& path, std::string_view) {
    written.push_back(path);
    return !writesFail;
  };
  context.makeFolder = [](const std::string&) { return true; };
  context.proceed = [] { return true; };

  std::string d = tessavo::cleanDescription(parts[2]);
  // The cleaned text stands in one quoted CSV cell: no LF (a lone CR is left, as quoted cells may
  // hold it).
  check(d.find('\n') == std::string::npos);
  check(d.find(',') == std::string::npos);
  const std::string cleaned = d;

  tessavo::RegexMatcher matcher;
  tessavo::runDescriptionPass(context, settings, subject, matcher,
                              tessavo::kDescriptionImagePattern, false, d);
  tessavo::runDescriptionPass(context, settings, subject, matcher,
                              tessavo::kDescriptionBackgroundPattern, true, d);

  // Pictures land in the offer's own folder under the image folder, whatever the subject and
  // the references hold.
  for (const std::string& path : written) {
    check(path.rfind(kImageFolder + "/", 0) == 0);
    const std::string rest = path.substr(kImageFolder.size() + 1);
    const size_t slash = rest.find('/');
    check(slash != std::string::npos && rest.find('/', slash + 1) == std::string::npos);
    for (const std::string& part : {rest.substr(0, slash), rest.substr(slash + 1)}) {
      check(part != "." && part != "..");
    }
  }
  // Where no picture could be had and failures keep their references, nothing changes.
  if (settings.imageFailureMode == 1 && (!anyBytes || writesFail)) check(d == cleaned);
  return 0;
}
