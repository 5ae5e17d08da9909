#include "openapi/CredentialPool.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "openapi/XmlDocument.h"
#include "text/Codepage.h"
#include "text/Text.h"
#include "web/WebClient.h"
#include "web/WebTransfer.h"

namespace tessavo {
namespace {

std::string_view lastChars(std::string_view text, long long n) {
  const long long count = std::clamp<long long>(n, 0, static_cast<long long>(text.size()));
  return text.substr(text.size() - static_cast<size_t>(count));
}

std::string_view firstChars(std::string_view text, long long n) {
  const long long count = std::clamp<long long>(n, 0, static_cast<long long>(text.size()));
  return text.substr(0, static_cast<size_t>(count));
}

// Indices of the root's children, in document order. The reader numbers elements in the order
// they complete (every subtree is a contiguous run that ends with its own element), so replaying
// that order with a stack of finished subtrees hands each element its children.
std::vector<int> rootChildren(const XmlDocument& document) {
  const int root = document.root();
  if (root == 0) return {};
  struct Subtree {
    int index;
    int size;
  };
  std::vector<Subtree> finished;
  for (int k = 1; k <= root; ++k) {
    const int children = document.GetChildCount("@#" + std::to_string(k));
    if (children > static_cast<int>(finished.size())) return {};  // not the order we expect
    const size_t first = finished.size() - static_cast<size_t>(children);
    if (k == root) {
      std::vector<int> out;
      for (size_t i = first; i < finished.size(); ++i) out.push_back(finished[i].index);
      return out;
    }
    int size = 1;
    for (size_t i = first; i < finished.size(); ++i) size += finished[i].size;
    finished.resize(first);
    finished.push_back({k, size});
  }
  return {};
}

// The document is XML: tabs and line breaks separate attributes just as spaces do, and a value
// may be single-quoted or hold entity references. The reader splits start tags at spaces only and
// takes values as written, so the document's white space becomes spaces before loading and each
// value is read back here.
std::string spacedMarkup(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

// An attribute value as XML gives it: without enclosing single quotes (the reader has already
// dropped the double quotes), the predefined and numeric character references decoded. A
// reference that is none of these stays as written.
std::string attributeValue(std::string_view raw) {
  if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'')
    raw = raw.substr(1, raw.size() - 2);
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  std::string out;
  out.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    const size_t semi = raw[i] == '&' ? raw.find(';', i + 1) : std::string_view::npos;
    if (semi == std::string_view::npos || semi - i > 10) {
      out += raw[i++];
      continue;
    }
    const std::string_view name = raw.substr(i + 1, semi - i - 1);
    bool decoded = false;
    for (const auto& [entity, c] : kNamed) {
      if (name == entity) {
        out += c;
        decoded = true;
        break;
      }
    }
    if (!decoded && name.size() >= 2 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      unsigned long cp = 0;
      bool valid = !digits.empty();
      for (char d : digits) {
        int v = -1;
        if (d >= '0' && d <= '9') v = d - '0';
        if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
        if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
        if (v < 0) valid = false;
        if (!valid) break;
        cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(v);
      }
      if (valid && cp != 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        appendUtf8(out, static_cast<char32_t>(cp));
        decoded = true;
      }
    }
    if (decoded) {
      i = semi + 1;
    } else {
      out += raw[i++];
    }
  }
  return out;
}

long long millisecondsValue(const std::string& text) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return std::stoll(text);
}

// The attributes the user's credentials.xml keeps beside a pair; unknown ones are ignored.
void readAuthorizationAttribute(ApiCredential& c, std::string_view name, std::string value) {
  PlatformGrant& g = c.grant;
  if (name == "redirecturi")
    c.redirectUri = std::move(value);
  else if (name == "accesstoken")
    g.accessToken = std::move(value);
  else if (name == "accessexpires")
    g.accessTokenExpiresMs = millisecondsValue(value);
  else if (name == "refreshtoken")
    g.refreshToken = std::move(value);
  else if (name == "refreshexpires")
    g.refreshTokenExpiresMs = millisecondsValue(value);
  else if (name == "memberid")
    g.memberId = std::move(value);
  else if (name == "aliid")
    g.aliId = std::move(value);
  else if (name == "resourceowner")
    g.resourceOwner = std::move(value);
  else if (name == "reauthorize")
    g.needsReauthorization = value == "1";
}

}  // namespace

