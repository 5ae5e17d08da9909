#pragma once
// A small site on 127.0.0.1 for the discovery tests: serves fixed bodies by request target
// (path and raw query) with any status, or a redirect, records every target it was asked for,
// and can answer slowly.
#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessavo::test {

class LocalSite {
 public:
  LocalSite() {
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_max_count(1000);
    // A client that keeps its connection open would otherwise hold stop() for the default 5 s.
    server_.set_keep_alive_timeout(1);
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::string body, type, location;
      bool found = false;
      int status = 200;
      int delayMs = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        targets_.push_back(req.target);
        const auto it = pages_.find(req.target);
        if (it != pages_.end()) {
          found = true;
          body = it->second.body;
          type = it->second.contentType;
          status = it->second.status;
          location = it->second.location;
        }
        delayMs = delayMs_;
      }
      if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      if (!found) {
        res.status = 404;
        return;  // an empty body: the client reads it as a failed request
      }
      res.status = status;
      if (!location.empty()) res.set_header("Location", location);
      res.set_content(body, type.c_str());
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the accept loop has begun would be lost and leave the loop running.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LocalSite() {
    server_.stop();
    thread_.join();
  }
  LocalSite(const LocalSite&) = delete;
  LocalSite& operator=(const LocalSite&) = delete;

  // "127.0.0.1:PORT", the host part of the site's addresses.
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string base() const { return "http://" + host(); }

  // Serves `body` at `target` ("/page/offerlist.htm?&pageNum=2").
  void serve(const std::string& target, std::string body,
             std::string contentType = "text/html; charset=gbk", int status = 200) {
    std::lock_guard<std::mutex> lock(mutex_);
    pages_[target] = {std::move(body), std::move(contentType), status, {}};
  }
  // Answers `target` with a 302 to `location`.
  void redirect(const std::string& target, std::string location) {
    std::lock_guard<std::mutex> lock(mutex_);
    pages_[target] = {{}, "text/html", 302, std::move(location)};
  }
  void setDelayMs(int ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    delayMs_ = ms;
  }
  std::vector<std::string> targets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return targets_;
  }

 private:
  struct Page {
    std::string body;
    std::string contentType;
    int status = 200;
    std::string location;
  };
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Page> pages_;
  std::vector<std::string> targets_;
  int delayMs_ = 0;
};

}  // namespace tessavo::test
