#include "web/DownloadBytes.h"

#include "text/Codepage.h"
#include "web/WebTransfer.h"

namespace tessavo {
namespace {

constexpr int kDownloadDefaultTimeoutSeconds = 90;

// Picture addresses come from answers and pages: white space around them is dropped, a space is
// percent-encoded, any other control character refuses the address. A non-ASCII character goes
// out as its percent-encoded GBK bytes, the form the picture hosts read (and the bytes an address
// held in GBK text would have carried).
bool downloadAddress(std::string_view raw, std::string& out) {
  const std::string_view text = web::trimWhiteSpace(raw);
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  out = web::percentEncodeUnsafe(percentEncodeNonAsciiGbk(text));
  return true;
}

}  // namespace

std::string DownloadBytes(const std::string& url, const TransportOptions& options,
                          CancelToken* cancel) {
  std::string address;
  if (!downloadAddress(url, address)) return {};
  web::TransferHandles handles(options.reuseConnection);
  if (!handles.ok()) return {};
  CURL* easy = handles.easy();
  web::TransferSink sink;
  sink.maxBody = options.maxBodyBytes;
  // Only http and https: a picture address in a description must never read a local file.
  web::setCommonOptions(easy, sink, false, options.proxy, options.caFile);
  curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  const int timeout =
      options.timeoutSeconds > 0 ? options.timeoutSeconds : kDownloadDefaultTimeoutSeconds;
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout) * 1000L);
  const CURLcode result = web::runTransfer(handles, cancel, nullptr);
  if (result != CURLE_OK || sink.overCap) return {};
  // An error page is not the picture: it counts as a failed download. Its body is read whole and
  // dropped here rather than by libcurl's fail-on-error, which would close the connection that
  // the next picture of the same host can use.
  long status = 0;
  if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return {};
  if (status < 200 || status > 299) return {};
  return std::move(sink.body);
}

}  // namespace tessavo
