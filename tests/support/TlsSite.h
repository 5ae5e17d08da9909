#pragma once
// An https site on 127.0.0.1 for tests: a self-signed certificate for 127.0.0.1 made on the spot,
// and a TLS server that either serves fixed bodies by request target or passes every request on
// to a plain http server (the sandbox) under a fixed Host name, so a test can read the sandbox's
// pages through https addresses.
#include <httplib.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessavo::test {

// Writes a fresh key (PEM) and a self-signed certificate (PEM) for the IP address 127.0.0.1,
// valid from now for a day. False with a message when OpenSSL refuses.
bool writeSelfSignedCertificate(const std::string& certPath, const std::string& keyPath,
                                std::string& error);

class TlsSite {
 public:
  // Certificate and key files from writeSelfSignedCertificate.
  TlsSite(const std::string& certPath, const std::string& keyPath);
  ~TlsSite();
  TlsSite(const TlsSite&) = delete;
  TlsSite& operator=(const TlsSite&) = delete;

  bool ok() const { return port_ > 0; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string base() const { return "https://" + host(); }

  // Serves `body` at `target` ("/page/offerlist.htm?&pageNum=2").
  void serve(const std::string& target, std::string body,
             std::string contentType = "text/html; charset=gbk");
  // Every target not served here is asked of http://127.0.0.1:`port` with "Host: `hostName`";
  // the answer's status, type and body come back as they are.
  void forwardTo(int port, std::string hostName);
  std::vector<std::string> targets() const;

 private:
  struct Page {
    std::string body;
    std::string contentType;
  };
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Page> pages_;
  std::vector<std::string> targets_;
  int upstreamPort_ = 0;
  std::string upstreamHost_;
};

}  // namespace tessavo::test
