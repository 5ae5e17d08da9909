#pragma once
// The offer source of today's Open Platform: one JSON product call per offer, signed with the
// user's own pairs and their access tokens, its productInfo rendered as the offer.get answer the
// run reads (so the package rows are those of the XML path).
//
//   std::vector<ApiCredential> pairs;              // loadUserCredentials(homeDir, pairs, error)
//   OpenPlatformSource source(readOpenApiSetting(homeDir, deploy), pairs, deploy, homeDir);
//
// Only pairs with a usable authorization take part; a pair the gateway refuses for this interface
// (gw.APIACLDecline) or whose secret it rejects is left out for the rest of the run. A refreshed
// token is stored with its pair in options/credentials.xml.
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "openapi/CredentialPool.h"
#include "settings/DeploySettings.h"
#include "sources/OfferSource.h"
#include "sources/OpenPlatform.h"
#include "sources/PlatformAuthorization.h"

namespace tessavo {

struct OpenPlatformOptions {
  // After gw.QosAppFrequencyLimit the call waits this long, twice as long after the next one,
  // and so on, at most `frequencyRetries` times for one offer.
  int frequencyPauseMs = 2000;
  int frequencyRetries = 5;
};

class OpenPlatformSource : public OfferSource {
 public:
  // `api` must be one of the JSON interfaces (not offer.get). `homeDir` "" keeps refreshed tokens
  // in memory only.
  OpenPlatformSource(OpenApi api, std::vector<ApiCredential> pairs, DeploySettings deploy,
                     std::string homeDir, PlatformClock clock = systemClockMs,
                     OpenPlatformOptions options = {});

  OfferFetchResult fetch(const OfferFetchContext& context, XmlDocument& document) override;

  // Pairs that may sign calls right now (authorized, not refused during this run).
  std::size_t usablePairs() const;
  PlatformTokens& tokens() { return tokens_; }

 private:
  long choosePair(int* rotation);
  void leaveOut(std::size_t index, const std::string& reason);
  bool pause(const OfferFetchContext& context, int milliseconds);

  OpenApi api_;
  DeploySettings deploy_;
  PlatformClock clock_;
  OpenPlatformOptions options_;
  PlatformTokens tokens_;
  mutable std::mutex mutex_;
  std::vector<std::string> leftOut_;  // per pair: why it takes no part any more, "" while it does
  std::string lastLeftOut_;
  std::set<std::string> followed_;  // offers the run asked alibaba.product.follow for
};

// The source for a run: the user's stored pairs with the interface of the setting. Null with a
// message when the pairs cannot be read or the setting names offer.get.
std::unique_ptr<OpenPlatformSource> makeOpenPlatformSource(const DeploySettings& deploy,
                                                           const std::string& homeDir,
                                                           std::string& error);

}  // namespace tessavo
