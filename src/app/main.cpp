// tessavo: the desktop window over the core.
#include <curl/curl.h>

#include <QApplication>

#include "app/Startup.h"
#include "web/Transport.h"

int main(int argc, char** argv) {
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
