#pragma once
// The sandbox's HTTP server: routes every request by host (the Host header, or the host of an
// absolute address when a client uses the sandbox as its proxy) to the shop pages, the detail
// pages, the Open API gateway, the picture hosts or the credential service, with the fault
// knobs applied and every request written to the request log.
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>


#include "Catalogue.h"
#include "FrontDoor.h"
#include "Platform.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace tessavo::sandbox {

// Which answers a fault may strike.
enum FaultScope : unsigned {
  kScopePages = 1,     // shop, list and detail pages
  kScopeApi = 2,       // the Open API gateway
  kScopePictures = 4,  // the picture hosts
  kScopeLogo = 8,      // /logo.xml
  kScopeAll = 15,
};

struct FaultOptions {
  int latencyMs = 0;          // added to every request
  double hangRate = 0;        // share of requests that never answer (until shutdown)
  double resetRate = 0;       // share of connections reset before any answer byte
  double notFoundRate = 0;    // share answered 404
  double emptyRate = 0;       // share answered 200 with an empty body
  double truncateRate = 0;    // share whose body is cut off after half its bytes
  double garbageXmlRate = 0;  // share of gateway answers that are not XML
  unsigned scope = kScopeAll;
};

struct ServerOptions {
  int rotation = 3;  // the rotation of the keys in /logo.xml
  FaultOptions faults;
  std::string requestLogPath;  // empty: no request log
  // What opening a connection costs: its first answer waits this much longer.
  int connectMs = 0;
  // A kept-alive connection is closed after this many requests (0: never; the client decides).
  int maxRequestsPerConnection = 0;
  PlatformOptions platform;    // today's Open Platform: permissions and frequency limit
  // Offer pages: 'A' or 'B' forces a design on every offer (0: each offer's own by its id).
  char pageDesign = 0;
  // After this many offer-page requests without the cookie sandbox_ok=1, every offer page is a
  // verification page (-1: never).
  int verifyAfter = -1;
  // Offer pages redirect to the login page unless the request carries that cookie.
  bool loginRequired = false;
};

// The cookie that stands for a signed-in browser: requests carrying it are never asked to verify
// or to log in.
inline constexpr const char* kSandboxCookie = "sandbox_ok=1";
// True when a Cookie header carries it.
bool carriesSandboxCookie(std::string_view cookieHeader);

// Parses "pages,api,pictures,logo" or "all"; false on an unknown name.
bool parseFaultScope(std::string_view text, unsigned& scope);

class SandboxServer {
 public:
  SandboxServer(Catalogue catalogue, ServerOptions options);
  ~SandboxServer();
  SandboxServer(const SandboxServer&) = delete;
  SandboxServer& operator=(const SandboxServer&) = delete;

  // Listens on 127.0.0.1:port (0: a free port). Returns the port, or -1.
  int bind(int port);
  // Serves until stop(); blocks.
  void run();
  // Serves on a thread of its own.
  void start();
  // Releases hanging requests, stops the server and joins the thread start() made.
  void stop();

  const Catalogue& catalogue() const { return catalogue_; }

 private:
  struct Answer;
  void handle(const httplib::Request& req, httplib::Response& res);
  Answer route(const std::string& host, const std::string& rawPath, const std::string& rawQuery,
               const std::string& cookie, unsigned& scope);
  bool routeOfferPage(const std::string& host, const std::string& path, const std::string& rawPath,
                      const std::string& cookie, Answer& a);
  bool routeDescription(const std::string& host, const std::string& path, Answer& a);
  bool draw(std::string_view knob, const std::string& target, int occurrence, double rate) const;
  // The number of the connection a request came on; `fresh` when it is its first request.
  int connectionId(const httplib::Request& req, bool& fresh);
  int occurrence(const std::string& target);
  bool waitFor(int milliseconds);  // false when stopping
  void writeLog(const std::string& line);

  Catalogue catalogue_;
  ServerOptions options_;
  std::unique_ptr<httplib::Server> server_;
  FrontDoor frontDoor_;
  std::unique_ptr<Platform> platform_;
  std::thread thread_;

  std::mutex mutex_;  // guards the maps below and stopping_
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::map<std::string, int> connections_;
  std::map<std::string, int> occurrences_;
  int offerPageRequests_ = 0;  // offer pages asked for without the sandbox cookie

  // The opaque names of the description addresses: token -> offer.
  std::map<std::string, const Offer*> descriptionTokens_;

  std::mutex logMutex_;
  std::ofstream log_;
};

}  // namespace tessavo::sandbox
