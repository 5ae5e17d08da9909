// What the NavBar's partial repaints save: a hover change repaints one or two items into the
// off-screen image and copies their rectangles, a full redraw rebuilds the whole bar.
//   QT_QPA_PLATFORM=offscreen build/release/bench/bench_navbar_paint
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>

#include "ui/NavBar.h"

namespace {

void moveTo(tessavo::NavBar& bar, qreal x) {
  const QPointF pos(x, 30);
  QMouseEvent event(QEvent::MouseMove, pos, bar.mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&bar, &event);
}

struct ShownBar {
  tessavo::NavBar bar;
  ShownBar() {
    bar.addStandardItems();
    bar.resize(736, 64);
    bar.show();
    QApplication::processEvents();
  }
};

// One hover change from item 2 to item 3 and back: two item repaints each, then the window copy.
void BM_HoverChange(benchmark::State& state) {
  ShownBar b;
  for (auto _ : state) {
    moveTo(b.bar, 100);
    b.bar.repaint(b.bar.itemRect(2).united(b.bar.itemRect(3)));
    moveTo(b.bar, 150);
    b.bar.repaint(b.bar.itemRect(2).united(b.bar.itemRect(3)));
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_HoverChange)->Unit(benchmark::kMicrosecond);

// The same hover changes into the off-screen image alone, without the copy to the window.
void BM_HoverPaintOnly(benchmark::State& state) {
  ShownBar b;
  for (auto _ : state) {
    moveTo(b.bar, 100);
    moveTo(b.bar, 150);
  }
  QApplication::processEvents();
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_HoverPaintOnly)->Unit(benchmark::kMicrosecond);

// A whole bar rebuilt and copied (window activation, resize).
void BM_FullRedraw(benchmark::State& state) {
  ShownBar b;
  for (auto _ : state) {
    b.bar.invalidate();
    b.bar.repaint();
  }
  state.counters["fullRedraws"] = b.bar.fullRedrawCount();
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