const ApiCredential& CredentialPool::at(std::size_t i) const {
  static const ApiCredential none;
  return i >= 1 && i <= entries_.size() ? entries_[i - 1] : none;
}

std::string unrotateKey(std::string_view stored, int r) {
  std::string out(lastChars(stored, 8LL - r));
  out += firstChars(stored, r - 1LL);
  return out;
}

std::string unrotateSecret(std::string_view stored, int r) {
  std::string out(lastChars(stored, 10LL - r));
  out += firstChars(stored, r);
  return out;
}

CredentialPool buildCredentialPool(std::string_view documentBytes, int rotation) {
  CredentialPool pool;
  XmlDocument document;
  if (!document.Load(spacedMarkup(documentBytes), true)) return pool;
  for (int child : rootChildren(document)) {
    std::string key;
    std::string secret;
    bool haveKey = false;
    bool haveSecret = false;
    ApiCredential stored;
    // The first of a repeated attribute counts.
    for (const auto& [name, value] : document.attributes(child)) {
      if (name == "appkey" && !haveKey) {
        key = attributeValue(value);
        haveKey = true;
      } else if (name == "appsecret" && !haveSecret) {
        secret = attributeValue(value);
        haveSecret = true;
      } else if (rotation == 0) {
        readAuthorizationAttribute(stored, name, attributeValue(value));
      }
    }
    if (key.empty() || secret.empty()) continue;
    // Rotation 0 is a document that stores the values as they are (the user's own keys), whatever
    // their length, with the user's authorization of each app beside them.
    if (rotation == 0) {
      stored.appKey = std::move(key);
      stored.appSecret = std::move(secret);
      pool.add(std::move(stored));
    } else {
      pool.add({unrotateKey(key, rotation), unrotateSecret(secret, rotation)});
    }
  }
  return pool;
}

CredentialPool loadCredentialPool(const std::string& makerServiceBase, int rotation,
                                  const std::string& proxy, LogSink* log, std::size_t maxBodyBytes,
                                  const std::string& caFile, int timeoutSeconds) {
  return loadCredentialDocument(makerServiceBase + "/logo.xml", rotation, proxy, log, maxBodyBytes,
                                caFile, timeoutSeconds);
}

CredentialPool loadCredentialDocument(const std::string& address, int rotation,
                                      const std::string& proxy, LogSink* log,
                                      std::size_t maxBodyBytes, const std::string& caFile,
                                      int timeoutSeconds) {
  WebRequest request;
  request.url = address;
  request.proxy = proxy;
  request.maxBodyBytes = maxBodyBytes;
  request.caFile = caFile;
  request.timeoutSeconds = timeoutSeconds;
  // A credential document kept on disk is named by a file:// base.
  request.allowFile = true;
  const std::string bytes = WebClient::Fetch(request, log);
  // A file:// read has no status; an HTTP answer counts only with a 2xx one.
  const long status = request.responseStatus;
  const bool document = status == 0 || (status >= 200 && status <= 299);
  CredentialPool pool = document ? buildCredentialPool(bytes, rotation) : CredentialPool();
  if (pool.empty() && log != nullptr) {
    log->appendLog(logTimeNow() + "  未能从 " + web::addressForLog(request.url) +
                   " 读取预定信息\r\n");
  }
  return pool;
}

CredentialPool loadCredentialPool(const DeploySettings& settings, LogSink* log) {
  return loadCredentialPool(settings.makerServiceBase, settings.rotation, settings.proxy, log,
                            settings.maxBodyBytes, settings.caFile, settings.timeoutSeconds);
}

}  // namespace tessavo
