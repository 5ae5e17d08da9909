#include "sources/ApiOfferSource.h"

#include "openapi/CredentialPool.h"
#include "openapi/XmlDocument.h"
#include "text/Text.h"
#include "web/CancelToken.h"

namespace tessavo {
namespace {

// A line break from the answer would split the log line.
std::string oneLine(const std::string& text) {
  return replaceAll(replaceAll(text, "\r", " "), "\n", " ");
}

}  // namespace

ApiOfferSource::ApiOfferSource(const CredentialPool& pool, UrlFunction offerUrl,
                               FetchFunction fetch)
    : pool_(pool), offerUrl_(std::move(offerUrl)), fetch_(std::move(fetch)) {}

OfferFetchResult ApiOfferSource::fetch(const OfferFetchContext& context, XmlDocument& document) {
  const int poolSize = static_cast<int>(pool_.size());
  int& credentialIndex = *context.workerState;
  const std::string worker = "线程：" + std::to_string(context.workerNumber);
  const std::string item = std::to_string(context.itemNumber);

  if (credentialIndex == poolSize) credentialIndex = 0;
  ++credentialIndex;
  int retryCount = 0;

  std::string fetchError;
  bool emptyAnswer = false;
  const auto fetchWith = [&](int index) {
    FetchAnswer answer =
        fetch_(offerUrl_(context.offerId, pool_.at(static_cast<size_t>(index))), *context.cancel);
    emptyAnswer = answer.body.empty();
    fetchError = emptyAnswer ? answer.error : std::string();
    document.Load(answer.body, true, true);
  };
  fetchWith(credentialIndex);
  if (!context.proceed()) return {OfferFetchStatus::kStopped, {}};

  while (!document.GetValue("@1/msg").empty()) {
    if (credentialIndex == poolSize) credentialIndex = 0;
    ++credentialIndex;
    ++retryCount;
    fetchWith(credentialIndex);
    if (!context.proceed()) return {OfferFetchStatus::kStopped, {}};
    context.log(logTimeNow() + worker + "  第" + item + "个宝贝下载失败！正在重试！\r\n");
    if (retryCount == poolSize) {
      credentialIndex = 0;
      context.log(logTimeNow() + worker + "  第" + item +
                  "个宝贝下载失败！####################请联系工具开始页下方的在线客服！\r\n");
      break;
    }
  }

  // The last answer may still be an error: the user is told what the gateway said, and the
  // offer makes no row and stays queued.
  const std::string message = document.GetValue("@1/msg");
  if (!message.empty()) {
    const std::string code = document.GetValue("@1/code");
    std::string reason = oneLine(message);
    if (!code.empty()) reason += "（" + oneLine(code) + "）";
    return {OfferFetchStatus::kFailed, reason};
  }
  // No answer at all: the request failed, and the user is told how.
  if (emptyAnswer) {
    return {OfferFetchStatus::kFailed,
            "网络错误：" + (fetchError.empty() ? std::string("没有收到回答") : oneLine(fetchError))};
  }
  return {OfferFetchStatus::kLoaded, {}};
}

}  // namespace tessavo
