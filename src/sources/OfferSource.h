#pragma once
// Where a run's offers come from. A source turns one queued offer into an offer.get answer loaded
// in the worker's XmlDocument (see OfferData.h), or says why it could not. GenerationRun knows
// only this interface: the Open API's XML answer, today's Open Platform and the offer page itself
// are three implementations of it.
#include <functional>
#include <string>

namespace tessavo {

class CancelToken;
class XmlDocument;

// What to do when the site asks for a slider or a login in place of an offer: the reason a
// source gives, and what the run tells the user when it pauses for it.
inline constexpr const char* kVerificationGuidance =
    "1688 要求验证（滑块或登录），请在浏览器中打开 1688 完成验证，或在配置中导入浏览器 Cookie 后继续";

// What became of one offer.
enum class OfferFetchStatus {
  kLoaded,        // `document` holds the answer; the run reads it
  kFailed,        // no answer this run: `reason` says why; the offer stays queued
  kVerification,  // the site asked for a verification or a login in place of the offer
  kStopped,       // the run was stopped while the source waited
};

struct OfferFetchResult {
  OfferFetchStatus status = OfferFetchStatus::kFailed;
  std::string reason;  // kFailed / kVerification: one log text, no time and no line end
};

// What one worker hands its source for one offer.
struct OfferFetchContext {
  int workerNumber = 0;  // 1-5
  int itemNumber = 0;    // 1-based number of the offer in the run
  int total = 0;
  std::string offerId;
  std::string rowUrl;  // the list row's address (column 2)
  // Per-worker state a source may keep from offer to offer (the Open API's credential rotation);
  // starts at 0 with each worker.
  int* workerState = nullptr;
  CancelToken* cancel = nullptr;
  // Appends one whole log line (the text carries its own time and CR LF).
  std::function<void(const std::string&)> log;
  // Waits while the run is paused; false once it is stopped.
  std::function<bool()> proceed;
};

class OfferSource {
 public:
  virtual ~OfferSource() = default;
  // Called from several workers at once, each with its own document.
  virtual OfferFetchResult fetch(const OfferFetchContext& context, XmlDocument& document) = 0;
  // The header lines ("Name: value\r\n" each) the offer's pictures are asked for with, as a
  // browser on the offer's page would ask; none by default.
  virtual std::string pictureHeaders(const OfferFetchContext& /*context*/) const { return {}; }
};

}  // namespace tessavo
