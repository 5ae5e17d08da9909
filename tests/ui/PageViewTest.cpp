/*
 * Exercises PageView against a small HTTP server on the loopback interface. MakerSite registers
 * the page handlers; their counters and lock are shared with the test thread. Loaded records each
 * pageLoaded signal. waitFor pumps the Qt event loop until a condition holds, because setHome
 * returns before a fetched page arrives. Each test calls setHome with an address and a bundled
 * resource path, then checks the shown text, the current URL, the loading flag or the toolbar. The
 * bundled page is what the view shows whenever the address is empty, is not a web address, or
 * fails to load.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "text/Codepage.h"
#include "ui/PageView.h"
#include "web/LoopbackHttp.h"

namespace tessavo {
namespace {

// Runs the event loop until `done` holds; false after a generous deadline (a hang, not a speed
// check).
bool waitFor(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    // Fifteen seconds is longer than the ten-second fetch time-out that quickDeploy sets, so a
    // fetch that fails by time-out still reports before this gives up.
    if (timer.elapsed() > 15000) return false;
    // Handles pending events for at most 20 ms per pass, so the view's queued work can run before
    // done is checked again.
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// A small maker site: GBK and UTF-8 pages, a 404, a big page and a page held back on request.
class MakerSite {
 public:
  // The handlers run on the server's own threads while the test thread reads their results, which
  // is why the counters are atomic and the other shared fields sit behind mutex.
  MakerSite() {
    auto& s = http.server;
    // The body is turned into GBK bytes and the charset is named only in the Content-Type header,
    // so the view has to decode by the header; the relative link is the one the link test
    // resolves.
    s.Get("/news-gbk", [this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.set_content(utf8ToGbk("<html><body><p>最新消息：新版本</p>"
                                "<a href=\"/other\">more</a></body></html>"),
                      "text/html; charset=gbk");
    });
    // The header names no charset here; only the meta tag inside the page declares UTF-8.
    s.Get("/meta-utf8", [this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.set_content(
          "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
          "</head><body><p>帮助页面 UTF-8</p></body></html>",
          "text/html");
    });
    s.Get("/page-a", [this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      ++hitsA;
      res.set_content("<p>page A</p>", "text/html; charset=utf-8");
    });
    // The body carries this handler's own count, so "page B 1" is the first answer and "page B 2"
    // proves that a second request reached the server.
    s.Get("/page-b", [this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      ++hitsB;
      res.set_content("<p>page B " + std::to_string(hitsB.load()) + "</p>",
                      "text/html; charset=utf-8");
    });
    s.Get("/missing", [this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.status = 404;
      res.set_content("<p>not here</p>", "text/html");
    });
    // The body is 5007 bytes ("<p>", 5000 'x', "</p>"), over the 1000-byte maxBodyBytes cap that
    // one failure case sets.
    s.Get("/big", [this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.set_content("<p>" + std::string(5000, 'x') + "</p>", "text/html");
    });
    // Parks this server thread until letGo sets release; the predicate keeps a spurious wake-up
    // from ending the wait and lets a letGo that came first pass straight through.
    s.Get("/held", [this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      std::unique_lock lock(mutex);
      released.wait(lock, [this] { return release; });
      res.set_content("<p>held page</p>", "text/html; charset=utf-8");
    });
    // Through a proxy the request line carries the whole address.
    s.Get(".*/proxied", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits;
      {
        std::lock_guard lock(mutex);
        proxiedHost = req.get_header_value("Host");
      }
      res.set_content("<p>through the proxy</p>", "text/html; charset=utf-8");
    });
    http.start();
  }
  ~MakerSite() {
    // Releasing first matters: a handler still parked in /held would otherwise keep stop from
    // returning.
    letGo();
    http.stop();  // waits for the handlers, before the lock they use goes away
  }

  // Setting release under the lock before notify_all means a handler that has just checked the
  // predicate cannot miss the change.
  void letGo() {
    {
      std::lock_guard lock(mutex);
      release = true;
    }
    released.notify_all();
  }
  QString url(const char* path) const { return QString::fromStdString(http.base() + path); }

  test::LoopbackHttp http;
  // hits counts every request to any path; hitsA and hitsB count only their own page, for the
  // back/forward checks.
  std::atomic<int> hits{0};
  std::atomic<int> hitsA{0};
  std::atomic<int> hitsB{0};
  std::mutex mutex;
  std::condition_variable released;
  // Guarded by mutex; the closing test reads it to see whether the held answer was ever let go.
  bool release = false;
  std::string proxiedHost;
};

