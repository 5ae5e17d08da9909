#pragma once
// What the HTTP clients share: the calling thread's reused libcurl handles, a transfer loop that a
// CancelToken can wake, address checks and the Set-Cookie rule. Internal to src/web.
#include <curl/curl.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "web/CancelToken.h"

namespace tessavo::web {

// A libcurl easy + multi handle pair. The thread's own pair is lent out when it is free (so its
// connections are reused); a nested or fresh request gets a pair of its own that dies with it.
class TransferHandles {
 public:
  explicit TransferHandles(bool reuse);
  ~TransferHandles();
  TransferHandles(const TransferHandles&) = delete;
  TransferHandles& operator=(const TransferHandles&) = delete;

  bool ok() const { return easy_ != nullptr && multi_ != nullptr; }
  CURL* easy() const { return easy_; }
  CURLM* multi() const { return multi_; }

 private:
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  bool borrowed_ = false;
};

// Collects the body up to a cap and the header block of the final response.
struct TransferSink {
  std::string body;
  std::size_t maxBody = 0;
  bool overCap = false;
  std::string headers;  // status line and header lines of the last response seen
};

// Sets the options every request shares: no signals, HTTP/1.1, the sink callbacks, the protocols
// (http and https, plus file when `allowFile`), redirects (at most 5, never to file) and the proxy
// (blank: a direct connection, whatever the environment says). A `caFile` adds its certificate
// authorities to the system's for https; empty leaves the system's alone.
void setCommonOptions(CURL* easy, TransferSink& sink, bool allowFile, const std::string& proxy,
                      const std::string& caFile = {});

// Runs the transfer on the multi handle until it ends, the token is cancelled or libcurl's own
// time-out strikes. `waitHook` runs every few milliseconds while waiting. Returns libcurl's result
// (CURLE_ABORTED_BY_CALLBACK for a cancellation) and adds the connections it opened to the
// thread's count.
CURLcode runTransfer(const TransferHandles& handles, CancelToken* cancel,
                     const std::function<void()>* waitHook);

// The address with white space around it removed; false when what remains is empty or holds a
// space or any other control character (nothing is then sent).
bool cleanAddress(std::string_view raw, std::string& out);

// The text without the white space (space, tab, CR, LF, VT, FF) around it.
std::string_view trimWhiteSpace(std::string_view text);

// An InetClient address taken apart: the host starts after the first "http://" or "https://" (any
// case; the whole address when there is neither), ends at "/", "?" or "#", is lower-cased and loses
// its ":port"; the object is the rest, "/" when empty. Non-ASCII bytes of the object are sent as
// percent-encoded GBK. False for an empty or malformed host or port.
struct InetAddress {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case, without the port
  int port = 80;
  std::string object;  // "/..." with the query
  std::string url;     // what libcurl is given
};
bool parseInetAddress(std::string_view cleaned, InetAddress& out);

// The address as a log line may show it: a "user:password@" part is replaced by "***@".
std::string addressForLog(std::string_view address);

// Percent-encodes the bytes outside printable ASCII (and the space).
std::string percentEncodeUnsafe(std::string_view text);

// The Set-Cookie rule shared by both clients: for each line of `headerBlock` holding "Set-Cookie",
// when a value stands between the first "=" and the next ";" after it, append "; " (unless
// `cookies` is empty) and the trimmed name=value pair between "Set-Cookie:" and that ";".
void appendSetCookies(std::string_view headerBlock, std::string& cookies);

// The header lines of a CRLF block (empty lines dropped). False when a line holds a control
// character other than the separators.
bool splitHeaderLines(std::string_view block, std::vector<std::string>& lines);

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace tessavo::web
