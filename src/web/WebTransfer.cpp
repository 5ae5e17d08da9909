/*
 * Provides the libcurl plumbing the HTTP clients share. TransferHandles lends a per-thread
 * easy+multi pair to one request at a time, callbacks fill a TransferSink, setCommonOptions
 * applies the shared options, and runTransfer drives the multi handle until the transfer ends or
 * is cancelled. The expected order is: TransferHandles, then setCommonOptions with a sink that
 * outlives the transfer, then request-specific options, then runTransfer. The remaining functions
 * are text helpers for cleaning addresses, hiding credentials in log lines, percent-encoding,
 * collecting Set-Cookie pairs, splitting header blocks and taking an InetClient address apart.
 */
#include "web/WebTransfer.h"

#include <cctype>

#include "text/Codepage.h"
#include "text/Text.h"
#include "web/Transport.h"

namespace tessavo::web {
namespace {

// busy marks the pair as lent, so a nested request on the same thread gets a fresh pair.
// connectionsOpened grows with every transfer on the thread, whether or not it used this pair.
struct ThreadHandles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  bool busy = false;
  long connectionsOpened = 0;

  // Also runs from the destructor of the thread_local when the thread ends. Nulling the pointers
  // lets the next TransferHandles create the pair again.
  void release() {
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (easy != nullptr) curl_easy_cleanup(easy);
    multi = nullptr;
    easy = nullptr;
  }
  ~ThreadHandles() { release(); }
};

thread_local ThreadHandles threadHandles;

// Example: with maxBody 10 and 8 bytes held, a 4-byte chunk gives 12 > 10, so the chunk is not
// kept and overCap is set. With maxBody 0, any non-empty body is dropped.
size_t writeBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<TransferSink*>(user);
  const size_t n = size * count;
  if (sink->body.size() + n > sink->maxBody) {
    // Returning less than given ends the transfer (CURLE_WRITE_ERROR): a runaway body is dropped
    // before it can exhaust memory.
    sink->overCap = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

// All header lines together are capped at kDefaultMaxBodyBytes. Lines past the cap are skipped,
// but n is still returned, so the transfer goes on.
size_t writeHeader(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<TransferSink*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  // A new status line starts the block of the next response (after a redirect or a 100).
  if (line.substr(0, 5) == "HTTP/") sink->headers.clear();
  // Every header callback line, including a status line, is stored only while the total stays
  // within the cap.
  if (sink->headers.size() + n <= kDefaultMaxBodyBytes) sink->headers.append(line);
  return n;
}

// Covers space, every control byte and DEL; cleanAddress refuses an address holding any of them.
bool isUnsafeByte(unsigned char c) { return c <= 0x20 || c == 0x7F; }

// libcurl's built-in certificate folder (Debian: /etc/ssl/certs), asked once.
const std::string& systemCaPath() {
  // Computed on the first call only; the initialisation of a function-local static runs once, even
  // across threads. It keeps /etc/ssl/certs when no probe handle can be made or libcurl reports no
  // built-in folder.
  static const std::string path = [] {
    std::string out = "/etc/ssl/certs";
    if (CURL* probe = curl_easy_init()) {
      char* builtIn = nullptr;
      if (curl_easy_getinfo(probe, CURLINFO_CAPATH, &builtIn) == CURLE_OK && builtIn != nullptr &&
          *builtIn != '\0') {
        out = builtIn;
      }
      curl_easy_cleanup(probe);
    }
    return out;
  }();
  return path;
}

}  // namespace

// The thread pair is lent only when reuse is asked for and the pair is not already lent.
// Otherwise, or when either thread handle cannot be created, a fresh pair is made, and ok()
// reports false if that creation also fails. A thread handle that failed stays null and is tried
// again next time.
TransferHandles::TransferHandles(bool reuse) {
  if (reuse && !threadHandles.busy) {
    if (threadHandles.easy == nullptr) threadHandles.easy = curl_easy_init();
    if (threadHandles.multi == nullptr) threadHandles.multi = curl_multi_init();
    if (threadHandles.easy != nullptr && threadHandles.multi != nullptr) {
      // A reset keeps the live connections (they belong to the multi handle) and drops every
      // option of the previous request.
      curl_easy_reset(threadHandles.easy);
      threadHandles.busy = true;
      borrowed_ = true;
      easy_ = threadHandles.easy;
      multi_ = threadHandles.multi;
      return;
    }
  }
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
}

// A borrowed pair is only marked free again, so its connections stay for the next request; a pair
// of its own is destroyed.
TransferHandles::~TransferHandles() {
  if (borrowed_) {
    threadHandles.busy = false;
    return;
  }
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
}

void setCommonOptions(CURL* easy, TransferSink& sink, bool allowFile, const std::string& proxy,
                      const std::string& caFile) {
  // Without NOSIGNAL, libcurl may use signals for its timeouts, which does not work with transfers
  // on several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &writeHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &sink);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, allowFile ? "http,https,file" : "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Lets libcurl refuse a body whose announced length already exceeds the cap. Bodies without a
  // length are still caught by writeBody.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.maxBody));
  const std::string trimmed = TrimSpaces(proxy);
  // An empty proxy text turns off the proxy variables of the environment as well.
  curl_easy_setopt(easy, CURLOPT_PROXY, trimmed.c_str());
  if (!caFile.empty()) {
    // CAINFO replaces the bundle file; the system's authorities stay trusted through the
    // hashed certificate folder, which OpenSSL searches beside the file.
    curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, systemCaPath().c_str());
  }
}