// Collects every pageLoaded emission in order; in these tests the flag is true for a page fetched
// from the server and false when the bundled page stood in.
struct Loaded {
  std::vector<std::pair<QUrl, bool>> pages;
  explicit Loaded(PageView& view) {
    QObject::connect(&view, &PageView::pageLoaded,
                     [this](const QUrl& url, bool fetched) { pages.emplace_back(url, fetched); });
  }
};

// Ten seconds, inside waitFor's fifteen, so a stuck fetch ends in a failure the test can see.
DeploySettings quickDeploy() {
  DeploySettings deploy;
  deploy.timeoutSeconds = 10;
  return deploy;
}

// Each case gets a fresh view; decoding with the wrong charset would garble the text and make the
// contains check fail.
TEST(PageView, DecodesFetchedPagesByTheirDeclaredCharset) {
  MakerSite site;
  const struct {
    const char* path;
    const char* text;
  } cases[] = {{"/news-gbk", "最新消息：新版本"}, {"/meta-utf8", "帮助页面 UTF-8"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    PageView view(quickDeploy());
    Loaded loaded(view);
    view.setHome(site.url(c.path), QStringLiteral(":/pages/news.html"));
    ASSERT_TRUE(waitFor([&] { return !loaded.pages.empty(); }));
    EXPECT_TRUE(loaded.pages.front().second);
    EXPECT_EQ(view.currentUrl(), QUrl(site.url(c.path)));
    EXPECT_TRUE(view.currentText().contains(QString::fromUtf8(c.text)))
        << view.currentText().toStdString();
  }
}

// The first three cases never start a fetch, so the bundled page is shown at once. The other four
// fetch and fail: port 1 on the loopback has no listener, and /held with a one-second time-out is
// never released before the view gives up.
TEST(PageView, BundledPageStandsInForEmptyOrFailingAddresses) {
  MakerSite site;
  DeploySettings capped = quickDeploy();
  capped.maxBodyBytes = 1000;
  DeploySettings impatient = quickDeploy();
  impatient.timeoutSeconds = 1;
  const struct {
    const char* name;
    QString address;
    DeploySettings deploy;
    bool fetches;
  } cases[] = {
      {"empty", QString(), quickDeploy(), false},
      {"blank", QStringLiteral("   "), quickDeploy(), false},
      {"not a web address", QStringLiteral("file:///etc/passwd"), quickDeploy(), false},
      {"404", site.url("/missing"), quickDeploy(), true},
      {"over the body cap", site.url("/big"), capped, true},
      {"nobody listening", QStringLiteral("http://127.0.0.1:1/news"), quickDeploy(), true},
      {"no answer within the time-out", site.url("/held"), impatient, true},
  };
  const QString welcome = QStringLiteral("欢迎使用 Tessavo");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageView view(c.deploy);
    Loaded loaded(view);
    view.setHome(c.address, QStringLiteral(":/pages/news.html"));
    // A failed fetch reports false and shows the "无法打开" note, along with the bundled page's
    // welcome text.
    if (c.fetches) {
      ASSERT_TRUE(waitFor([&] { return !loaded.pages.empty(); }));
      EXPECT_FALSE(loaded.pages.front().second);
      EXPECT_TRUE(view.currentText().contains(QStringLiteral("无法打开")));
    } else {
      // With no fetch, the view sits on the qrc form of the bundled resource path and is not
      // loading, which is checked without any wait.
      EXPECT_EQ(view.currentUrl(), QUrl(QStringLiteral("qrc:/pages/news.html")));
      EXPECT_FALSE(view.isLoading());
    }
    EXPECT_TRUE(view.currentText().contains(welcome)) << view.currentText().toStdString();
  }
}

