#pragma once
// The Open API's offer.get as an offer source: each worker walks the credential pool on its own,
// one entry further for every new offer and every retry; an error answer is tried again with the
// following credentials, once round the pool at most.
#include <functional>
#include <string>

#include "sources/OfferSource.h"

namespace tessavo {

class CredentialPool;
struct ApiCredential;

// A GET of an address: the body, and why it is empty when the request failed ("" when unknown).
// A plain body converts, so a fetch that cannot tell why it failed stays a one-liner.
struct FetchAnswer {
  FetchAnswer() = default;
  FetchAnswer(std::string bytes) : body(std::move(bytes)) {}  // NOLINT: implicit on purpose
  std::string body;
  std::string error;
};

class ApiOfferSource : public OfferSource {
 public:
  using UrlFunction = std::function<std::string(const std::string& offerId, const ApiCredential&)>;
  using FetchFunction = std::function<FetchAnswer(const std::string& url, CancelToken& cancel)>;

  // The pool must outlive the source and hold at least one credential.
  ApiOfferSource(const CredentialPool& pool, UrlFunction offerUrl, FetchFunction fetch);

  // Leaves the last answer loaded, also after the last retry. kFailed when that answer is still
  // an error (the reason carries the gateway's message and code) or when no answer came at all.
  OfferFetchResult fetch(const OfferFetchContext& context, XmlDocument& document) override;

 private:
  const CredentialPool& pool_;
  UrlFunction offerUrl_;
  FetchFunction fetch_;
};

}  // namespace tessavo
