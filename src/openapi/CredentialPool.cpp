#include "openapi/CredentialPool.h"

#include <algorithm>
#include <utility>

#include "openapi/XmlDocument.h"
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
  if (!document.Load(documentBytes, true)) return pool;
  for (int child : rootChildren(document)) {
    std::string key;
    std::string secret;
    bool haveKey = false;
    bool haveSecret = false;
    // The first of a repeated attribute counts.
    for (const auto& [name, value] : document.attributes(child)) {
      if (name == "appkey" && !haveKey) {
        key = value;
        haveKey = true;
      } else if (name == "appsecret" && !haveSecret) {
        secret = value;
        haveSecret = true;
      }
    }
    pool.add({unrotateKey(key, rotation), unrotateSecret(secret, rotation)});
  }
  return pool;
}

CredentialPool loadCredentialPool(const std::string& makerServiceBase, int rotation,
                                  const std::string& proxy, LogSink* log,
                                  std::size_t maxBodyBytes) {
  WebRequest request;
  request.url = makerServiceBase + "/logo.xml";
  request.proxy = proxy;
  request.maxBodyBytes = maxBodyBytes;
  // A credential document kept on disk is named by a file:// base.
  request.allowFile = true;
  const std::string bytes = WebClient::Fetch(request, log);
  CredentialPool pool = buildCredentialPool(bytes, rotation);
  if (pool.empty() && log != nullptr) {
    log->appendLog(logTimeNow() + "  未能从 " + web::addressForLog(request.url) +
                   " 读取预定信息\r\n");
  }
  return pool;
}

CredentialPool loadCredentialPool(const DeploySettings& settings, LogSink* log) {
  return loadCredentialPool(settings.makerServiceBase, settings.rotation, settings.proxy, log,
                            settings.maxBodyBytes);
}

}  // namespace tessavo
