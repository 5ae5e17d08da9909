#include "ui/UiResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerUiResources() {
  Q_INIT_RESOURCE(pictures);
  Q_INIT_RESOURCE(pages);
}

namespace tessavo {

void initUiResources() {
  static const bool done = [] {
    registerUiResources();
    return true;
  }();
  (void)done;
}

}  // namespace tessavo
