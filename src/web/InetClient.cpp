/*
 * Fetch turns an InetRequest into one libcurl GET or POST, filling the request's output fields
 * afterwards. It first checks the method, the address, the cookie text and the extra header lines,
 * and sends nothing if any check fails. It then adds default Accept, Referer and Accept-Language
 * lines only where the caller's block lacks them, and builds the Cookie line from the caller's
 * text and a process-wide store. After that it sets up the shared transfer handles and runs the
 * transfer with the client's cancel token and wait hook. The cookie store is one mutex-guarded
 * object shared by every client and thread; storeCookies requests write it and later requests for
 * the same host read it.
 */
#include "web/InetClient.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "text/Codepage.h"
#include "text/Text.h"
#include "web/WebTransfer.h"

namespace tessavo {
namespace {

constexpr const char* kAcceptLine =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";

// The process cookie store: written only by requests with storeCookies, read by every request
// that keeps automatic cookie handling on. Host -> (name, data with attributes), in arrival order.
struct CookieStore {
  std::mutex mutex;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> byHost;

  // A name already held for the host keeps its place and only its data is replaced, so storing "a"
  // twice leaves one entry.
  void store(const std::string& host, const std::string& name, const std::string& data) {
    std::lock_guard<std::mutex> lock(mutex);
    auto& cookies = byHost[host];
    for (auto& entry : cookies) {
      if (entry.first == name) {
        entry.second = data;
        return;
      }
    }
    cookies.emplace_back(name, data);
  }

