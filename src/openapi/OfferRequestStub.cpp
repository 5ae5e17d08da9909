// Temporary bodies so callers link while the address builder and the pool are being written.
#include "openapi/CredentialPool.h"
#include "openapi/OfferRequest.h"

namespace tessavo {
// Each of these bodies returns an empty value: the offer functions give an empty string and the
// pool loaders give a pool with no credential.
std::string offerSignatureBase(std::string_view, std::string_view) { return {}; }
std::string offerSignature(std::string_view, std::string_view, std::string_view) { return {}; }
std::string BuildOfferUrl(std::string_view, std::string_view, std::string_view, std::string_view) {
  return {};
}
// Index 1 maps to entries_[0]. Zero, or anything past size(), returns one shared static credential
// whose strings and grant are all empty, so callers always get a valid reference and no exception.
const ApiCredential& CredentialPool::at(std::size_t i) const {
  static const ApiCredential none;
  return i >= 1 && i <= entries_.size() ? entries_[i - 1] : none;
}
std::string unrotateKey(std::string_view, int) { return {}; }
std::string unrotateSecret(std::string_view, int) { return {}; }
CredentialPool buildCredentialPool(std::string_view, int) { return {}; }
CredentialPool loadCredentialPool(const DeploySettings&, LogSink*) { return {}; }
CredentialPool loadCredentialPool(const std::string&, int, const std::string&, LogSink*) {
  return {};
}
}  // namespace tessavo
