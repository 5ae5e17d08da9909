#pragma once
// A small page viewer for the maker's news and help pages: a toolbar ("主页", "后退", "前进",
// "刷新") over a QTextBrowser. http(s) pages and their pictures are fetched with the core's
// InetClient on a worker thread of the view, through the deployment's proxy, time-out and body
// cap, and decoded by their declared charset. A page bundled in the program stands in when the
// address is empty or the page cannot be fetched. Links to http(s) addresses open in the system
// browser; links inside a bundled page stay in the view.
#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "settings/DeploySettings.h"
#include "web/CancelToken.h"

class QPushButton;

namespace tessavo {

class PageView;

// The browser part: every resource it asks for comes from the view.
class PageBrowser : public QTextBrowser {
  Q_OBJECT
 public:
  explicit PageBrowser(PageView* view, QWidget* parent = nullptr);
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  PageView* view_;
};

class PageView : public QWidget {
  Q_OBJECT

 public:
  using LinkOpener = std::function<void(const QUrl&)>;

  explicit PageView(const DeploySettings& deploy, QWidget* parent = nullptr);
  ~PageView() override;

  // Proxy, time-out and body cap of later fetches.
  void setDeploySettings(const DeploySettings& deploy);
  // `url`: the page's address (http or https; anything else, or blank, means the bundled page).
  // `bundledResource`: the Qt resource shown in its place, e.g. ":/pages/news.html". Shows the
  // home page at once.
  void setHome(const QString& url, const QString& bundledResource);

  // The toolbar's actions.
  void goHome();
  void goBack();
  void goForward();
  void refresh();

  // Where http(s) links go; the system browser unless replaced (tests).
  void setLinkOpener(LinkOpener opener) { openLink_ = std::move(opener); }

  QUrl homeUrl() const { return homeUrl_; }
  QUrl currentUrl() const;
  QString currentText() const;
  bool isLoading() const { return !pending_.isEmpty(); }
  PageBrowser* browser() const { return browser_; }
  QPushButton* homeButton() const { return homeButton_; }
  QPushButton* backButton() const { return backButton_; }
  QPushButton* forwardButton() const { return forwardButton_; }
  QPushButton* refreshButton() const { return refreshButton_; }

 signals:
  // A page fetch ended: `fetched` is false when the bundled page stands in for it.
  void pageLoaded(const QUrl& url, bool fetched);

 private:
  friend class PageBrowser;
  enum class Kind { Page, Picture };
  // The worker sees plain bytes only; the GUI side keeps the Qt objects, keyed by job number.
  struct Job {
    int id = 0;
    std::string address;
    Kind kind = Kind::Page;
  };
  struct Result {
    int id = 0;
    bool ok = false;
    std::string body;  // a page as UTF-8 text, a picture as its bytes
  };

  QVariant resource(int type, const QUrl& url);
  void request(const QUrl& url, Kind kind);
  void workerLoop();
  void collectResults();
  void pageArrived(const QUrl& url, bool ok, const QString& html);
  void pictureArrived(const QUrl& url, const QImage& image);
  void reloadKeepingPlace();
  void linkClicked(const QUrl& url);
  QString bundledHtml(bool withNote) const;
  static bool isWebUrl(const QUrl& url);

  PageBrowser* browser_;
  QPushButton* homeButton_;
  QPushButton* backButton_;
  QPushButton* forwardButton_;
  QPushButton* refreshButton_;
  QUrl homeUrl_;
  QUrl bundledUrl_;
  LinkOpener openLink_;

  // GUI thread only.
  QHash<QUrl, QString> pages_;
  QHash<QUrl, QImage> pictures_;
  QSet<QUrl> pending_;
  QHash<int, std::pair<QUrl, Kind>> jobsInFlight_;
  int nextJob_ = 0;
  // Collects finished fetches while any is pending. The GUI thread fetches the results itself,
  // so no worker ever calls into a Qt object.
  QTimer collectTimer_;
  bool reloadQueued_ = false;

  // Shared with the worker.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::deque<Result> results_;
  DeploySettings deploy_;
  bool stopping_ = false;
  CancelToken cancel_;
  std::thread worker_;
};

}  // namespace tessavo
