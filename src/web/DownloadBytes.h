#pragma once
// A plain download: one GET, no headers, cookies or retries of its own. Safe from many threads.
#include <string>

#include "web/CancelToken.h"
#include "web/Transport.h"

namespace tessavo {

// How a download ended. A passing failure may go away on another try; a gone or refused picture
// never comes.
enum class DownloadOutcome {
  kOk,       // a 2xx body with at least one byte
  kGone,     // the host says the file does not exist (404, 410)
  kRefused,  // never sent, or refused for good: a bad address, another 4xx, a body over the cap
  kPassing,  // no answer, time-out, reset, cut short, a 5xx, an empty body
  kCancelled,
};

struct DownloadResult {
  std::string body;  // empty unless kOk
  DownloadOutcome outcome = DownloadOutcome::kRefused;
  long status = 0;  // the final HTTP status; 0 when no answer came

  bool ok() const { return outcome == DownloadOutcome::kOk; }
  bool passingFailure() const { return outcome == DownloadOutcome::kPassing; }
};

// The address as DownloadBytes sends it: white space around it dropped, non-ASCII characters as
// percent-encoded GBK, spaces and other unsafe bytes percent-encoded. Empty when it would be
// refused (empty, or holding a control character). Two addresses with the same form are the same
// request.
std::string downloadRequestAddress(const std::string& url);

// The download with its outcome. `options.timeoutSeconds` 0 means 90 s. `headers` are extra
// header lines ("Name: value\r\n" each, such as the Referer of the page the picture is on);
// when a line holds a control character none of them is sent.
DownloadResult DownloadPicture(const std::string& url, const TransportOptions& options = {},
                               CancelToken* cancel = nullptr, const std::string& headers = {});

// The body on success (2xx after redirects), empty bytes on any failure, refusal, cancellation or
// a body over the cap. `options.timeoutSeconds` 0 means 90 s.
std::string DownloadBytes(const std::string& url, const TransportOptions& options = {},
                          CancelToken* cancel = nullptr);

}  // namespace tessavo
