#pragma once
// QPainter at its best on this machine. Qt 6.4's raster engine hands batches
// of spans to the global thread pool unless it already runs on a thread of
// that pool; on two cores the hand-off costs more than it gains, so the peer's
// work runs on a pool thread, where Qt paints inline.

#include <QSemaphore>
#include <QThreadPool>

template <class F>
void RunAsQtPaints(F&& work) {
  QSemaphore done;
  QThreadPool::globalInstance()->start([&] {
    work();
    done.release();
  });
  done.acquire();
}
