/*
 * Answers every request the sandbox receives: handle() normalises the target and host, sends
 * platform paths to the Platform and everything else to route(), which picks a renderer by host
 * and path and reports a fault scope. handle() then applies the configured latency and at most one
 * fault, chosen deterministically from the catalogue seed, the host plus target and how many times
 * that pair has been asked for. It writes the answer through httplib and logs one JSON line.
 * Connection ids, occurrence counts and the offer-page counter sit in maps guarded by mutex_, and
 * stop() wakes every waiting handler through stopped_.
 */
#include "Server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "Gateway.h"
#include "OfferPages.h"
#include "Pages.h"
#include "SearchPages.h"
#include "text/Codepage.h"
#include "text/Text.h"

namespace tessavo::sandbox {

// Status defaults to 404, so a route that fills nothing in answers "not found".
struct SandboxServer::Answer {
  int status = 404;
  std::string contentType = "text/html";
  std::string body;
  // Marks gateway answers; only these can get the "garbage" fault.
  bool isApi = false;
  std::string location;            // a redirect's target
  bool allowAnyOrigin = false;     // Access-Control-Allow-Origin: *
};

namespace {

// Scrambles all 64 bits so that inputs differing in one bit, such as consecutive occurrence
// numbers, give unrelated outputs.
std::uint64_t mix(std::uint64_t z) {
  z += 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Byte-wise FNV-1a: each byte is XORed in and then multiplied by the prime, so the same text
// always hashes the same across runs, unlike std::hash.
std::uint64_t fnv1a(std::string_view text, std::uint64_t h = 1469598103934665603ULL) {
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

std::string jsonText(std::string_view bytes) {
  const std::string text = sanitizeUtf8(bytes);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// UTC time with milliseconds in the form YYYY-MM-DDTHH:MM:SS.mmmZ; the millisecond part comes from
// the same clock reading as the seconds.
std::string isoTimeNow() {
  const auto now = std::chrono::system_clock::now();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(ms % 1000));
  return buf;
}

// The value of `name=` in a query, up to the next "&" or "?" ("" when absent).
std::string queryValue(std::string_view query, std::string_view name) {
  // The value is returned as sent, not percent-decoded. For "a=1&keywords=cup&b=2" and "keywords="
  // the result is "cup", while "xkeywords=cup" is skipped because its match follows 'x'.
  size_t at = 0;
  for (;;) {
    at = query.find(name, at);
    if (at == std::string_view::npos) return "";
    // A parameter starts the query or follows "&" or "?".
    if (at == 0 || query[at - 1] == '&' || query[at - 1] == '?') break;
    at += name.size();
  }
  const size_t start = at + name.size();
  size_t end = query.find_first_of("&?", start);
  if (end == std::string_view::npos) end = query.size();
  return std::string(query.substr(start, end - start));
}

// The page number of a list address: the last "pageNum=" wins; none gives page 1.
int pageNumber(std::string_view query) {
  // rfind makes the last occurrence win: "pageNum=2&pageNum=3" gives 3. atol stops at the first
  // non-digit, so "3&x" reads as 3 and a non-number reads as 0.
  const size_t at = query.rfind("pageNum=");
  if (at == std::string_view::npos) return 1;
  return static_cast<int>(std::atol(std::string(query.substr(at + 8)).c_str()));
}

bool isPictureHost(std::string_view host) {
  return host == kTaobaoImageHost || host == kTaobaoImageHost2 || host == kAlicdnImageHost ||
         host == kChinaImageHost;
}

// The front door's relay of a request: the local port of its inner connection, which is the
// request's remote port; -1 for a connection that did not come through the front door.
int relayPortOf(const httplib::Request& req) {
  return req.remote_addr == "127.0.0.1" ? req.remote_port : -1;
}

const char* pictureType(PictureKind kind) {
  switch (kind) {
    case PictureKind::Jpeg:
      return "image/jpeg";
    case PictureKind::Png:
      return "image/png";
    case PictureKind::Gif:
      return "image/gif";
    case PictureKind::Bmp:
      return "image/bmp";
    // A missing picture has no image type and falls through to text/html.
    case PictureKind::Missing:
      break;
  }
  return "text/html";
}

}  // namespace

// Splits on ';' and trims spaces around each pair, then needs an exact match: "a=1; sandbox_ok=1"
// matches, but "sandbox_ok=10" does not.
bool carriesSandboxCookie(std::string_view cookieHeader) {
  size_t start = 0;
  while (start < cookieHeader.size()) {
    size_t end = cookieHeader.find(';', start);
    if (end == std::string_view::npos) end = cookieHeader.size();
    std::string_view pair = cookieHeader.substr(start, end - start);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    while (!pair.empty() && pair.back() == ' ') pair.remove_suffix(1);
    if (pair == kSandboxCookie) return true;
    start = end + 1;
  }
  return false;
}

// Each comma-separated name ORs in its bits. An empty text, a doubled comma or a trailing comma
// yields an empty name and fails. On failure `scope` is left untouched.
bool parseFaultScope(std::string_view text, unsigned& scope) {
  unsigned result = 0;
  size_t start = 0;
  // The "<=" also visits the last name after the final comma; start then moves past the end and
  // the loop stops.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view name = text.substr(start, end - start);
    start = end + 1;
    if (name == "all") {
      result |= kScopeAll;
    } else if (name == "pages") {
      result |= kScopePages;
    } else if (name == "api") {
      result |= kScopeApi;
    } else if (name == "pictures") {
      result |= kScopePictures;
    } else if (name == "logo") {
      result |= kScopeLogo;
    } else {
      return false;
    }
  }
  scope = result;
  return true;
}

SandboxServer::SandboxServer(Catalogue catalogue, ServerOptions options)
    : catalogue_(std::move(catalogue)), options_(std::move(options)) {
  // httplib is bound to a loopback port by bind(); clients reach it through the front door, which
  // relays to that port.
  server_ = std::make_unique<httplib::Server>();
  // Hanging requests hold a thread each; keep enough for the rest to be served.
  server_->new_task_queue = [] { return new httplib::ThreadPool(128); };
  server_->set_tcp_nodelay(true);
  // 0 in the options means no server-side limit, so the client decides when to close.
  server_->set_keep_alive_max_count(options_.maxRequestsPerConnection > 0
                                        ? static_cast<size_t>(options_.maxRequestsPerConnection)
                                        : std::numeric_limits<size_t>::max());
  server_->Get(".*",
               [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
  // Today's Open Platform takes POST forms (product calls, tokens, the authorize form).
  server_->Post(".*",
                [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
  // Built after catalogue_ is moved in, because the Platform keeps a reference to this member and
  // not to the constructor argument.
  platform_ = std::make_unique<Platform>(catalogue_, options_.platform);
  // Each offer gets three tokens, one per salt, so its description can be reached from the tfs,
  // item-CDN and i4 address forms. The pointers point into catalogue_.offers, which nothing here
  // changes afterwards.
  for (const Offer& o : catalogue_.offers) {
    for (const char* salt : {"tfs", "catalog", "icoss"})
      descriptionTokens_[descriptionToken(o.id, salt)] = &o;
  }
  if (!options_.requestLogPath.empty()) {
    log_.open(options_.requestLogPath, std::ios::out | std::ios::app | std::ios::binary);
  }
}

SandboxServer::~SandboxServer() { stop(); }

int SandboxServer::bind(int port) {
  // The HTTP server listens on a free loopback port; the front door takes the requested port and
  // relays to it. Returns whatever the front door's open reports.
  const int inner = server_->bind_to_any_port("127.0.0.1");
  if (inner <= 0) return -1;
  return frontDoor_.open(port, inner);
}

void SandboxServer::run() { server_->listen_after_bind(); }

void SandboxServer::start() {
  // The front door's thread handle is set here, on the thread that later stops it.
  frontDoor_.start();
  // Serving runs on its own thread; stop() joins it.
  thread_ = std::thread([this] { run(); });
  // A stop() that came before the server runs would find nothing to stop and leave it serving
  // for ever: return only once it runs.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void SandboxServer::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex before notifying, so a waitFor() cannot miss the change between checking
    // its predicate and waiting.
    stopping_ = true;
  }
  // Wakes hanging and delayed handlers first so their worker threads are free before
  // server_->stop() waits for them.
  stopped_.notify_all();
  frontDoor_.stop();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

bool SandboxServer::waitFor(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for with the predicate returns true as soon as stopping_ is set, so the negation is true
  // only when the whole delay passed with no stop.
  return !stopped_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                            [this] { return stopping_; });
}

int SandboxServer::connectionId(const httplib::Request& req, bool& fresh) {
  // Identified by remote address and port. Ids are 1, 2, 3… in the order connections are first
  // seen, and a later request from the same address and port gets the earlier id back.
  const std::string key = req.remote_addr + ":" + std::to_string(req.remote_port);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = connections_.find(key);
  fresh = it == connections_.end();
  if (!fresh) return it->second;
  const int id = static_cast<int>(connections_.size()) + 1;
  connections_.emplace(key, id);
  return id;
}

int SandboxServer::occurrence(const std::string& target) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts from 1 for each host-plus-target key, so the n-th request for the same address gets the
  // same draw on every run with the same seed.
  return ++occurrences_[target];
}

bool SandboxServer::draw(std::string_view knob, const std::string& target, int occurrence,
                         double rate) const {
  // Rates at or below 0 never strike and rates at or above 1 always do, without hashing.
  if (rate <= 0) return false;
  if (rate >= 1) return true;
  // Seed, knob name, target and occurrence all feed the hash, so the knobs draw independently for
  // the same request and a repeat of the request draws again.
  const std::uint64_t h = mix(catalogue_.seed ^ fnv1a(knob) ^
                              mix(fnv1a(target) + static_cast<std::uint64_t>(occurrence)));
  // The top 53 bits divided by 2^53 give a uniform value in [0, 1); it strikes when below the
  // rate.
  return static_cast<double>(h >> 11) / 9007199254740992.0 < rate;
}

void SandboxServer::writeLog(const std::string& line) {
  std::lock_guard<std::mutex> lock(logMutex_);
  if (!log_.is_open()) return;
  log_ << line << '\n';
  // Flushed per line so the log is complete even if the process is killed.
  log_.flush();
}

bool SandboxServer::routeOfferPage(const std::string& host, const std::string& path,
                                   const std::string& rawPath, const std::string& cookie,
                                   Answer& a) {
  // Needs "/offer/" (7 chars), a non-empty id and ".html" (5 chars). "/offer/123.html" has 15
  // chars, so substr(7, 15 − 12) gives "123".
  if (path.rfind("/offer/", 0) != 0 || path.size() <= 12 ||
      path.compare(path.size() - 5, 5, ".html") != 0) {
    return false;
  }
  const std::string id = path.substr(7, path.size() - 12);
  const std::string address = "http://" + host + rawPath;
  const bool signedIn = carriesSandboxCookie(cookie);
  // The login redirect comes before the verification check, so with both options on, requests
  // without the cookie are redirected and never counted.
  if (!signedIn && options_.loginRequired) {
    a.status = 302;
    a.location = loginAddress(address);
    a.contentType = "text/html";
    a.body = "<html><body>Moved: <a href=\"" + a.location + "\">login</a></body></html>\n";
    return true;
  }
  if (!signedIn && options_.verifyAfter >= 0) {
    bool verify = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Counts only requests without the cookie, including those for unknown ids. With verifyAfter
      // 2 the first two are served and every later one gets the verification page.
      verify = ++offerPageRequests_ > options_.verifyAfter;
    }
    if (verify) {
      a.status = 200;
      a.contentType = "text/html; charset=utf-8";
      a.body = renderVerificationPage(address);
      return true;
    }
  }
  if (const Offer* offer = catalogue_.findOffer(id)) {
    // The design comes from the offer's id unless options_.pageDesign forces 'A' or 'B'.
    PageBytes page = renderDesignPage(*offer, pageDesignFor(offer->id, options_.pageDesign));
    a.status = 200;
    a.contentType = std::move(page.contentType);
    a.body = std::move(page.body);
  } else if (catalogue_.isRemovedOffer(id)) {
    a.status = 200;
    a.contentType = "text/html; charset=gbk";
    a.body = utf8ToGbk(renderRemovedOfferPage(id));
  } else {
    a.status = 404;
    a.contentType = "text/html; charset=gbk";
    a.body = utf8ToGbk(renderMissingOfferPage());
  }
  return true;
}

bool SandboxServer::routeDescription(const std::string& host, const std::string& path, Answer& a) {
  const Offer* offer = nullptr;
  DescriptionForm form = DescriptionForm::OfferDetailsGbk;
  if (host == kTfsDescHost && path.rfind("/tfscom/TB1", 0) == 0) {
    // The token is everything after "/tfscom/TB1" (11 chars).
    auto it = descriptionTokens_.find(path.substr(11));
    if (it != descriptionTokens_.end()) offer = it->second;
  } else if (host == kItemCdnHost && path.rfind("/1688offer/icoss", 0) == 0) {
    // The token is everything after "/1688offer/icoss" (16 chars). This is the only description
    // form that allows any origin.
    auto it = descriptionTokens_.find(path.substr(16));
    if (it != descriptionTokens_.end()) offer = it->second;
    form = DescriptionForm::OfferDetailsUtf8;
    a.allowAnyOrigin = true;
  } else if (host == kDescHost && path.rfind("/i4/", 0) == 0) {
    // /i4/<a>/<b>/<offer id>/TB1….desc|var^desc;lang^gbk;…
    size_t at = 4;
    // Skips two segments after "/i4/". For "/i4/a/b/123/TB1x.desc" the first find lands at index
    // 5, so at becomes 6; the second lands at 7, so at becomes 8; end is then 11 and the id is
    // "123".
    for (int skip = 0; skip < 2 && at != std::string::npos; ++skip) {
      at = path.find('/', at);
      if (at != std::string::npos) ++at;
    }
    const size_t end = at == std::string::npos ? at : path.find('/', at);
    if (end != std::string::npos) {
      const Offer* o = catalogue_.findOffer(path.substr(at, end - at));
      // The offer's "desc" token, without its first six characters, has to appear after the id
      // segment; a real id with the wrong token stays a 404.
      if (o != nullptr && path.find(descriptionToken(o->id, "desc").substr(6), end) != std::string::npos)
        offer = o;
    }
    form = DescriptionForm::DescGbk;
  } else {
    return false;
  }
  // Reached on a matching host and prefix with an unknown token, so the host is still answered,
  // with a 404 page.
  if (offer == nullptr) {
    a.status = 404;
    a.contentType = "text/html";
    a.body = renderNotFoundPage(path);
    return true;
  }
  PageBytes answer = renderDescriptionAnswer(*offer, form);
  a.status = 200;
  a.contentType = std::move(answer.contentType);
  a.body = std::move(answer.body);
  return true;
}

SandboxServer::Answer SandboxServer::route(const std::string& host, const std::string& rawPath,
                                           const std::string& rawQuery, const std::string& cookie,
                                           unsigned& scope) {
  Answer a;
  const std::string path = percentDecode(rawPath);
  // Shop-style pages are rendered in UTF-8 and sent as GBK bytes.
  auto page = [&](const std::string& utf8) {
    a.status = 200;
    a.contentType = "text/html; charset=gbk";
    a.body = utf8ToGbk(utf8);
  };
  auto notFound = [&] {
    a.status = 404;
    a.contentType = "text/html";
    a.body = renderNotFoundPage(path);
  };

  // A shop host is recognised before any fixed host. Its answers all count as pages, whatever the
  // path.
  if (const Shop* shop = catalogue_.findShop(host)) {
    scope = kScopePages;
    const OfferList* list = nullptr;
    // Returns the first list in catalogue order on this host with this key whose kind is any of
    // `kinds`; nullptr when none matches.
    auto findKind = [&](std::initializer_list<ListKind> kinds, const std::string& key) {
      for (const auto& l : catalogue_.lists) {
        if (l.host != host || l.key != key) continue;
        for (ListKind k : kinds) {
          if (l.kind == k) return &l;
        }
      }
      return static_cast<const OfferList*>(nullptr);
    };
    const std::string keywords = queryValue(rawQuery, "keywords=");
    const std::string scid = queryValue(rawQuery, "scid=");
    const std::string catId = queryValue(rawQuery, "catId=");
    // On the list and search paths the keywords win over scid, and scid wins over catId. Only
    // /page/offerlist.htm falls back to the shop's own list when none is given.
    if (path == "/page/offerlist.htm" || path == "/search.htm") {
      if (!keywords.empty()) {
        std::string word = percentDecode(keywords);
        // Keywords may arrive percent-encoded in GBK; bytes that are not valid UTF-8 are read as
        // GBK.
        if (!isValidUtf8(word)) word = gbkToUtf8(word);
        list = findKind({ListKind::Keywords}, word);
      } else if (!scid.empty()) {
        list = findKind({ListKind::Scid}, scid);
      } else if (!catId.empty()) {
        list = findKind({ListKind::CatId, ListKind::Category}, catId);
      } else if (path == "/page/offerlist.htm") {
        list = &shop->list;
      }
    } else if (path.rfind("/page/category-", 0) == 0 && path.size() > 19 &&
               path.compare(path.size() - 4, 4, ".htm") == 0) {
      // "/page/category-" is 15 chars and ".htm" 4: "/page/category-123.htm" (22 chars) gives
      // substr(15, 3) = "123". Either category kind matches.
      list = findKind({ListKind::Category, ListKind::CatId}, path.substr(15, path.size() - 19));
    } else if (path.rfind("/page/offerlist_", 0) == 0 && path.size() > 20 &&
               path.compare(path.size() - 4, 4, ".htm") == 0) {
      // "/page/offerlist_" is 16 chars: "/page/offerlist_abc.htm" (23 chars) gives substr(16, 3) =
      // "abc".
      list = findKind({ListKind::OfferList}, path.substr(16, path.size() - 20));
    }
    if (list == nullptr) {
      notFound();
    } else {
      // The page number is read from the raw query; 0 or a non-number is passed on as it is.
      page(renderListPage(catalogue_, *list, pageNumber(rawQuery)));
    }
    return a;
  }
  if (host == kOfferDetailHost) {
    scope = kScopePages;
    if (!routeOfferPage(host, path, rawPath, cookie, a)) notFound();
    return a;
  }
  if (host == kTfsDescHost || host == kItemCdnHost || host == kDescHost) {
    scope = kScopePages;
    if (!routeDescription(host, path, a)) notFound();
    return a;
  }
  if (host == kLoginHost) {
    scope = kScopePages;
    if (path == "/member/signin.htm") {
      a.status = 200;
      a.contentType = "text/html; charset=utf-8";
      a.body = renderLoginPage(percentDecode(queryValue(rawQuery, "Done=")));
    } else {
      notFound();
    }
    return a;
  }
  if (host == kSearchHost) {
    scope = kScopePages;
    const SearchPage* found = nullptr;
    if (path == "/selloffer/offer_search.htm") {
      std::string word = percentDecode(queryValue(rawQuery, "keywords="));
      if (!isValidUtf8(word)) word = gbkToUtf8(word);
      const std::string begin = queryValue(rawQuery, "beginPage=");
      // A missing beginPage means page 1; a non-numeric one reads as 0, which no search page has.
      found = findSearchPage(word, begin.empty() ? 1 : std::atoi(begin.c_str()));
    }
    if (found == nullptr) {
      notFound();
    } else {
      a.status = 200;
      a.contentType = std::string(found->contentType);
      a.body = std::string(found->body);
    }
    return a;
  }
  if (host == kMallDetailHost) {
    scope = kScopePages;
    const MallItem* item =
        path == "/item.htm" ? catalogue_.findMallItem(queryValue(rawQuery, "id=")) : nullptr;
    if (item == nullptr) {
      notFound();
    } else {
      page(renderMallPage(*item));
    }
    return a;
  }
  if (isPictureHost(host)) {
    scope = kScopePictures;
    // Chinese path characters arrive percent-encoded in GBK.
    const bool ascii = std::all_of(path.begin(), path.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // A path that is still not ASCII after percent-decoding is taken as GBK and converted before
    // lookup.
    const std::string utf8Path = ascii ? path : gbkToUtf8(path);
    const Picture* picture = catalogue_.findPicture(host, utf8Path, percentDecode(rawQuery));
    if (picture == nullptr || picture->kind == PictureKind::Missing) {
      notFound();
    } else {
      a.status = 200;
      a.contentType = pictureType(picture->kind);
      a.body = picture->bytes;
    }
    return a;
  }
  // The gateway host and every other host (the sandbox's own address): gateway and service.
  if (path.rfind("/openapi/", 0) == 0) {
    scope = kScopeApi;
    GatewayAnswer g = answerOpenApi(catalogue_, path, rawQuery);
    a.status = g.status;
    a.contentType = "text/xml;charset=UTF-8";
    a.body = std::move(g.body);
    a.isApi = true;
    return a;
  }
  if (path == "/logo.xml" && host != kGatewayHost) {
    scope = kScopeLogo;
    a.status = 200;
    a.contentType = "text/xml; charset=utf-8";
    a.body = catalogue_.logoXml(options_.rotation);
    return a;
  }
  // The maker's own pages (news and help views of the window, the contact picture).
  if (host != kGatewayHost &&
      (path == "/news.htm" || path == "/help.htm" || path == "/contact.htm")) {
    scope = kScopePages;
    if (path == "/news.htm") {
      page(renderNewsPage(catalogue_));
    } else if (path == "/help.htm") {
      page(renderHelpPage(catalogue_));
    } else {
      page(renderContactPage());
    }
    return a;
  }
  if (path == "/catalogue.json" && host != kGatewayHost && host != kMakerHost) {
    // Scope 0 intersects no fault scope, so the catalogue dump is never struck by a fault.
    scope = 0;
    a.status = 200;
    a.contentType = "application/json; charset=utf-8";
    a.body = catalogue_.toJson();
    return a;
  }
  // Any other path falls back to a 404 page that still counts as a page for faults.
  scope = kScopePages;
  notFound();
  return a;
}

void SandboxServer::handle(const httplib::Request& req, httplib::Response& res) {
  bool freshConnection = false;
  const int conn = connectionId(req, freshConnection);
  // The target is either origin-form ("/path?query") or, from a client that uses the sandbox
  // as its proxy, absolute ("http://host/path?query").
  std::string target = req.has_header(kOriginalTargetHeader)
                           ? req.get_header_value(kOriginalTargetHeader)
                           : req.target;
  std::string host;
  bool proxyForm = false;
  // Absolute targets carry the host themselves, so the Host header is ignored for them. A target
  // with no path after the host becomes "/".
  if (target.size() > 7 && equalsIgnoreCase(std::string_view(target).substr(0, 7), "http://")) {
    proxyForm = true;
    const size_t slash = target.find('/', 7);
    host = target.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
    target = slash == std::string::npos ? "/" : target.substr(slash);
  } else {
    host = req.get_header_value("Host");
  }
  host = asciiLower(host);
  // Lowercased and with ":80" dropped, so "Shop.Example:80" and "shop.example" route and count
  // alike.
  if (host.size() > 3 && host.compare(host.size() - 3, 3, ":80") == 0) host.resize(host.size() - 3);
  const size_t question = target.find('?');
  const std::string rawPath = target.substr(0, question);
  const std::string rawQuery = question == std::string::npos ? "" : target.substr(question + 1);

  unsigned scope = 0;
  Answer answer;
  // Platform paths are answered before host routing on every host except the picture hosts. A POST
  // passes its body as the form, other methods their query.
  if (Platform::handles(rawPath) && !isPictureHost(host)) {
    scope = kScopeApi;
    PlatformAnswer p =
        platform_->answer(req.method, rawPath, req.method == "POST" ? req.body : rawQuery);
    answer.status = p.status;
    answer.contentType = p.contentType;
    answer.body = std::move(p.body);
    answer.location = std::move(p.location);
  } else {
    answer = route(host, rawPath, rawQuery, req.get_header_value("Cookie"), scope);
  }

  const FaultOptions& f = options_.faults;
  const bool inScope = (f.scope & scope) != 0;
  // The key includes the query, so each distinct address has its own occurrence count and draws.
  const std::string key = host + target;
  const int nth = occurrence(key);
  std::string fault = "none";
  // A new connection costs its set-up (handshakes, a far server) once, before its first answer.
  const int delayMs = f.latencyMs + (freshConnection ? options_.connectMs : 0);
  // A stop during the delay turns the request into a dropped connection, labelled "stopped".
  if (delayMs > 0 && !waitFor(delayMs)) fault = "stopped";
  if (inScope && fault == "none") {
    // The knobs are tried in a fixed order, and the first that strikes wins, so at most one fault
    // is applied per request.
    if (draw("hang", key, nth, f.hangRate)) {
      fault = "hang";
    } else if (draw("reset", key, nth, f.resetRate)) {
      fault = "reset";
    } else if (draw("404", key, nth, f.notFoundRate)) {
      fault = "404";
    } else if (draw("empty", key, nth, f.emptyRate)) {
      fault = "empty";
    } else if (draw("truncate", key, nth, f.truncateRate)) {
      fault = "truncate";
    } else if (answer.isApi && draw("garbage", key, nth, f.garbageXmlRate)) {
      fault = "garbage";
    }
  }

  int status = answer.status;
  size_t bytes = answer.body.size();
  if (fault == "hang") {
    // Never answers. Ends when the client gives up (so hanging requests do not pile up and
    // starve the server) or at shutdown; the connection then closes without an answer.
    const int relay = relayPortOf(req);
    // Loops in 100 ms steps until shutdown or until the front door sees the client close its side.
    while (waitFor(100) && !frontDoor_.clientClosed(relay)) {
    }
    // Status 0 means no answer reaches the client: the body is never set and the relay is reset,
    // so the 503 below is never seen.
    status = 0;
    bytes = 0;
    frontDoor_.resetRelay(relay);
  } else if (fault == "reset" || fault == "stopped") {
    status = 0;
    bytes = 0;
    frontDoor_.resetRelay(relayPortOf(req));
  } else if (fault == "404") {
    status = 404;
    answer.contentType = "text/html";
    answer.body = renderNotFoundPage(rawPath);
    bytes = answer.body.size();
  } else if (fault == "empty") {
    answer.body.clear();
    bytes = 0;
  } else if (fault == "garbage") {
    // The body is a JSON error text in GBK, so a client expecting gateway XML gets neither XML nor
    // the declared encoding.
    answer.body =
        utf8ToGbk("{\"error_code\":\"503\",\"error_message\":\"系统繁忙，请稍后再试\"}\n");
    answer.contentType = "text/plain";
    bytes = answer.body.size();
  }

  res.status = status == 0 ? 503 : status;
  if (fault == "truncate" && !answer.body.empty()) {
    // Promise the whole body, send half of it, then drop the connection.
    auto body = std::make_shared<std::string>(std::move(answer.body));
    const size_t half = body->size() / 2;
    bytes = half;
    res.set_content_provider(body->size(), answer.contentType,
                             [body, half](size_t offset, size_t, httplib::DataSink& sink) {
                               // Writes only the bytes below half and then returns false, so the
                               // transfer stops short of the promised length. The log records half
                               // as the bytes sent.
                               if (offset < half) sink.write(body->data() + offset, half - offset);
                               return offset < half;
                             });
  } else if (status != 0) {
    res.set_content(answer.body, answer.contentType);
  }
  // A struck answer carries no Location or CORS header, so a faulted redirect is just a 302 with a
  // body.
  if (status != 0 && fault == "none") {
    if (!answer.location.empty()) res.set_header("Location", answer.location);
    if (answer.allowAnyOrigin) res.set_header("Access-Control-Allow-Origin", "*");
  }

  // The page a request says it comes from, when it names one.
  const std::string referer =
      req.has_header("Referer") ? ",\"referer\":" + jsonText(req.get_header_value("Referer")) : "";
  // One JSON object a line. The status is 0 for answers never sent, fault is "none" when nothing
  // struck, and proxy tells whether the target came in absolute form.
  writeLog("{\"time\":\"" + isoTimeNow() + "\",\"conn\":" + std::to_string(conn) +
           ",\"host\":" + jsonText(host) + ",\"path\":" + jsonText(target) +
           ",\"status\":" + std::to_string(status) + ",\"bytes\":" + std::to_string(bytes) +
           ",\"fault\":\"" + fault + "\",\"proxy\":" + (proxyForm ? "true" : "false") + referer +
           "}");
}

}  // namespace tessavo::sandbox
