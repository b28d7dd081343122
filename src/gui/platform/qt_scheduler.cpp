#include <QThread>
#include <QTimerEvent>

#include "gui/platform/qt_adapters.h"

namespace stavora {

QtScheduler::QtScheduler() { clock_.start(); }

// The host's timers end with it.
QtScheduler::~QtScheduler() = default;

TimerId QtScheduler::after(int ms, std::function<void()> fn) {
    const int qt_id = host_.startTimer(ms < 0 ? 0 : ms, Qt::PreciseTimer);
    if (qt_id == 0) return 0;  // no timer left: nothing will run
    const TimerId id = next_++;
    timers_[id] = Pending{qt_id, std::move(fn)};
    by_qt_id_[qt_id] = id;
    return id;
}

void QtScheduler::cancel(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    host_.killTimer(it->second.qt_id);
    by_qt_id_.erase(it->second.qt_id);
    timers_.erase(it);
}

void QtScheduler::fire(int qt_id) {
    // Single shot: gone before the callback runs, which may schedule or cancel others.
    host_.killTimer(qt_id);
    auto q = by_qt_id_.find(qt_id);
    if (q == by_qt_id_.end()) return;
    auto it = timers_.find(q->second);
    by_qt_id_.erase(q);
    if (it == timers_.end()) return;
    std::function<void()> fn = std::move(it->second.fn);
    timers_.erase(it);
    fn();
}

void QtScheduler::Host::timerEvent(QTimerEvent* event) { owner_.fire(event->timerId()); }

long long QtScheduler::now_ms() const { return clock_.elapsed(); }

void QtScheduler::pause(int ms) { QThread::msleep(static_cast<unsigned long>(ms < 0 ? 0 : ms)); }

}  // namespace stavora
