/*
 * Fetches one offer through the platform's JSON gateway and loads the answer, rendered in the
 * offer.get form, into the worker's XmlDocument. Each call is signed with one of the user's
 * credential pairs and its access token. fetch runs a bounded loop: choosePair picks a pair by
 * rotation from those still usable and not left out, PlatformTokens supplies the token, post sends
 * the call, and the classified error decides the next step. That step is to stop, move to another
 * pair, retry with a refreshed token, wait out a frequency limit, or first create a missing
 * relation. leftOut_, lastLeftOut_ and followed_ are shared by every worker under mutex_, while
 * each worker's rotation position lives in its own workerState.
 */
#include "sources/OpenPlatformSource.h"

#include <chrono>
#include <thread>

#include "openapi/UserCredentials.h"
#include "openapi/XmlDocument.h"
#include "text/Text.h"
#include "web/InetClient.h"

namespace tessavo {
namespace {

OfferFetchResult failed(std::string reason) {
  return OfferFetchResult{OfferFetchStatus::kFailed, std::move(reason)};
}

OfferFetchResult stopped() { return OfferFetchResult{OfferFetchStatus::kStopped, {}}; }

// What a POST brought back, copied from the request after Fetch. fetch treats an empty body with
// status 0 or 500 and above as no answer at all.
struct Posted {
  std::string body;
  long status = 0;
  std::string error;
};

// The cancel token goes to the client so a stop can interrupt the request; status and error are
// read from the request object the client filled in.
Posted post(const DeploySettings& deploy, const PlatformCall& call, CancelToken* cancel) {
  InetRequest request;
  request.url = call.url;
  request.method = "POST";
  request.postData = call.body;
  const InetClient client(TransportOptions::fromDeploy(deploy), cancel);
  Posted out;
  out.body = client.Fetch(request);
  out.status = request.status;
  out.error = request.error;
  return out;
}

}  // namespace

// deploy_ copies deploy before deploy is moved into tokens_, and leftOut_ is sized from tokens_
// after the pairs moved in, giving one entry per pair. Both rely on the member order in the header
// (deploy_ before tokens_, tokens_ before leftOut_).
OpenPlatformSource::OpenPlatformSource(OpenApi api, std::vector<ApiCredential> pairs,
                                       DeploySettings deploy, std::string homeDir,
                                       PlatformClock clock, OpenPlatformOptions options)
    : api_(api),
      deploy_(deploy),
      clock_(clock),
      options_(options),
      tokens_(std::move(pairs), std::move(deploy), std::move(homeDir), clock),
      leftOut_(tokens_.size()) {}

// Counted under the mutex because other workers' fetch calls may be writing leftOut_ at the same
// time.
std::size_t OpenPlatformSource::usablePairs() const {
  std::size_t n = 0;
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < leftOut_.size(); ++i) {
    if (leftOut_[i].empty() && tokens_.usable(i)) ++n;
  }
  return n;
}

// *rotation holds the index after the last pick, so with 3 pairs and *rotation == 2 the search
// tries 2, 0, 1; picking 2 stores 3, which the modulo turns back into 0 next time. Null or a value
// of 0 or below starts at 0. Returns -1 when no pair is both not left out and usable.
long OpenPlatformSource::choosePair(int* rotation) {
  const std::size_t n = tokens_.size();
  if (n == 0) return -1;
  const std::size_t start =
      rotation != nullptr && *rotation > 0 ? static_cast<std::size_t>(*rotation) : 0;
  std::lock_guard lock(mutex_);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = (start + k) % n;
    if (leftOut_[i].empty() && tokens_.usable(i)) {
      if (rotation != nullptr) *rotation = static_cast<int>(i + 1);
      return static_cast<long>(i);
    }
  }
  return -1;
}

// Only the first reason per pair is kept; lastLeftOut_ always takes the latest one, for the
// message when no pair remains.
void OpenPlatformSource::leaveOut(std::size_t index, const std::string& reason) {
  std::lock_guard lock(mutex_);
  if (leftOut_[index].empty()) leftOut_[index] = reason;
  lastLeftOut_ = reason;
}

