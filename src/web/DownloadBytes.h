#pragma once
// A plain download: one GET, no headers, cookies or retries of its own. Safe from many threads.
#include <string>

#include "web/CancelToken.h"
#include "web/Transport.h"

namespace tessavo {

// The body on success (2xx after redirects), empty bytes on any failure, refusal, cancellation or
// a body over the cap. `options.timeoutSeconds` 0 means 90 s.
std::string DownloadBytes(const std::string& url, const TransportOptions& options = {},
                          CancelToken* cancel = nullptr);

}  // namespace tessavo
