/*
 * Keeps the user's own app key pairs in an XML file under the home folder, and sends one signed
 * request to check a pair against the gateway. Pairs are checked by validateCredential, turned
 * into one self-closing element each by userCredentialDocument, and read back through
 * buildCredentialPool with rotation 0. updateUserCredentials runs the full edit cycle in order: it
 * creates the folder, takes the file lock, loads, lets the caller change the list, and saves
 * atomically. loadStartupCredentialPool reads this file only when the deployment names no maker
 * service.
 */
#include "openapi/UserCredentials.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "openapi/OfferRequest.h"
#include "openapi/XmlDocument.h"
#include "text/FileIO.h"
#include "web/InetClient.h"
#include "web/Transport.h"

namespace tessavo {
namespace {

// validateCredential caps both the key and the secret at this length, which matches the 1-to-128
// range its messages state.
constexpr size_t kMaxPartLength = 128;
// A document of keys is small; a larger file is certainly not one we wrote.
constexpr size_t kMaxDocumentBytes = 1024 * 1024;

// Only bytes 0x21 to 0x7E pass, so spaces, control bytes and every byte of a multi-byte UTF-8
// character fail, whether char is signed or not. An empty text passes, so callers check for
// emptiness separately.
bool printableWithoutSpace(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// All five XML special characters become entities, so a quote inside a key or token cannot end the
// attribute early. For example, a"b is written as a&quot;b.
std::string escapeAttribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A file:// address for a local path; every byte but letters, digits and "/-._~" is
// percent-encoded so that spaces or "#" in the folder name cannot change the address.
std::string fileAddress(const std::string& path) {
  // When the absolute path cannot be formed, the path is encoded as it was given.
  std::error_code ec;
  std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
  if (ec) absolute = path;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // Each byte is read as unsigned so that c >> 4 and c & 0x0F both index the table within 0..15.
  // For example, a space (0x20) becomes %20 and "#" (0x23) becomes %23.
  for (unsigned char c : absolute) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

// A text of whitespace only counts as blank, and so does an empty one.
bool blank(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

}  // namespace

std::string userCredentialsPath(const std::string& homeDir) {
  return homeDir + "/options/credentials.xml";
}

std::string userCredentialsAddress(const std::string& homeDir) {
  return fileAddress(userCredentialsPath(homeDir));
}

// The key is checked first, so the error always names the first part that fails. The secret's
// message quotes the key only after the key has passed its own check.
bool validateCredential(const ApiCredential& credential, std::string& error) {
  if (credential.appKey.empty() || credential.appKey.size() > kMaxPartLength ||
      !printableWithoutSpace(credential.appKey)) {
    error = "an app key is 1 to 128 printable ASCII characters without spaces";
    return false;
  }
  if (credential.appSecret.empty() || credential.appSecret.size() > kMaxPartLength ||
      !printableWithoutSpace(credential.appSecret)) {
    error = "the app secret of " + credential.appKey +
            " must be 1 to 128 printable ASCII characters without spaces";
    return false;
  }
  return true;
}

std::string userCredentialDocument(const std::vector<ApiCredential>& pairs) {
  // The file uses CRLF line ends. The key and the secret are always written, and every other
  // attribute is written only when it holds a value.
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<credentials>\r\n";
  for (const ApiCredential& c : pairs) {
    out += "  <key appkey=\"" + escapeAttribute(c.appKey) + "\" appsecret=\"" +
           escapeAttribute(c.appSecret) + "\"";
    auto attribute = [&out](const char* name, const std::string& value) {
      if (value.empty()) return;
      out += " ";
      out += name;
      out += "=\"" + escapeAttribute(value) + "\"";
    };
    // A time of 0 or less means unknown and is left out rather than written as 0.
    auto time = [&](const char* name, long long ms) {
      if (ms > 0) attribute(name, std::to_string(ms));
    };
    const PlatformGrant& g = c.grant;
    attribute("redirecturi", c.redirectUri);
    attribute("accesstoken", g.accessToken);
    time("accessexpires", g.accessTokenExpiresMs);
    attribute("refreshtoken", g.refreshToken);
    time("refreshexpires", g.refreshTokenExpiresMs);
    attribute("memberid", g.memberId);
    attribute("aliid", g.aliId);
    attribute("resourceowner", g.resourceOwner);
    if (g.needsReauthorization) attribute("reauthorize", "1");
    out += "/>\r\n";
  }
  out += "</credentials>\r\n";
  return out;
}

bool loadUserCredentials(const std::string& homeDir, std::vector<ApiCredential>& pairs,
                         std::string& error) {
  pairs.clear();
  const std::string path = userCredentialsPath(homeDir);
  std::error_code ec;
  // A missing file is no error. If existence could not be determined (ec set), the read below is
  // still attempted and reports the failure.
  if (!std::filesystem::exists(path, ec) && !ec) return true;
  std::string bytes;
  switch (readFileBytesAtMost(path, kMaxDocumentBytes, bytes, error)) {
    case ReadStatus::kRead:
      break;
    case ReadStatus::kTooLarge:
      error = path + " is too large for a credential document";
      return false;
    case ReadStatus::kFailed:
      error = path + ": " + error;
      return false;
  }
  if (blank(bytes)) return true;  // a file just created under the lock
  XmlDocument document;
  // Parsing with the full parser first tells a damaged file, which is refused, apart from one that
  // merely holds no usable pair. buildCredentialPool alone would give an empty pool for both.
  if (!document.Load(bytes, true) || document.root() == 0) {
    error = path + " is not a credential document; mend or remove it by hand";
    return false;
  }
  // Rotation 0 takes the stored values as written. Pool indices start at 1, so the loop runs from
  // 1 to size().
  const CredentialPool pool = buildCredentialPool(bytes, 0);
  for (size_t i = 1; i <= pool.size(); ++i) pairs.push_back(pool.at(i));
  return true;
}

bool saveUserCredentials(const std::string& homeDir, const std::vector<ApiCredential>& pairs,
                         std::string& error) {
  // The options folder must exist before the atomic write. Mode 0600 leaves the file readable by
  // its owner only.
  if (!makeDirectories(homeDir + "/options", error)) return false;
  return writeFileAtomic(userCredentialsPath(homeDir), userCredentialDocument(pairs), error, 0600);
}

// Matching is by exact app key. Only the existing entry's secret is replaced, so its redirect
// address and grant stay as they were.
bool putCredential(std::vector<ApiCredential>& pairs, ApiCredential credential) {
  for (ApiCredential& existing : pairs) {
    if (existing.appKey == credential.appKey) {
      existing.appSecret = std::move(credential.appSecret);
      return true;
    }
  }
  pairs.push_back(std::move(credential));
  return false;
}

// When several pairs share this key, only the first one is removed.
bool removeCredential(std::vector<ApiCredential>& pairs, std::string_view appKey) {
  const auto it = std::find_if(pairs.begin(), pairs.end(),
                               [&](const ApiCredential& c) { return c.appKey == appKey; });
  if (it == pairs.end()) return false;
  pairs.erase(it);
  return true;
}

bool updateUserCredentials(
    const std::string& homeDir,
    const std::function<bool(std::vector<ApiCredential>&, std::string&)>& change,
    std::string& error) {
  // The folder is created before the lock is taken on the file's path. The lock is taken before
  // the load, so the pairs read and the pairs written come from the same state of the file.
  if (!makeDirectories(homeDir + "/options", error)) return false;
  FileLock lock;
  if (!lock.lock(userCredentialsPath(homeDir), true, error)) return false;
  std::vector<ApiCredential> pairs;
  if (!loadUserCredentials(homeDir, pairs, error)) return false;
  // When change fails, nothing is saved and the error it set is returned unchanged.
  if (!change(pairs, error)) return false;
  return saveUserCredentials(homeDir, pairs, error);
}

KeyCheck checkCredential(const ApiCredential& credential, const std::string& offerId,
                         const DeploySettings& deploy, CancelToken* cancel) {
  // The result starts as kNoAnswer, so every return that sets no result reports no answer.
  KeyCheck check;
  const std::string url =
      BuildOfferUrl(offerId, credential.appKey, credential.appSecret, deploy.gatewayHost);
  const InetClient client(TransportOptions::fromDeploy(deploy), cancel);
  const std::string answer = client.Fetch(url);
  if (answer.empty()) {
    check.message = "no answer from the gateway " + deploy.gatewayHost;
    return check;
  }
  XmlDocument document;
  // When the parse fails, root() is 0 and GetValue returns an empty string, so the answer falls
  // through to the no-Open-API-answer branch.
  document.Load(answer, true, true);
  // "@1/msg" names the msg child of the root element, whatever the root is called. Its text, when
  // present, is taken as the gateway's refusal.
  const std::string message = document.GetValue("@1/msg");
  if (!message.empty()) {
    check.result = KeyCheckResult::kRefused;
    check.message = message;
  } else if (document.root() == 0) {
    check.message = "the gateway " + deploy.gatewayHost + " gave no Open API answer";
  } else {
    check.result = KeyCheckResult::kAccepted;
  }
  return check;
}

CredentialPool loadStartupCredentialPool(const DeploySettings& deploy, const std::string& homeDir,
                                         LogSink* log) {
  // A named maker service takes priority. Otherwise the user's file is read with rotation 0, no
  // proxy and the deployment's body limit.
  if (!deploy.makerServiceBase.empty()) return loadCredentialPool(deploy, log);
  return loadCredentialDocument(userCredentialsAddress(homeDir), 0, {}, log, deploy.maxBodyBytes);
}

}  // namespace tessavo