// Sleeps in steps of at most 50 ms so a cancel is seen quickly. False on cancel, otherwise
// context.proceed's answer when one is set, else true; zero or negative milliseconds skip the
// loop.
bool OpenPlatformSource::pause(const OfferFetchContext& context, int milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < until) {
    if (context.cancel != nullptr && context.cancel->cancelled()) return false;
    const auto left = until - std::chrono::steady_clock::now();
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
  }
  return !context.proceed || context.proceed();
}

OfferFetchResult OpenPlatformSource::fetch(const OfferFetchContext& context,
                                           XmlDocument& document) {
  const std::string prefix = "线程：" + std::to_string(context.workerNumber) + "  ";
  const auto log = [&](const std::string& text) {
    if (context.log) context.log(logTimeNow() + prefix + text + "\r\n");
  };
  const std::string apiName = openApiName(api_);
  // A pair whose token was just refused and that token, passed to token() on the pair's next turn
  // so a fresh one is obtained instead.
  std::string rejectedToken;
  long rejectedPair = -1;
  std::string problem;  // what stopped the last pair, told once another pair takes over
  // Doubles after each wait: with 2000 ms and 5 retries the waits are 2000, 4000, 8000, 16000 and
  // 32000 ms, and a sixth limit fails the offer.
  int frequencyPause = options_.frequencyPauseMs;
  int frequencyWaits = 0;
  bool followed = false;
  // Every turn uses up a pair, a refresh, a follow or a pause, each of them bounded.
  const int maxTurns = static_cast<int>(tokens_.size()) * 3 + options_.frequencyRetries + 4;
  for (int turn = 0; turn < maxTurns; ++turn) {
    if (context.cancel != nullptr && context.cancel->cancelled()) return stopped();
    const long chosen = choosePair(context.workerState);
    if (chosen < 0) {
      // The pair just left out or sent for new authorization was the last one, so its problem
      // becomes the failure.
      if (!problem.empty()) return failed(problem);
      std::lock_guard lock(mutex_);
      if (!lastLeftOut_.empty())
        return failed("没有可用于 " + apiName + " 的密钥：" + lastLeftOut_);
      return failed("没有已授权的开放平台密钥：请在配置页为密钥授权（" + apiName + "）");
    }
    const auto index = static_cast<std::size_t>(chosen);
    // The problem is logged only now, once another pair was found to take over.
    if (!problem.empty()) {
      log(problem);
      problem.clear();
    }
    std::string why;
    // After a token refusal, workerState points at the same index, so this turn picks that pair
    // again and hands over the refused token.
    const std::string token = tokens_.token(index, chosen == rejectedPair ? rejectedToken : "", why,
                                            context.cancel, context.log);
    if (token.empty()) {
      if (context.cancel != nullptr && context.cancel->cancelled()) return stopped();
      // An empty token after a cancel is a stop. A pair no longer usable was marked for new
      // authorization, so the loop moves on; anything else ends the offer.
      if (!tokens_.usable(index)) continue;  // marked for a new authorization: the next pair
      return failed(why);                    // the token service is out of reach
    }
    const ApiCredential& pair = tokens_.pair(index);
    const PlatformCall call =
        buildPlatformCall(deploy_.platformGatewayBase, openApiNamespace(api_), apiName, pair,
                          offerParams(api_, context.offerId), token, clock_());
    const Posted answer = post(deploy_, call, context.cancel);
    if (context.cancel != nullptr && context.cancel->cancelled()) return stopped();
    // An empty body with a 4xx status still goes through readPlatformAnswer.
    if (answer.body.empty() && (answer.status == 0 || answer.status >= 500)) {
      return failed("开放平台没有应答：" + (answer.error.empty()
                                                ? "HTTP " + std::to_string(answer.status)
                                                : answer.error));
    }
    PlatformAnswer read = readPlatformAnswer(answer.body, answer.status, context.offerId);
    const std::string text = platformErrorText(read);
    switch (read.error) {
      case PlatformError::kNone: {
        // An empty status is accepted; any other value than "published" skips the offer.
        if (!read.status.empty() && read.status != "published") {
          return failed("宝贝状态为 " + read.status + "（不是 published），不采集");
        }
        if (!document.Load(renderOfferAnswer(read.offer), true, true)) {
          return failed("开放平台的答案无法读取");
        }
        return OfferFetchResult{OfferFetchStatus::kLoaded, {}};
      }
      // The pair is left out for the rest of the run for every worker. The next turn tries another
      // pair, and the problem is logged then or becomes the failure.
      case PlatformError::kAclDecline:
      case PlatformError::kSignature:
        leaveOut(index, "密钥 " + pair.appKey + "：" + text);
        problem = "密钥 " + pair.appKey + "：" + text;
        continue;
      case PlatformError::kToken:
        // A second refusal in a row for the same pair clears rejectedPair. A first one records the
        // pair and token and points workerState at this index so the same pair retries with a
        // fresh token.
        if (chosen == rejectedPair) {
          // A refreshed token refused as well: the authorization itself is gone.
          tokens_.markForReauthorization(index, text, context.log);
          problem = "密钥 " + pair.appKey + " 需要重新授权：" + text;
          rejectedPair = -1;
        } else {
          rejectedPair = chosen;
          rejectedToken = token;
          if (context.workerState != nullptr) *context.workerState = static_cast<int>(index);
        }
        continue;
      case PlatformError::kFrequency: {
        if (frequencyWaits >= options_.frequencyRetries) return failed(text);
        ++frequencyWaits;
        log(text + "：" + std::to_string(frequencyPause) + " 毫秒后重试");
        if (!pause(context, frequencyPause)) return stopped();
        frequencyPause *= 2;
        // Pointing workerState at this index makes the retry use the same pair.
        if (context.workerState != nullptr) *context.workerState = static_cast<int>(index);
        continue;
      }
      case PlatformError::kRelationMissing: {
        // Only kCrossProduct follows, at most once per fetch (followed) and once per offer across
        // workers (followed_).
        if (api_ != OpenApi::kCrossProduct || followed) return failed(text);
        followed = true;
        {
          // Once per offer and run, whichever worker meets it.
          std::lock_guard lock(mutex_);
          if (!followed_.insert(context.offerId).second) return failed(text);
        }
        const PlatformCall follow = buildPlatformCall(
            deploy_.platformGatewayBase, "com.alibaba.product", "alibaba.product.follow", pair,
            {{"productId", context.offerId}}, token, clock_());
        const Posted followAnswer = post(deploy_, follow, context.cancel);
        const PlatformAnswer f = readPlatformAnswer(followAnswer.body, followAnswer.status, "");
        // A follow answer read as kNone or kMalformed counts as done; any other error ends the
        // offer.
        if (f.error != PlatformError::kMalformed && f.error != PlatformError::kNone) {
          return failed("宝贝 " + context.offerId + " 没有铺货关系，alibaba.product.follow 失败：" +
                        platformErrorText(f));
        }
        log("宝贝 " + context.offerId +
            " 没有铺货关系：已调用 alibaba.product.follow 建立，重新获取");
        // The product call is then repeated with the same pair and token.
        if (context.workerState != nullptr) *context.workerState = static_cast<int>(index);
        continue;
      }
      // These end the offer at once; no other pair is tried.
      case PlatformError::kNotFound:
      case PlatformError::kMalformed:
      case PlatformError::kOther:
        return failed(text);
    }
  }
  // Reached only when every turn ended in continue.
  return failed(problem.empty() ? "开放平台多次拒绝，宝贝留在列表中" : problem);
}

std::unique_ptr<OpenPlatformSource> makeOpenPlatformSource(const DeploySettings& deploy,
                                                           const std::string& homeDir,
                                                           std::string& error) {
  const OpenApi api = readOpenApiSetting(homeDir, deploy);
  // This source serves the JSON interfaces only; a successful build uses the default clock and
  // options.
  if (api == OpenApi::kOfferGet) {
    error = "the setting openApi names offer.get, which the Open API source serves";
    return nullptr;
  }
  std::vector<ApiCredential> pairs;
  if (!loadUserCredentials(homeDir, pairs, error)) return nullptr;
  return std::make_unique<OpenPlatformSource>(api, std::move(pairs), deploy, homeDir);
}

}  // namespace tessavo
