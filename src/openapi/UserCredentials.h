#pragma once
// The user's own Open API keys, kept in <home>/options/credentials.xml: a credential document
// that stores each pair as it is (rotation 0), written atomically and readable by the owner only.
// Used when the deployment names no credential service. No function here puts a secret into a
// message or a log line.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "openapi/CredentialPool.h"
#include "settings/DeploySettings.h"
#include "text/LogSink.h"
#include "web/CancelToken.h"

namespace tessavo {

// <home>/options/credentials.xml, and the same as a file:// address.
std::string userCredentialsPath(const std::string& homeDir);
std::string userCredentialsAddress(const std::string& homeDir);

// A pair fit to store and send: both parts 1 to 128 printable ASCII characters without spaces.
// False with a message that names the app key, never the secret.
bool validateCredential(const ApiCredential& credential, std::string& error);

// The document for these pairs, in their order.
std::string userCredentialDocument(const std::vector<ApiCredential>& pairs);

// Reads the stored pairs. A missing or empty file gives none. A file that is not a credential
// document is an error, so that nothing overwrites keys a user may still recover by hand.
bool loadUserCredentials(const std::string& homeDir, std::vector<ApiCredential>& pairs,
                         std::string& error);

// Writes the pairs (creating the options folder) atomically with mode 0600.
bool saveUserCredentials(const std::string& homeDir, const std::vector<ApiCredential>& pairs,
                         std::string& error);

// Adds the pair at the end, or gives the pair with the same app key the new secret (an edit
// keeps its place). True when a pair was replaced.
bool putCredential(std::vector<ApiCredential>& pairs, ApiCredential credential);
// Removes the pair with this app key; false when there is none.
bool removeCredential(std::vector<ApiCredential>& pairs, std::string_view appKey);

// Reads, changes and saves the file under a lock, so two editors cannot lose each other's pairs.
// `change` returns false to leave the file alone (with `error` set).
bool updateUserCredentials(
    const std::string& homeDir,
    const std::function<bool(std::vector<ApiCredential>&, std::string&)>& change,
    std::string& error);

enum class KeyCheckResult {
  kAccepted,  // the gateway answered the signed offer.get with an offer
  kRefused,   // the gateway answered with an error message
  kNoAnswer,  // no answer, or one that is no Open API answer
};

struct KeyCheck {
  KeyCheckResult result = KeyCheckResult::kNoAnswer;
  std::string message;  // the gateway's error message, or why there was no answer
};

// One signed offer.get for `offerId` with this pair, through the deployment's gateway, proxy and
// time-out.
KeyCheck checkCredential(const ApiCredential& credential, const std::string& offerId,
                         const DeploySettings& deploy, CancelToken* cancel = nullptr);

// The pool for a run: the maker's credential service when the deployment names one, otherwise
// the user's credentials.xml, read through its file:// address.
CredentialPool loadStartupCredentialPool(const DeploySettings& deploy, const std::string& homeDir,
                                         LogSink* log = nullptr);

}  // namespace tessavo
