#include "web/DownloadBytes.h"

#include <memory>
#include <vector>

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

// 404 and 410: the file does not exist and never will. A 5xx is the host's passing trouble; any
// other status is a refusal that another try would meet again.
DownloadOutcome failureOfStatus(long status) {
  if (status == 404 || status == 410) return DownloadOutcome::kGone;
  if (status >= 500) return DownloadOutcome::kPassing;
  return DownloadOutcome::kRefused;
}

DownloadOutcome failureOf(CURLcode result, long status, bool overCap) {
  if (overCap) return DownloadOutcome::kRefused;
  switch (result) {
    case CURLE_ABORTED_BY_CALLBACK:
      return DownloadOutcome::kCancelled;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_FILESIZE_EXCEEDED:
      return DownloadOutcome::kRefused;
    case CURLE_HTTP_RETURNED_ERROR:
      return failureOfStatus(status);
    default:
      // Connection refused or reset, time-out, a body cut short, a name that did not resolve.
      return DownloadOutcome::kPassing;
  }
}

}  // namespace

std::string downloadRequestAddress(const std::string& url) {
  std::string address;
  if (!downloadAddress(url, address)) return {};
  return address;
}

DownloadResult DownloadPicture(const std::string& url, const TransportOptions& options,
                               CancelToken* cancel, const std::string& headers) {
  DownloadResult out;
  std::string address;
  if (!downloadAddress(url, address)) return out;
  web::TransferHandles handles(options.reuseConnection);
  if (!handles.ok()) {
    out.outcome = DownloadOutcome::kPassing;
    return out;
  }
  CURL* easy = handles.easy();
  web::TransferSink sink;
  sink.maxBody = options.maxBodyBytes;
  // Only http and https: a picture address in a description must never read a local file.
  web::setCommonOptions(easy, sink, false, options.proxy, options.caFile);
  curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  // Header text from a page must not be able to start a header line of its own: a block with a
  // control character in a line is left out whole, and the picture asked for without it.
  std::unique_ptr<curl_slist, web::SlistDeleter> headerList;
  std::vector<std::string> lines;
  if (!headers.empty() && web::splitHeaderLines(headers, lines)) {
    for (const std::string& line : lines) {
      curl_slist* next = curl_slist_append(headerList.get(), line.c_str());
      if (next == nullptr) {
        out.outcome = DownloadOutcome::kPassing;
        return out;
      }
      headerList.release();
      headerList.reset(next);
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList.get());
  }
  const int timeout =
      options.timeoutSeconds > 0 ? options.timeoutSeconds : kDownloadDefaultTimeoutSeconds;
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout) * 1000L);
  const CURLcode result = web::runTransfer(handles, cancel, nullptr);
  if (result != CURLE_OK || sink.overCap) {
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &out.status);
    out.outcome = failureOf(result, out.status, sink.overCap);
    return out;
  }
  // An error page is not the picture: it counts as a failed download. Its body is read whole and
  // dropped here rather than by libcurl's fail-on-error, which would close the connection that
  // the next picture of the same host can use.
  if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &out.status) != CURLE_OK) {
    out.outcome = DownloadOutcome::kPassing;
    return out;
  }
  if (out.status < 200 || out.status > 299) {
    out.outcome = failureOfStatus(out.status);
    return out;
  }
  // A picture of no bytes is a transfer that went wrong somewhere on the way.
  if (sink.body.empty()) {
    out.outcome = DownloadOutcome::kPassing;
    return out;
  }
  out.outcome = DownloadOutcome::kOk;
  out.body = std::move(sink.body);
  return out;
}

std::string DownloadBytes(const std::string& url, const TransportOptions& options,
                          CancelToken* cancel) {
  return DownloadPicture(url, options, cancel).body;
}

}  // namespace tessavo
