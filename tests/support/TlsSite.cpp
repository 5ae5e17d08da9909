/*
 * Writes a self-signed P-256 certificate with OpenSSL and runs an httplib TLS server on a
 * background thread. For each GET, the handler records the target under the mutex, looks up a
 * fixed page and copies the upstream settings. After releasing the lock, it either serves the
 * page, answers 404 when there is no upstream, or forwards the request over plain http. serve and
 * forwardTo may be called while the server runs.
 */
#include "support/TlsSite.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>

namespace tessavo::test {
namespace {

// The certificate is passed as both issuer and subject, which the "hash" subject key identifier
// needs; false when OpenSSL cannot build or add the extension.
bool addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  const bool added = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return added;
}

bool writePem(const std::string& path, bool key, EVP_PKEY* pkey, X509* cert) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = key ? PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr)
                           : PEM_write_X509(f, cert);
  // fclose is checked as well as the write, so a failed final flush counts as a failure.
  return std::fclose(f) == 0 && written;
}

}  // namespace

bool writeSelfSignedCertificate(const std::string& certPath, const std::string& keyPath,
                                std::string& error) {
  EVP_PKEY* pkey = EVP_EC_gen("prime256v1");
  X509* cert = X509_new();
  bool done = false;
  if (pkey != nullptr && cert != nullptr) {
    // The version field counts from zero, so 2 means an X.509 v3 certificate, which the extensions
    // require.
    X509_set_version(cert, 2);
    // The clock count is masked to 31 bits, so the serial is positive and fits in a long.
    ASN1_INTEGER_set(X509_get_serialNumber(cert),
                     static_cast<long>(std::chrono::system_clock::now().time_since_epoch().count() &
                                       0x7FFFFFFF));
    // notBefore is set a minute in the past so that a small clock difference cannot make the
    // certificate not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, pkey);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, which is what makes the certificate self-signed.
    X509_set_issuer_name(cert, name);
    // The chain stops at the first step that fails; the key file is written before the certificate
    // file.
    done = addExtension(cert, NID_basic_constraints, "critical,CA:TRUE") &&
           addExtension(cert, NID_subject_key_identifier, "hash") &&
           addExtension(cert, NID_subject_alt_name, "IP:127.0.0.1") &&
           X509_sign(cert, pkey, EVP_sha256()) > 0 && writePem(keyPath, true, pkey, cert) &&
           writePem(certPath, false, pkey, cert);
  }
  if (!done) error = "OpenSSL could not make the test certificate";
  // Both are freed on every path; these OpenSSL free functions accept null.
  X509_free(cert);
  EVP_PKEY_free(pkey);
  return done;
}

TlsSite::TlsSite(const std::string& certPath, const std::string& keyPath)
    : server_(std::make_unique<httplib::SSLServer>(certPath.c_str(), keyPath.c_str())) {
  // Certificate or key files that cannot be loaded leave port_ at 0 and start no thread, so ok()
  // is false and the destructor does nothing.
  if (!server_->is_valid()) return;
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_max_count(1000);
  server_->set_keep_alive_timeout(1);
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Page page;
    bool found = false;
    int upstreamPort = 0;
    std::string upstreamHost;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      targets_.push_back(req.target);
      const auto it = pages_.find(req.target);
      if (it != pages_.end()) {
        found = true;
        page = it->second;
      }
      upstreamPort = upstreamPort_;
      upstreamHost = upstreamHost_;
    }
    if (found) {
      res.set_content(page.body, page.contentType.c_str());
      return;
    }
    if (upstreamPort == 0) {
      res.status = 404;
      return;
    }
    // Each forwarded request uses a new client, with a 10-second connection time-out and a
    // 30-second read time-out.
    httplib::Client upstream("127.0.0.1", upstreamPort);
    upstream.set_connection_timeout(10);
    upstream.set_read_timeout(30);
    // The Host header carries the configured name, so the upstream answers as that site although
    // it is reached at 127.0.0.1.
    const auto answer = upstream.Get(req.target.c_str(), {{"Host", upstreamHost}});
    if (!answer) {
      res.status = 502;
      return;
    }
    res.status = answer->status;
    res.set_content(answer->body, answer->get_header_value("Content-Type").c_str());
  });
  // A negative result means no port could be bound; the constructor then returns with no thread.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() before the accept loop has begun would be lost and leave the loop running.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TlsSite::~TlsSite() {
  // The server is only stopped and joined when its thread was started.
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

void TlsSite::serve(const std::string& target, std::string body, std::string contentType) {
  std::lock_guard<std::mutex> lock(mutex_);
  pages_[target] = {std::move(body), std::move(contentType)};
}

void TlsSite::forwardTo(int port, std::string hostName) {
  std::lock_guard<std::mutex> lock(mutex_);
  upstreamPort_ = port;
  upstreamHost_ = std::move(hostName);
}

std::vector<std::string> TlsSite::targets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so the caller's list does not change as later requests come in.
  return targets_;
}

}  // namespace tessavo::test
