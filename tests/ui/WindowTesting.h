#pragma once
// A main window for one test: its own program folder, one credential, dialogs answered by the
// test, and the exit code it asked for recorded instead of ending the test program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <functional>
#include <memory>

#include "Catalogue.h"
#include "openapi/CredentialPool.h"
#include "support/TempDir.h"
#include "ui/DialogSeam.h"
#include "ui/MainWindow.h"

namespace tessavo::test {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DialogSeam::reset();
    DialogSeam::setHeadless(true);
    DialogSeam::setUrlOpener([this](const QUrl& url) { opened.push_back(url); });
    pool.add({"1234567", "abcdefghij"});
  }
  void TearDown() override {
    window.reset();
    DialogSeam::reset();
  }

  MainWindow& makeWindow(MainWindowOptions options = {}) {
    if (options.homeDir.empty()) options.homeDir = home.path();
    options.exit = [this](int code) { exitCode = code; };
    window = std::make_unique<MainWindow>(std::move(options), pool);
    return *window;
  }

  // Queues the first `offers` offers the gateway knows of `catalogue` and names the package
  // out/package.csv in the program folder: a window ready for 生成数据包.
  void queueCatalogueOffers(MainWindow& w, const sandbox::Catalogue& catalogue, int offers) {
    int added = 0;
    for (const sandbox::Offer& o : catalogue.offers) {
      if (!o.apiKnown || added == offers) continue;
      w.itemList().appendItem({o.listTitle, o.listPrice, o.pageAddress(), o.id});
      ++added;
    }
    w.setOutputPath(QString::fromStdString(home.file("out/package.csv")));
    w.settle();
  }

  // Runs the event loop until `done` holds or `ms` pass; returns `done()`.
  static bool waitFor(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
  }

  TempDir home;
  CredentialPool pool;
  std::unique_ptr<MainWindow> window;
  std::vector<QUrl> opened;
  int exitCode = -1;
};

}  // namespace tessavo::test