  // "name=value; name=value" for the host, attributes left out.
  std::string headerFor(const std::string& host) {
    std::lock_guard<std::mutex> lock(mutex);
    std::string out;
    auto it = byHost.find(host);
    if (it == byHost.end()) return out;
    for (const auto& [name, data] : it->second) {
      // Only the value goes out: "abc; path=/" becomes "abc", and data with no ';' is taken whole
      // because find gives npos.
      const std::string value = data.substr(0, data.find(';'));
      if (!out.empty()) out += "; ";
      out += name + "=" + value;
    }
    return out;
  }
};

// A function-local static is built once, on first use, even when threads race to it.
CookieStore& cookieStore() {
  static CookieStore store;
  return store;
}

bool hasControl(std::string_view text) {
  for (unsigned char c : text) {
    // Tab is allowed; CR, LF and other control bytes could start a header line of their own.
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  }
  return false;
}

void storeResponseCookies(std::string_view headerBlock, const std::string& host) {
  size_t pos = 0;
  while (pos < headerBlock.size()) {
    size_t eol = headerBlock.find("\r\n", pos);
    if (eol == std::string_view::npos) eol = headerBlock.size();
    const std::string_view line = headerBlock.substr(pos, eol - pos);
    pos = eol + 2;
    // The 12 skipped bytes are "Set-Cookie: ", so "Set-Cookie: sid=42; path=/" stores name "sid"
    // with data "42; path=/".
    if (line.find("Set-Cookie") == std::string_view::npos || line.size() <= 12) continue;
    // The header name, its colon and one space.
    const std::string_view cookie = line.substr(12);
    const size_t eq = cookie.find('=');
    // An entry with no '=' or an empty name is skipped.
    if (eq == std::string_view::npos || eq == 0) continue;
    cookieStore().store(host, std::string(cookie.substr(0, eq)),
                        std::string(cookie.substr(eq + 1)));
  }
}

}  // namespace

InetClient::InetClient(TransportOptions options, CancelToken* cancel)
    : options_(std::move(options)), cancel_(cancel) {}

std::string InetClient::Fetch(const std::string& url) const {
  InetRequest request;
  request.url = url;
  return Fetch(request);
}

std::string InetClient::Fetch(InetRequest& request) const {
  const std::string method = asciiLower(request.method);
  const bool post = method == "post";
  // An empty method counts as GET; the name is lowercased first, so "Post" is a POST.
  if (!post && !method.empty() && method != "get") return {};  // nothing is sent

  std::string address;
  web::InetAddress parts;
  // parts.host keys the cookie store; parts.url is the address actually requested.
  if (!web::cleanAddress(request.url, address) || !web::parseInetAddress(address, parts)) return {};
  // Header text from the caller must not be able to start a header line of its own.
  if (hasControl(request.cookies)) return {};
  std::vector<std::string> lines;
  if (!web::splitHeaderLines(request.extraHeaders, lines)) return {};

  const std::string& block = request.extraHeaders;
  // The search runs on the caller's raw block, so a header the caller gave replaces the default,
  // and the caller's lines stay first.
  if (findIgnoreCase(block, "Accept: ") == std::string::npos) lines.emplace_back(kAcceptLine);
  if (findIgnoreCase(block, "Referer: ") == std::string::npos) {
    // The site reads its addresses in GBK, here as in the request line.
    lines.push_back("Referer: " + percentEncodeNonAsciiGbk(address));
  }
  if (findIgnoreCase(block, "Accept-Language: ") == std::string::npos) {
    lines.emplace_back("Accept-Language: zh-cn");
  }
  // Caller cookies alone switch the store off unless storeCookies is set; with "a=1", a stored
  // "b=2" and storeCookies, the line is "a=1; b=2".
  const bool cookiesGiven = !TrimSpaces(request.cookies).empty();
  std::string cookieLine = cookiesGiven ? request.cookies : std::string();
  if (!cookiesGiven || request.storeCookies) {
    // Automatic cookie handling: what earlier storeCookies requests kept for this host.
    const std::string stored = cookieStore().headerFor(parts.host);
    if (!stored.empty()) cookieLine += (cookieLine.empty() ? "" : "; ") + stored;
  }
  if (!cookieLine.empty()) lines.push_back("Cookie: " + cookieLine);
  if (post) {
    if (!request.postData.empty()) {
      if (findIgnoreCase(block, "Content-Type: ") == std::string::npos) {
        lines.emplace_back("Content-Type: application/x-www-form-urlencoded");
      }
      lines.push_back("Content-Length: " + std::to_string(request.postData.size()));
    } else {
      // An empty "Content-Type:" line, like "Expect:" below, tells libcurl to leave that header
      // out.
      lines.emplace_back("Content-Type:");  // libcurl would add one of its own
    }
    lines.emplace_back("Expect:");
  }

  web::TransferHandles handles(options_.reuseConnection);
  if (!handles.ok()) return {};
  CURL* easy = handles.easy();
  web::TransferSink sink;
  sink.maxBody = options_.maxBodyBytes;
  // A blank request proxy falls back to the client's.
  const std::string proxy = !TrimSpaces(request.proxy).empty() ? request.proxy : options_.proxy;
  web::setCommonOptions(easy, sink, false, proxy, options_.caFile);

  std::unique_ptr<curl_slist, web::SlistDeleter> headerList;
  // curl_slist_append returns the list head; the head is released before reset so the same list is
  // never freed while it is still in use.
  for (const auto& line : lines) {
    curl_slist* next = curl_slist_append(headerList.get(), line.c_str());
    if (next == nullptr) return {};
    headerList.release();
    headerList.reset(next);
  }
  curl_easy_setopt(easy, CURLOPT_URL, parts.url.c_str());
  const std::string agent = TrimSpaces(request.userAgent);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.empty() ? kInetUserAgent : agent.c_str());
  // The handle is reused: a file of an earlier request must not go on being sent.
  if (!request.cookieFile.empty()) {
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, request.cookieFile.c_str());
  } else {
    // "ALL" erases the cookies the reused handle holds from earlier requests.
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList.get());
  if (post) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.postData.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.postData.data());
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  // The request's time-out comes first, then the client's, then 90 s.
  int timeout = request.timeoutSeconds > 0 ? request.timeoutSeconds : options_.timeoutSeconds;
  if (timeout <= 0) timeout = kInetDefaultTimeoutSeconds;
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout) * 1000L);
  const std::string user = TrimSpaces(request.userName);
  const std::string password = TrimSpaces(request.password);
  if (!user.empty()) {
    curl_easy_setopt(easy, CURLOPT_USERNAME, user.c_str());
    if (!password.empty()) curl_easy_setopt(easy, CURLOPT_PASSWORD, password.c_str());
    // CURLAUTH_ANY lets libcurl choose the log-on method the server offers.
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
  }

  // The outputs are reset before the run, so values from an earlier call on the same request never
  // remain.
  request.status = 0;
  request.finalUrl.clear();
  request.error.clear();
  request.proxyFailed = false;
  const CURLcode result = web::runTransfer(handles, cancel_, &waitHook_);
  // libcurl 7.88 keeps the cookie file's name in a list that the handle's next reset drops
  // without freeing; clearing it here frees it.
  if (!request.cookieFile.empty()) curl_easy_setopt(easy, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  request.status = status;
  char* effective = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
    request.finalUrl = effective;
  }
  if (result != CURLE_OK) {
    request.error = curl_easy_strerror(result);
    // A failed connect counts as a proxy failure only when a non-blank proxy was used.
    request.proxyFailed = result == CURLE_COULDNT_RESOLVE_PROXY ||
                          (result == CURLE_COULDNT_CONNECT && !proxy.empty() &&
                           !TrimSpaces(proxy).empty());
    return {};
  }
  // The cap is checked only after libcurl reports success, because the sink flags it without
  // failing the transfer.
  if (sink.overCap) {
    request.error = "body over " + std::to_string(options_.maxBodyBytes) + " bytes";
    return {};
  }

  if (request.wantRawHeaders) request.rawHeaders = sink.headers;
  if (request.wantNewCookies) {
    request.newCookies.clear();
    web::appendSetCookies(sink.headers, request.newCookies);
  }
  if (request.storeCookies) storeResponseCookies(sink.headers, parts.host);
  return std::move(sink.body);
}

// The store's own mutex is held, so no store() or headerFor() runs while the map is cleared.
void clearInetCookieStore() {
  std::lock_guard<std::mutex> lock(cookieStore().mutex);
  cookieStore().byHost.clear();
}

}  // namespace tessavo
