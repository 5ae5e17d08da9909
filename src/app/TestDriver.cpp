/*
 * Runs a scripted "add to list" in the real window when TESSAVO_TEST_ADD is set: the request is
 * queued until the event loop runs, then a 50 ms poll waits for the work to end and prints the row
 * count. reportForTest prints under the same variable.
 */
#include "app/TestDriver.h"

#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/MainWindow.h"

namespace tessavo {

void startTestAddIfAsked(MainWindow& window) {
  const char* value = std::getenv("TESSAVO_TEST_ADD");
  if (value == nullptr) return;
  const std::string text = value;
  const size_t space = text.find(' ');
  const std::string mode = text.substr(0, space);
  const int navItem = mode == "single" ? 2 : mode == "list" ? 3 : mode == "shop" ? 4 : 0;
  if (space == std::string::npos || navItem == 0) {
    std::fprintf(stderr, "tessavo: TESSAVO_TEST_ADD must be \"single|list|shop ADDRESS\"\n");
    return;
  }
  const QString address = QString::fromStdString(text.substr(space + 1));
  // A zero-delay timer fires only once the event loop is running, after start-up has shown the
  // window.
  QTimer::singleShot(0, &window, [&window, navItem, address] {
    window.activateNavItem(navItem);
    window.addressBox()->setText(address);
    window.addToList();
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll] {
      // Keeps waiting while either the press or any list-page reader is still running.
      if (window.pressRunning() || window.readersRunning()) return;
      poll->stop();
      poll->deleteLater();
      std::fprintf(stderr, "tessavo: test add ended, %d rows\n", window.itemList().rowCount());
      std::fflush(stderr);
    });
    poll->start(50);
  });
}

void reportForTest(const char* what) {
  if (std::getenv("TESSAVO_TEST_ADD") == nullptr) return;
  std::fprintf(stderr, "tessavo: %s\n", what);
  std::fflush(stderr);
}

}  // namespace tessavo