TEST(PageView, FetchesOffTheGuiThread) {
  MakerSite site;
  PageView view(quickDeploy());
  Loaded loaded(view);
  // The server holds the answer back; the window stays responsive and says it is loading.
  view.setHome(site.url("/held"), QStringLiteral(":/pages/news.html"));
  // setHome has already returned while the server is parked, so loading must be true before any
  // events run.
  EXPECT_TRUE(view.isLoading());
  ASSERT_TRUE(waitFor([&] { return site.hits.load() == 1; }));
  // Once the request is known to have arrived, one more pass of events lets the view show its
  // "正在打开" note.
  QApplication::processEvents();
  EXPECT_TRUE(view.currentText().contains(QStringLiteral("正在打开")));
  // Lets the parked handler answer; the page then arrives and loading ends.
  site.letGo();
  ASSERT_TRUE(waitFor([&] { return !loaded.pages.empty(); }));
  EXPECT_FALSE(view.isLoading());
  EXPECT_TRUE(view.currentText().contains(QStringLiteral("held page")));
}

TEST(PageView, ClosingDuringAFetchDoesNotWaitForTheServer) {
  MakerSite site;
  DeploySettings patient = quickDeploy();
  patient.timeoutSeconds = 600;  // only the cancel can end this transfer in time
  {
    PageView view(patient);
    view.setHome(site.url("/held"), QStringLiteral(":/pages/news.html"));
    // Leaving this block destroys the view while the handler is still parked in /held.
    ASSERT_TRUE(waitFor([&] { return site.hits.load() == 1; }));
  }
  // The view is gone while the server still holds its answer.
  std::lock_guard lock(site.mutex);
  // release is still false, so the view's destructor returned without the server ever answering;
  // only the site's own destructor lets the handler go.
  EXPECT_FALSE(site.release);
}

TEST(PageView, UsesTheDeploymentProxy) {
  MakerSite site;
  DeploySettings deploy = quickDeploy();
  deploy.proxy = "127.0.0.1:" + std::to_string(site.http.port);
  PageView view(deploy);
  Loaded loaded(view);
  view.setHome(QStringLiteral("http://news.tessavo.example/proxied"),
               QStringLiteral(":/pages/news.html"));
  ASSERT_TRUE(waitFor([&] { return !loaded.pages.empty(); }));
  EXPECT_TRUE(loaded.pages.front().second);
  EXPECT_TRUE(view.currentText().contains(QStringLiteral("through the proxy")));
  std::lock_guard lock(site.mutex);
  // The original host still reaches the server, in the Host header.
  EXPECT_EQ(site.proxiedHost, "news.tessavo.example");
}

