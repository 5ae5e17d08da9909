#pragma once
// Which source a run takes its offers from: the offer pages themselves or the Open API. Kept in
// options.ini ([SOURCE] offerSource = page | api). Without the key, a deployment with the maker's
// credential service, or a user who has stored Open API keys, keeps the Open API; everyone else
// copies from the pages, which need no keys.
#include <string>
#include <string_view>

#include "settings/DeploySettings.h"

namespace tessavo {

enum class OfferSourceKind { kApi, kPage };

inline constexpr const char* kOfferSourceSection = "SOURCE";
inline constexpr const char* kOfferSourceKey = "offerSource";

// "page" or "api" (ASCII case ignored, spaces around ignored); false for anything else.
bool parseOfferSourceKind(std::string_view text, OfferSourceKind& kind);
// "page" or "api".
const char* offerSourceKindName(OfferSourceKind kind);

// The source for a stored value: the value when it names one; otherwise the Open API when the
// deployment names a credential service or the user has stored keys, else the pages.
OfferSourceKind resolveOfferSource(std::string_view storedValue, bool credentialService,
                                   bool userHasKeys);

// The key as stored in <home>/options/options.ini ("" when missing or unreadable).
std::string storedOfferSource(const std::string& homeDir);

// True when <home>/options/credentials.xml holds at least one pair, or exists but does not read
// (keys the user meant to keep; the Open API path says what is wrong with them).
bool userHasStoredKeys(const std::string& homeDir);

// The source from the settings of this home and deployment.
OfferSourceKind offerSourceSetting(const std::string& homeDir, const DeploySettings& deploy);

// Writes the key, creating the folder, file and section when missing.
bool saveOfferSource(const std::string& homeDir, OfferSourceKind kind, std::string& error);

}  // namespace tessavo
