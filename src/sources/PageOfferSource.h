#pragma once
// The offer page as a source: no keys needed. Each offer's page is asked for as a desktop
// browser asks for it (its User-Agent and Accept headers, zh-CN, the user's cookies when the
// deployment names a cookie file), read with the offer-page reader, and its description fetched
// from the address the page names. What was read becomes an offer.get answer in the worker's
// document, so the run reads it as it reads the Open API's. Page requests are paced per host
// across all workers (PagePacer).
#include <functional>
#include <string>

#include "settings/DeploySettings.h"
#include "sources/BrowserCookies.h"
#include "sources/OfferSource.h"
#include "sources/PagePacer.h"
#include "web/InetClient.h"
#include "web/Transport.h"

namespace tessavo {

inline constexpr const char* kPageVerificationReason = kVerificationGuidance;

class PageOfferSource : public OfferSource {
 public:
  // One source serves a whole run: its pacing (and a doubled interval) holds for every worker.
  // `clock` and `jitter` are for tests.
  explicit PageOfferSource(const DeploySettings& deploy, PaceClock& clock = steadyPaceClock(),
                           std::function<double()> jitter = {});

  // Reads the deployment's cookie file, when one is set, for the requests of this source. False
  // with a message naming the file and the reason; the source then sends no cookies.
  bool prepare(std::string& error);
  int cookieCount() const { return cookies_.count(); }

  OfferFetchResult fetch(const OfferFetchContext& context, XmlDocument& document) override;

  // https:// + offerDetailHost + /offer/ + id + .html, or the row's address when it already is
  // this offer's address on that host.
  static std::string pageAddress(const std::string& offerDetailHost, const std::string& offerId,
                                 const std::string& rowUrl);
  std::string pageAddress(const OfferFetchContext& context) const;
  // The header lines a picture of the offer is asked for with: the Referer of its page.
  std::string pictureHeaders(const OfferFetchContext& context) const override;

  PagePacer& pacer() { return pacer_; }

 private:
  // One paced GET with the browser's headers and the cookies; the request's outputs say how it
  // went. False when the run was stopped while the request waited for its turn.
  bool get(InetRequest& request, CancelToken* cancel, std::string& body);

  DeploySettings deploy_;
  TransportOptions transport_;
  PagePacer pacer_;
  CookieJarFile cookies_;
};

}  // namespace tessavo
