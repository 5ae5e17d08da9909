/*
 * Fetches an offer by requesting its detail page as a desktop browser would, reading it with
 * readOfferPage, and fetching the description address the page names. The result is rendered in
 * the offer.get form into the worker's document. Every request goes through get, which waits for
 * the host's turn on the shared PagePacer and then sends it with the configured User-Agent and the
 * loaded cookie file. A verification page, on the page or the description, doubles the pacer's
 * interval for every worker and ends the offer as kVerification. Cookies are sent only after
 * prepare has loaded them.
 */
#include "sources/PageOfferSource.h"

#include "openapi/XmlDocument.h"
#include "sources/OfferPage.h"
#include "text/Text.h"
#include "web/CancelToken.h"

namespace tessavo {
namespace {

// Header lines end in CRLF so they can be joined into extraHeaders.
constexpr const char* kPageAccept =
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,"
    "*/*;q=0.8\r\n";
// The page loads its description address as a script.
constexpr const char* kScriptAccept = "Accept: */*\r\n";
constexpr const char* kLanguage = "Accept-Language: zh-CN,zh;q=0.9\r\n";

// "host[:port]" of an http(s) address, lower case; "" when it is none.
std::string hostOf(const std::string& url) {
  const std::string address = TrimSpaces(url);
  const size_t scheme = address.find("://");
  if (scheme == std::string::npos) return {};
  const std::string lower = asciiLower(address.substr(0, scheme));
  if (lower != "http" && lower != "https") return {};
  // The search starts after "://", so the scheme's own slashes are not taken for the path.
  const size_t end = address.find_first_of("/?#", scheme + 3);
  return asciiLower(
      address.substr(scheme + 3, end == std::string::npos ? std::string::npos : end - scheme - 3));
}

bool cancelled(CancelToken* cancel) { return cancel != nullptr && cancel->cancelled(); }

OfferFetchResult failed(std::string reason) {
  return {OfferFetchStatus::kFailed, std::move(reason)};
}

}  // namespace

PageOfferSource::PageOfferSource(const DeploySettings& deploy, PaceClock& clock,
                                 std::function<double()> jitter)
    : deploy_(deploy),
      transport_(TransportOptions::fromDeploy(deploy)),
      pacer_(deploy.pageInterval, clock, std::move(jitter)) {}

bool PageOfferSource::prepare(std::string& error) {
  // A blank setting means no cookies and is no error.
  if (TrimSpaces(deploy_.cookieFile).empty()) return true;
  return cookies_.load(deploy_.cookieFile, error);
}

std::string PageOfferSource::pageAddress(const std::string& offerDetailHost,
                                         const std::string& offerId, const std::string& rowUrl) {
  const std::string row = TrimSpaces(rowUrl);
  const std::string host = hostOf(row);
  if (!host.empty() && host == asciiLower(offerDetailHost)) {
    // A non-empty host proves "://" is present, so the +3 stays in range.
    const size_t path = row.find('/', row.find("://") + 3);
    if (path != std::string::npos) {
      std::string rest = row.substr(path);
      const size_t query = rest.find_first_of("?#");
      if (query != std::string::npos) rest.resize(query);
      if (rest == "/offer/" + offerId + ".html") return row;
    }
  }
  return "https://" + offerDetailHost + "/offer/" + offerId + ".html";
}

std::string PageOfferSource::pageAddress(const OfferFetchContext& context) const {
  return pageAddress(deploy_.offerDetailHost, context.offerId, context.rowUrl);
}

std::string PageOfferSource::pictureHeaders(const OfferFetchContext& context) const {
  return "Referer: " + pageAddress(context) + "\r\n";
}

bool PageOfferSource::get(InetRequest& request, CancelToken* cancel, std::string& body) {
  // The turn is per host, so pages and description addresses on different hosts are paced apart.
  // Network errors stay in request.error; false means only a cancel, before or during the request.
  if (!pacer_.wait(hostOf(request.url), cancel)) return false;
  request.userAgent =
      TrimSpaces(deploy_.userAgent).empty() ? DeploySettings::kDesktopUserAgent : deploy_.userAgent;
  request.cookieFile = cookies_.path();
  InetClient client(transport_, cancel);
  body = client.Fetch(request);
  return !cancelled(cancel);
}

OfferFetchResult PageOfferSource::fetch(const OfferFetchContext& context, XmlDocument& document) {
  const OfferFetchResult stopped{OfferFetchStatus::kStopped, ""};
  const OfferFetchResult verification{OfferFetchStatus::kVerification, kPageVerificationReason};
  CancelToken* cancel = context.cancel;
  if (cancelled(cancel)) return stopped;
  const std::string& id = context.offerId;
  const std::string address = pageAddress(context);

  InetRequest page;
  page.url = address;
  page.extraHeaders = std::string(kPageAccept) + kLanguage;
  std::string body;
  if (!get(page, cancel, body)) return stopped;
  if (!page.error.empty()) return failed("网络错误：" + page.error + "：" + id);
  // The reader judges the address after redirects when the client reports one.
  const std::string landed = page.finalUrl.empty() ? address : page.finalUrl;
  const OfferPageResult read = readOfferPage(body, landed);
  // Checked before the status code, so a verification page served with a non-2xx status still
  // counts and slows the pacer.
  if (read.kind == OfferPageKind::kVerification) {
    pacer_.verificationSeen();
    return verification;
  }
  if (page.status < 200 || page.status > 299) {
    return failed("页面返回 " + std::to_string(page.status) + "：" + id);
  }
  switch (read.kind) {
    case OfferPageKind::kOffer:
      break;
    case OfferPageKind::kRemoved:
      return failed("商品已下架：" + id);
    case OfferPageKind::kMissing:
      return failed("宝贝页面不存在：" + id);
    case OfferPageKind::kVerification:
      return verification;
    case OfferPageKind::kNotOffer:
      // An empty problem and "no offer data" both get the plain message; any other problem is
      // shown.
      if (read.problem.empty() || read.problem == "no offer data") {
        return failed("页面中没有宝贝数据：" + id);
      }
      return failed("页面中的宝贝数据无法读取（" + read.problem + "）：" + id);
  }

  OfferData offer = read.offer;
  // id and address come from the request side, replacing what the reader filled in.
  offer.offerId = id;
  offer.detailsUrl = address;
  if (!read.descriptionUrl.empty()) {
    // A false proceed ends the offer as stopped before the second paced request.
    if (context.proceed && !context.proceed()) return stopped;
    InetRequest description;
    description.url = read.descriptionUrl;
    description.extraHeaders =
        std::string(kScriptAccept) + kLanguage + "Referer: " + address + "\r\n";
    std::string answer;
    if (!get(description, cancel, answer)) return stopped;
    if (!description.error.empty()) return failed("描述获取失败：" + description.error + "：" + id);
    if (description.status < 200 || description.status > 299) {
      // A failed or unreadable description is first checked for a verification page, since the
      // description address can serve one too.
      if (readOfferPage(answer, description.finalUrl).kind == OfferPageKind::kVerification) {
        pacer_.verificationSeen();
        return verification;
      }
      return failed("描述地址返回 " + std::to_string(description.status) + "：" + id);
    }
    if (!readOfferDescription(answer, offer.details)) {
      if (readOfferPage(answer, description.finalUrl).kind == OfferPageKind::kVerification) {
        pacer_.verificationSeen();
        return verification;
      }
      return failed("描述无法读取：" + id);
    }
  }
  if (!document.Load(renderOfferAnswer(offer), true, true))
    return failed("宝贝数据无法载入：" + id);
  return {OfferFetchStatus::kLoaded, ""};
}

}  // namespace tessavo
