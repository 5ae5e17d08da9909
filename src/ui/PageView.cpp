/*
 * Answers every resource request from the QTextBrowser. Bundled qrc pages and files are read at
 * once, while http(s) pages and pictures come from GUI-side caches or are queued as jobs for one
 * worker thread. request() records each job under a number and wakes the worker, which fetches
 * with the deploy settings of that moment and pushes a plain Result. A 25 ms timer on the GUI
 * thread swaps those results out and hands them to pageArrived or pictureArrived, which fill the
 * caches and reload the browser so its next ask finds the data. The mutex guards only the two
 * queues, the settings and the stop flag.
 */
#include "ui/PageView.h"

#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include "discovery/PageText.h"
#include "ui/UiResources.h"
#include "web/InetClient.h"

namespace tessavo {

namespace {

// The status code of the last response in a raw header block (redirects come first); 0 if none.
int finalStatus(const std::string& rawHeaders) {
  int status = 0;
  size_t pos = 0;
  while ((pos = rawHeaders.find("HTTP/", pos)) != std::string::npos) {
    // Only an "HTTP/" at the start of a line counts as a status line, and each later one
    // overwrites status, so the last response wins: "HTTP/1.1 301 Moved\r\n...\r\nHTTP/1.1 200 OK"
    // gives 200.
    if (pos == 0 || rawHeaders[pos - 1] == '\n') {
      const size_t space = rawHeaders.find(' ', pos);
      if (space != std::string::npos) status = std::atoi(rawHeaders.c_str() + space + 1);
    }
    // Stepping past every match, line start or not, keeps the search moving forward.
    pos += 5;
  }
  return status;
}

// How often finished fetches are picked up while any is pending.
constexpr int kCollectIntervalMs = 25;

QUrl withoutFragment(QUrl url) {
  url.setFragment(QString());
  return url;
}

QString escaped(const QString& text) { return text.toHtmlEscaped(); }

}  // namespace

PageBrowser::PageBrowser(PageView* view, QWidget* parent) : QTextBrowser(parent), view_(view) {}

QVariant PageBrowser::loadResource(int type, const QUrl& name) {
  return view_->resource(type, name);
}

PageView::PageView(const DeploySettings& deploy, QWidget* parent)
    : QWidget(parent), deploy_(deploy) {
  // Registers the bundled resources before any qrc path is read.
  initUiResources();
  browser_ = new PageBrowser(this, this);
  // With link opening off, navigation is left to linkClicked, which chooses between scrolling,
  // staying in the view and the link opener.
  browser_->setOpenLinks(false);
  browser_->setOpenExternalLinks(false);
  connect(browser_, &QTextBrowser::anchorClicked, this, &PageView::linkClicked);

  homeButton_ = new QPushButton(QStringLiteral("主页"), this);
  backButton_ = new QPushButton(QStringLiteral("后退"), this);
  forwardButton_ = new QPushButton(QStringLiteral("前进"), this);
  refreshButton_ = new QPushButton(QStringLiteral("刷新"), this);
  backButton_->setEnabled(false);
  forwardButton_->setEnabled(false);
  connect(homeButton_, &QPushButton::clicked, this, &PageView::goHome);
  connect(backButton_, &QPushButton::clicked, this, &PageView::goBack);
  connect(forwardButton_, &QPushButton::clicked, this, &PageView::goForward);
  connect(refreshButton_, &QPushButton::clicked, this, &PageView::refresh);
  // The buttons follow the browser's history, so they stay disabled until it reports an entry in
  // that direction.
  connect(browser_, &QTextBrowser::backwardAvailable, backButton_, &QWidget::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forwardButton_, &QWidget::setEnabled);

  auto* toolbar = new QHBoxLayout;
  toolbar->setContentsMargins(0, 0, 0, 0);
  toolbar->setSpacing(4);
  for (QPushButton* b : {homeButton_, backButton_, forwardButton_, refreshButton_}) {
    // No toolbar button becomes the default button when the view sits in a dialog.
    b->setAutoDefault(false);
    toolbar->addWidget(b);
  }
  toolbar->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addLayout(toolbar);
  layout->addWidget(browser_, 1);
  // The page was made first; Tab goes as the eye does, along the toolbar and then into the page.
  QWidget::setTabOrder(homeButton_, backButton_);
  QWidget::setTabOrder(backButton_, forwardButton_);
  QWidget::setTabOrder(forwardButton_, refreshButton_);
  QWidget::setTabOrder(refreshButton_, browser_);
  browser_->setAccessibleName(QStringLiteral("网页"));

  openLink_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  collectTimer_.setInterval(kCollectIntervalMs);
  // Only request() starts this timer and only collectResults() stops it, so it runs just while
  // jobs are outstanding.
  connect(&collectTimer_, &QTimer::timeout, this, &PageView::collectResults);
}

// The order matters: the flag and the emptied queue keep the worker from taking another job, the
// cancel ends a transfer in progress, the notify wakes a worker that is waiting, and only then
// comes the join.
PageView::~PageView() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  // Ends a transfer in flight at once, so closing the window never waits for a slow server.
  cancel_.cancel();
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

// Under the lock because the worker copies deploy_ each time it takes a job; a fetch already
// running keeps its copy.
void PageView::setDeploySettings(const DeploySettings& deploy) {
  std::lock_guard lock(mutex_);
  deploy_ = deploy;
}

bool PageView::isWebUrl(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  // A host is required as well as the scheme, so an address such as "http:foo" is refused.
  return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

void PageView::setHome(const QString& url, const QString& bundledResource) {
  QString resource = bundledResource;
  // "qrc:/pages/news.html", ":/pages/news.html" and "/pages/news.html" all end up as bundledUrl_
  // "qrc:/pages/news.html".
  if (resource.startsWith(QLatin1String("qrc:"))) resource = resource.mid(4);
  if (!resource.startsWith(QLatin1Char(':'))) resource.prepend(QLatin1Char(':'));
  bundledUrl_ = QUrl(QStringLiteral("qrc") + resource);
  const QUrl address = QUrl(url.trimmed());
  // A blank or non-web address makes the bundled page the home page.
  homeUrl_ = isWebUrl(address) ? address : bundledUrl_;
  goHome();
}

QUrl PageView::currentUrl() const { return browser_->source(); }

QString PageView::currentText() const { return browser_->toPlainText(); }

void PageView::goHome() {
  if (homeUrl_.isEmpty()) return;
  // When home is already showing, reload() reads it again instead of calling setSource with the
  // same address.
  if (browser_->source() == homeUrl_) {
    browser_->reload();
    return;
  }
  browser_->setSource(homeUrl_);
}

void PageView::goBack() { browser_->backward(); }

void PageView::goForward() { browser_->forward(); }

void PageView::refresh() {
  const QUrl current = withoutFragment(browser_->source());
  if (isWebUrl(current)) {
    // With no cached text, the reload's call to resource() queues a fresh fetch for the page.
    pages_.remove(current);
    // Pictures may have changed too; failed ones get another chance.
    pictures_.clear();
    browser_->document()->clear();
  }
  browser_->reload();
}

// ---------------------------------------------------------------------------------------------

QString PageView::bundledHtml(bool withNote) const {
  // The path of "qrc:/pages/news.html" is read as ":/pages/news.html"; an unreadable file gives
  // empty html.
  QFile file(QLatin1Char(':') + bundledUrl_.path());
  QString html;
  if (file.open(QIODevice::ReadOnly)) html = QString::fromUtf8(file.readAll());
  if (!withNote) return html;
  const QString note =
      QStringLiteral(
          "<p style=\"color:#b34718\">无法打开 %1 ，下面是程序自带的页面。点“刷新”可再试。</p>")
          .arg(escaped(homeUrl_.toString()));
  // The note goes just after the opening body tag so it shows above the page; with no "<body" or
  // no '>' after it, the note is put in front of the whole text.
  const int body = html.indexOf(QLatin1String("<body"), 0, Qt::CaseInsensitive);
  const int bodyEnd = body < 0 ? -1 : html.indexOf(QLatin1Char('>'), body);
  if (bodyEnd < 0) return note + html;
  return html.insert(bodyEnd + 1, note);
}

QVariant PageView::resource(int type, const QUrl& rawUrl) {
  // Dropping the fragment makes "page#part" and "page" share one cache entry and one fetch.
  const QUrl url = withoutFragment(rawUrl);
  if (url.scheme() == QLatin1String("qrc")) {
    QFile file(QLatin1Char(':') + url.path());
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    // Html comes back as a string, any other type as raw bytes.
    if (type == QTextDocument::HtmlResource) return QString::fromUtf8(bytes);
    return bytes;
  }
  if (!isWebUrl(url)) return {};  // no local files or other schemes from a web page
  if (type == QTextDocument::HtmlResource) {
    auto found = pages_.constFind(url);
    if (found != pages_.constEnd()) return *found;
    // The first ask for an uncached page queues a fetch and shows a waiting line; pageArrived
    // reloads once the text is cached.
    request(url, Kind::Page);
    return QStringLiteral("<p>正在打开 %1 ……</p>").arg(escaped(url.toString()));
  }
  if (type == QTextDocument::ImageResource) {
    auto found = pictures_.constFind(url);
    // A null cached picture marks a failed fetch: nothing is shown and no new fetch is queued
    // until refresh() empties the cache.
    if (found != pictures_.constEnd()) return found->isNull() ? QVariant() : QVariant(*found);
    request(url, Kind::Picture);
    return {};
  }
  return {};
}

void PageView::request(const QUrl& url, Kind kind) {
  // Repeat asks for an address already being fetched, such as one picture used twice, join the one
  // job.
  if (pending_.contains(url)) return;
  pending_.insert(url);
  // The worker gets only a number and a string; the QUrl and kind stay in jobsInFlight_ for
  // collectResults to match by number.
  const int id = ++nextJob_;
  jobsInFlight_.insert(id, {url, kind});
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back({id, url.toString(QUrl::FullyEncoded).toStdString(), kind});
    // The worker thread starts with the first request and runs until the destructor joins it.
    if (!worker_.joinable()) worker_ = std::thread([this] { workerLoop(); });
  }
  wake_.notify_one();
  if (!collectTimer_.isActive()) collectTimer_.start();
}

// The worker: one request at a time; its result waits in results_ for the GUI thread.
void PageView::workerLoop() {
  for (;;) {
    Job job;
    DeploySettings deploy;
    {
      std::unique_lock lock(mutex_);
      // stopping_ is checked before any job is taken, so on shutdown queued jobs are abandoned.
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      deploy = deploy_;
    }
    InetClient client(TransportOptions::fromDeploy(deploy), &cancel_);
    InetRequest req;
    req.url = job.address;
    req.wantRawHeaders = true;
    std::string body = client.Fetch(req);
    const int status = finalStatus(req.rawHeaders);
    Result result;
    result.id = job.id;
    // A fetch succeeds only with a non-empty body and a final 2xx status: a 301 followed by a 404
    // fails, and so does an empty 200.
    result.ok = !body.empty() && status >= 200 && status < 300;
    if (result.ok) {
      // Pages pass through decodePageText along with the raw headers; pictures keep their bytes.
      result.body = job.kind == Kind::Page ? decodePageText(req.rawHeaders, body) : std::move(body);
    }
    std::lock_guard lock(mutex_);
    results_.push_back(std::move(result));
  }
}

void PageView::collectResults() {
  std::deque<Result> done;
  {
    std::lock_guard lock(mutex_);
    // Swapping under the lock keeps the worker's wait short; the results are handled after the
    // lock is released.
    done.swap(results_);
  }
  for (Result& r : done) {
    const auto job = jobsInFlight_.take(r.id);
    if (job.second == Kind::Page) {
      pageArrived(job.first, r.ok, r.ok ? QString::fromStdString(r.body) : QString());
    } else {
      QImage image;
      // A failed fetch or undecodable bytes leave a null image, which pictureArrived caches as a
      // failure.
      if (r.ok) image.loadFromData(QByteArray::fromStdString(r.body));
      pictureArrived(job.first, image);
    }
  }
  // Polling stops once every numbered job has come back.
  if (jobsInFlight_.isEmpty()) collectTimer_.stop();
}

void PageView::pageArrived(const QUrl& url, bool ok, const QString& html) {
  pending_.remove(url);
  // A failed fetch caches the bundled page with its note under the web address, where it stays
  // until refresh() removes it.
  pages_.insert(url, ok ? html : bundledHtml(true));
  // Only the page on show is reloaded; a page fetched for an address the reader has since left
  // just waits in the cache.
  if (withoutFragment(browser_->source()) == url) {
    browser_->reload();
    // reload() drops the fragment's position; put the reader where the address points.
    const QString fragment = browser_->source().fragment();
    if (!fragment.isEmpty()) browser_->scrollToAnchor(fragment);
  }
  emit pageLoaded(url, ok);
}

void PageView::pictureArrived(const QUrl& url, const QImage& image) {
  pending_.remove(url);
  pictures_.insert(url, image);  // a null picture is remembered too: no endless retries
  if (image.isNull()) return;
  // Added to the document, the image is found there on reload without asking resource() again.
  browser_->document()->addResource(QTextDocument::ImageResource, url, image);
  reloadKeepingPlace();
}

// Several pictures arriving together cost one relayout, and the reader keeps the scroll position.
void PageView::reloadKeepingPlace() {
  // Pictures arriving within the 50 ms find the flag set and add no timer; the one timer reloads
  // for all of them.
  if (reloadQueued_) return;
  reloadQueued_ = true;
  QTimer::singleShot(50, this, [this] {
    reloadQueued_ = false;
    const int position = browser_->verticalScrollBar()->value();
    browser_->reload();
    browser_->verticalScrollBar()->setValue(position);
  });
}

void PageView::linkClicked(const QUrl& link) {
  const QUrl base = browser_->source();
  // Relative links resolve against the current page, so "#top" on "qrc:/pages/help.html" becomes
  // "qrc:/pages/help.html#top".
  const QUrl url = base.resolved(link);
  // A fragment pointing into the page already shown only scrolls.
  if (!link.fragment().isEmpty() && withoutFragment(url) == withoutFragment(base)) {
    browser_->scrollToAnchor(link.fragment());
    return;
  }
  // Bundled pages open inside the view and join its history.
  if (url.scheme() == QLatin1String("qrc")) {
    browser_->setSource(url);
    return;
  }
  if (isWebUrl(url)) openLink_(url);
  // mailto:, file: and the like are not followed.
}

}  // namespace tessavo
