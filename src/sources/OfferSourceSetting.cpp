/*
 * Decides whether a run reads offer pages or the Open API, and stores that choice under the
 * [SOURCE] key of options.ini. A stored "page" or "api" always wins. Only when the stored value
 * names neither does offerSourceSetting look at the deployment's credential service and then at
 * the user's key file. parseOfferSourceKind and offerSourceKindName are inverses, so a value
 * written by saveOfferSource reads back unchanged.
 */
#include "sources/OfferSourceSetting.h"

#include <sys/stat.h>

#include <vector>

#include "openapi/UserCredentials.h"
#include "settings/OptionsIni.h"
#include "settings/Settings.h"
#include "text/Text.h"

namespace tessavo {

// The comparison is on the trimmed, lower-cased text, so " API " counts as "api". Any other text,
// including "", leaves `kind` untouched and returns false.
bool parseOfferSourceKind(std::string_view text, OfferSourceKind& kind) {
  const std::string name = asciiLower(TrimSpaces(text));
  if (name == "page") {
    kind = OfferSourceKind::kPage;
    return true;
  }
  if (name == "api") {
    kind = OfferSourceKind::kApi;
    return true;
  }
  return false;
}

const char* offerSourceKindName(OfferSourceKind kind) {
  return kind == OfferSourceKind::kPage ? "page" : "api";
}

// The stored value is parsed again here, so this function can be called on its own without
// offerSourceSetting.
OfferSourceKind resolveOfferSource(std::string_view storedValue, bool credentialService,
                                   bool userHasKeys) {
  OfferSourceKind kind = OfferSourceKind::kPage;
  if (parseOfferSourceKind(storedValue, kind)) return kind;
  return credentialService || userHasKeys ? OfferSourceKind::kApi : OfferSourceKind::kPage;
}

std::string storedOfferSource(const std::string& homeDir) {
  return readIniKey(optionsIniPath(homeDir), kOfferSourceSection, kOfferSourceKey);
}

bool userHasStoredKeys(const std::string& homeDir) {
  // Looked at without reading when absent, so a fresh install logs nothing about the file.
  struct stat info {};
  // A missing file is reported as "no keys" before loadUserCredentials is ever called.
  if (::stat(userCredentialsPath(homeDir).c_str(), &info) != 0) return false;
  std::vector<ApiCredential> pairs;
  std::string error;
  // A file that exists but fails to load still counts as keys, so the run goes to the Open API,
  // where the error is reported.
  if (!loadUserCredentials(homeDir, pairs, error)) return true;
  return !pairs.empty();
}

OfferSourceKind offerSourceSetting(const std::string& homeDir, const DeploySettings& deploy) {
  const std::string stored = storedOfferSource(homeDir);
  OfferSourceKind kind = OfferSourceKind::kPage;
  if (parseOfferSourceKind(stored, kind)) return kind;
  // The key file is read only when the stored value does not decide.
  return resolveOfferSource(stored, !deploy.makerServiceBase.empty(),
                            deploy.makerServiceBase.empty() && userHasStoredKeys(homeDir));
}

bool saveOfferSource(const std::string& homeDir, OfferSourceKind kind, std::string& error) {
  return writeIniKey(optionsIniPath(homeDir), kOfferSourceSection, kOfferSourceKey,
                     offerSourceKindName(kind), error);
}

}  // namespace tessavo