// Example: a token that already refuses attach yields CURLE_ABORTED_BY_CALLBACK before the easy
// handle is added, with nothing to detach.
CURLcode runTransfer(const TransferHandles& handles, CancelToken* cancel,
                     const std::function<void()>* waitHook) {
  CURL* easy = handles.easy();
  CURLM* multi = handles.multi();
  if (cancel != nullptr && !cancel->attach(multi)) return CURLE_ABORTED_BY_CALLBACK;
  CURLcode result = CURLE_OK;
  // If adding fails, the token is detached here, because the common cleanup below is skipped by
  // the early return.
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    if (cancel != nullptr) cancel->detach(multi);
    return CURLE_FAILED_INIT;
  }
  // An empty std::function counts as no hook. With a hook, each wait lasts at most 20 ms so the
  // hook runs often; without one, the wait is at most 1000 ms.
  const bool hook = waitHook != nullptr && *waitHook;
  bool finished = false;
  while (true) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    // running 0 means the transfer has ended; its own result is read from the message queue below.
    if (running == 0) {
      finished = true;
      break;
    }
    // Cancellation is checked before and after each wait, so a cancel during the wait is acted on
    // without another perform.
    if (cancel != nullptr && cancel->cancelled()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    // libcurl shortens the wait to its own next time-out; cancel() cuts it short at once.
    if (curl_multi_poll(multi, nullptr, 0, hook ? 20 : 1000, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (hook) (*waitHook)();
    if (cancel != nullptr && cancel->cancelled()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
  }
  if (finished) {
    // Starts as a failure, so a finished loop with no DONE message for this easy handle still
    // reports an error. The whole queue is drained.
    result = CURLE_FAILED_INIT;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
    }
  }
  long opened = 0;
  // NUM_CONNECTS counts the new connections made by this transfer, so a reused connection adds 0.
  // It is added after failures and cancellations too.
  if (curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK) {
    threadHandles.connectionsOpened += opened;
  }
  // Removing an unfinished transfer closes its connection, so nothing late arrives anywhere.
  curl_multi_remove_handle(multi, easy);
  if (cancel != nullptr) cancel->detach(multi);
  return result;
}

std::string_view trimWhiteSpace(std::string_view text) {
  auto isSpace = [](unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isSpace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && isSpace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

bool cleanAddress(std::string_view raw, std::string& out) {
  const std::string_view text = trimWhiteSpace(raw);
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (isUnsafeByte(c)) return false;
  }
  out.assign(text);
  return true;
}

std::string addressForLog(std::string_view address) {
  const size_t scheme = address.find("://");
  const size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const size_t end = address.find_first_of("/?#", start);
  const size_t at = address.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(address);
  std::string out(address.substr(0, start));
  out += "***";
  out += address.substr(at);
  return out;
}

// Example: "a b" gives "a%20b", and the byte 0xC3 gives "%C3". DEL and every byte above it are
// encoded too.
std::string percentEncodeUnsafe(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void appendSetCookies(std::string_view headerBlock, std::string& cookies) {
  size_t pos = 0;
  // Example: for "Set-Cookie: sid=ab; Path=/\r\nSet-Cookie: t=1\r\n", only "sid=ab" is appended.
  // The second line has no ";" after its "=", so it is skipped.
  while (pos < headerBlock.size()) {
    size_t eol = headerBlock.find("\r\n", pos);
    if (eol == std::string_view::npos) eol = headerBlock.size();
    const std::string_view line = headerBlock.substr(pos, eol - pos);
    // May step past the end on a last line without CRLF; the loop condition then ends the loop.
    pos = eol + 2;
    if (line.find("Set-Cookie") == std::string_view::npos) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const size_t semi = line.find(';', eq + 1);
    if (semi == std::string_view::npos || semi == eq + 1) continue;  // no value, or no ";"
    // The test above matches "Set-Cookie" anywhere, case-sensitively. The pair must start right
    // after "Set-Cookie:" with its colon.
    const size_t name = line.find("Set-Cookie:");
    if (name == std::string_view::npos) continue;
    const size_t pairStart = name + 11;
    const size_t pairEnd = line.find(';', pairStart);
    const std::string pair = TrimSpaces(line.substr(pairStart, pairEnd - pairStart));
    if (pair.empty()) continue;
    if (!cookies.empty()) cookies += "; ";
    cookies += pair;
  }
}

// Appends to lines without clearing it. When a bad line returns false, the earlier lines are
// already appended.
bool splitHeaderLines(std::string_view block, std::vector<std::string>& lines) {
  size_t pos = 0;
  while (pos < block.size()) {
    size_t eol = block.find("\r\n", pos);
    if (eol == std::string_view::npos) eol = block.size();
    const std::string_view line = block.substr(pos, eol - pos);
    pos = eol + 2;
    if (line.empty()) continue;
    for (unsigned char c : line) {
      if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    lines.emplace_back(line);
  }
  return true;
}

}  // namespace tessavo::web

namespace tessavo {

// Does nothing while the pair is lent, so a transfer in progress keeps its handles. A later
// TransferHandles creates the pair again.
void releaseThreadTransfers() {
  if (!web::threadHandles.busy) web::threadHandles.release();
}

// Counts only the calling thread, and releaseThreadTransfers does not reset it.
long threadConnectionsOpened() { return web::threadHandles.connectionsOpened; }

}  // namespace tessavo

namespace tessavo::web {

bool parseInetAddress(std::string_view cleaned, InetAddress& out) {
  const std::string lower = asciiLower(cleaned);
  const size_t plain = lower.find("http://");
  const size_t secure = lower.find("https://");
  std::string_view rest = cleaned;
  out.scheme = "http";
  if (secure != std::string::npos && (plain == std::string::npos || secure < plain)) {
    out.scheme = "https";
    rest = cleaned.substr(secure + 8);
  } else if (plain != std::string::npos) {
    rest = cleaned.substr(plain + 7);
  }
  const size_t hostEnd = rest.find_first_of("/?#");
  std::string hostText = asciiLower(rest.substr(0, hostEnd));
  std::string object =
      hostEnd == std::string_view::npos ? std::string() : std::string(rest.substr(hostEnd));
  // An object that starts with "?" or "#" gets a leading "/", so "?a=1" becomes "/?a=1".
  if (object.empty() || object[0] != '/') object.insert(0, "/");

  const int defaultPort = out.scheme == "https" ? 443 : 80;
  std::string portText;
  // Bracketed IPv6 host: only hex digits, ":" and "." may stand inside the brackets, and anything
  // after "]" must be ":port".
  if (!hostText.empty() && hostText[0] == '[') {
    const size_t close = hostText.find(']');
    if (close == std::string::npos) return false;
    std::string after = hostText.substr(close + 1);
    hostText.resize(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      portText = after.substr(1);
    }
    for (size_t i = 1; i < close; ++i) {
      const char c = hostText[i];
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
    }
  } else {
    const size_t colon = hostText.find(':');
    if (colon != std::string::npos) {
      portText = hostText.substr(colon + 1);
      hostText.resize(colon);
    }
    for (char c : hostText) {
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_')) {
        return false;
      }
    }
  }
  if (hostText.empty() || hostText == "[]") return false;
  int port = defaultPort;
  if (!portText.empty()) {
    // Allows at most five digits, then the range 1–65535, so "0" and "99999" fail. An empty port
    // after ":" keeps the default.
    if (portText.size() > 5) return false;
    port = 0;
    for (char c : portText) {
      if (c < '0' || c > '9') return false;
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return false;
  }
  out.host = hostText;
  out.port = port;
  out.object = percentEncodeNonAsciiGbk(object);
  out.url = out.scheme + "://" + out.host;
  if (port != defaultPort) out.url += ":" + std::to_string(port);
  out.url += out.object;
  return true;
}

}  // namespace tessavo::web
