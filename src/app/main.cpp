// tessavo: the desktop window over the core.
#include <curl/curl.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/Startup.h"
#include "web/Transport.h"

int main(int argc, char** argv) {
  // The usage and bad arguments are answered before Qt looks for a display, so that they work
  // in a terminal without one.
  {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    tessavo::AppOptions options;
    std::string error;
    if (!tessavo::parseAppArguments(arguments, options, error)) {
      std::fprintf(stderr, "tessavo: %s\n%s", error.c_str(),
                   tessavo::appUsage().toLocal8Bit().constData());
      return 2;
    }
    if (options.help) {
      std::fputs(tessavo::appUsage().toLocal8Bit().constData(), stdout);
      return 0;
    }
  }
  // Without a screen Qt would abort; the command line works without one.
  if (!tessavo::displayAvailable(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                                 std::getenv("WAYLAND_DISPLAY"))) {
    std::fprintf(stderr, "%s\n", tessavo::kNoDisplayMessage);
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int status = 0;
  {
    QApplication app(argc, argv);
    status = tessavo::runApplication(QApplication::arguments());
  }
  // The main thread's reused transfer handles must go before libcurl itself.
  tessavo::releaseThreadTransfers();
  curl_global_cleanup();
  return status;
}