TEST(PageView, ToolbarHomeBackForwardRefresh) {
  MakerSite site;
  PageView view(quickDeploy());
  Loaded loaded(view);
  EXPECT_EQ(view.homeButton()->text(), QStringLiteral("主页"));
  EXPECT_EQ(view.backButton()->text(), QStringLiteral("后退"));
  EXPECT_EQ(view.forwardButton()->text(), QStringLiteral("前进"));
  EXPECT_EQ(view.refreshButton()->text(), QStringLiteral("刷新"));

  view.setHome(site.url("/page-a"), QStringLiteral(":/pages/news.html"));
  ASSERT_TRUE(waitFor([&] { return loaded.pages.size() == 1; }));
  // Only one page is in the history, so there is nothing to go back to.
  EXPECT_FALSE(view.backButton()->isEnabled());
  view.browser()->setSource(QUrl(site.url("/page-b")));
  ASSERT_TRUE(waitFor([&] { return loaded.pages.size() == 2; }));
  EXPECT_TRUE(view.currentText().contains(QStringLiteral("page B 1")));
  ASSERT_TRUE(view.backButton()->isEnabled());

  view.backButton()->click();  // from memory, no new request
  EXPECT_TRUE(view.currentText().contains(QStringLiteral("page A")));
  EXPECT_TRUE(view.forwardButton()->isEnabled());
  view.forwardButton()->click();
  EXPECT_TRUE(view.currentText().contains(QStringLiteral("page B 1")));
  // Back and forward came from memory, so each page was requested only once.
  EXPECT_EQ(site.hitsA.load(), 1);
  EXPECT_EQ(site.hitsB.load(), 1);

  view.refreshButton()->click();  // asks the server again
  ASSERT_TRUE(waitFor([&] { return loaded.pages.size() == 3; }));
  // The count in the body is now 2, so refresh really asked the server again.
  EXPECT_TRUE(view.currentText().contains(QStringLiteral("page B 2")));

  // Home returns to the setHome address; the text is checked at once, without waiting for a load.
  view.homeButton()->click();
  EXPECT_EQ(view.currentUrl(), QUrl(site.url("/page-a")));
  EXPECT_TRUE(view.currentText().contains(QStringLiteral("page A")));
}

TEST(PageView, LinksOpenOnlyHttpInTheSystemBrowser) {
  MakerSite site;
  PageView view(quickDeploy());
  Loaded loaded(view);
  std::vector<QUrl> opened;
  view.setLinkOpener([&](const QUrl& url) { opened.push_back(url); });
  view.setHome(site.url("/news-gbk"), QStringLiteral(":/pages/news.html"));
  ASSERT_TRUE(waitFor([&] { return !loaded.pages.empty(); }));
  const QUrl page = view.currentUrl();

  const struct {
    const char* link;
    const char* opens;  // nullptr: nothing is handed to the browser
  } cases[] = {
      {"/other", "/other"},  // relative to the page
      {"https://example.com/x", "https://example.com/x"},
      {"HTTP://example.com/y", "http://example.com/y"},
      {"mailto:someone@example.com", nullptr},
      {"file:///etc/passwd", nullptr},
      {"javascript:alert(1)", nullptr},
      {"#top", nullptr},  // an anchor in the same page
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    opened.clear();
    // Emitting the browser's anchorClicked stands in for a user's click, without laying out the
    // page.
    emit view.browser()->anchorClicked(QUrl(QString::fromUtf8(c.link)));
    if (c.opens) {
      ASSERT_EQ(opened.size(), 1u);
      // Targets are compared after resolving against the page, so "/other" means the site's
      // /other.
      EXPECT_EQ(opened.front(), page.resolved(QUrl(QString::fromUtf8(c.opens))));
    } else {
      EXPECT_TRUE(opened.empty());
    }
    // Dropping the fragment lets "#top" pass: an anchor may move the view within the page but not
    // away from it.
    EXPECT_EQ(view.currentUrl().adjusted(QUrl::RemoveFragment), page);  // the view stays put
  }
}

// An empty address never fetches, so the help resource is shown at once and read without waiting.
TEST(PageView, BundledHelpIsARealGuide) {
  PageView view(quickDeploy());
  view.setHome(QString(), QStringLiteral(":/pages/help.html"));
  const QString text = view.currentText();
  for (const char* topic : {"单个采集", "列表采集", "店铺采集", "列表文件", "下载配置", "淘宝助理",
                            "商机助理", "tessavo-cli"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(topic))) << topic;
  // Its table of contents stays inside the view.
  std::vector<QUrl> opened;
  view.setLinkOpener([&](const QUrl& url) { opened.push_back(url); });
  // A same-page anchor is followed inside the view and never handed to the opener.
  emit view.browser()->anchorClicked(QUrl(QStringLiteral("#cli")));
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(view.currentUrl().adjusted(QUrl::RemoveFragment),
            QUrl(QStringLiteral("qrc:/pages/help.html")));
}

}  // namespace
}  // namespace tessavo
