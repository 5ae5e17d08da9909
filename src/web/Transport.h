#pragma once
// Transport options shared by the HTTP clients: the deployment's proxy, time-out and body cap.
#include <cstddef>
#include <string>

#include "settings/DeploySettings.h"

namespace tessavo {

inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{64} * 1024 * 1024;

struct TransportOptions {
  std::string proxy;       // "host:port" of an HTTP proxy; blank for a direct connection
  int timeoutSeconds = 0;  // whole-transfer time-out; 0 means the client's own default
  std::size_t maxBodyBytes = kDefaultMaxBodyBytes;  // a longer body is abandoned (empty result)
  bool reuseConnection = true;  // false: a fresh handle and connection for every request
  std::string caFile;           // extra trusted certificate authorities (PEM), beside the system's

  static TransportOptions fromDeploy(const DeploySettings& deploy) {
    TransportOptions o;
    o.proxy = deploy.proxy;
    o.timeoutSeconds = deploy.timeoutSeconds;
    o.maxBodyBytes = deploy.maxBodyBytes;
    o.caFile = deploy.caFile;
    return o;
  }
};

// Each thread keeps one libcurl handle pair for all its requests so connections stay open between
// them. A thread may release its handles early (before curl_global_cleanup in main, for instance);
// they are otherwise released when the thread ends.
void releaseThreadTransfers();

// Connections opened by the calling thread's requests so far (libcurl's count of new connections).
long threadConnectionsOpened();

}  // namespace tessavo
