/*
 * Runs callbacks once after a delay, with one QTimer per call. The timers_ map holds those still
 * pending: after() adds an entry, and firing or cancel() takes it out again.
 */
#include <QThread>
#include <QTimer>

#include "platform/qt_adapters.h"

namespace stavora {

QtScheduler::QtScheduler() = default;

QtScheduler::~QtScheduler() {
    for (auto& [id, t] : timers_) delete t;
}

TimerId QtScheduler::after(int ms, std::function<void()> fn) {
    TimerId id = next_++;
    auto* t = new QTimer(&context_);
    t->setSingleShot(true);
    t->setTimerType(Qt::PreciseTimer);
    QObject::connect(t, &QTimer::timeout, &context_, [this, id, fn = std::move(fn)] {
        auto it = timers_.find(id);
        if (it != timers_.end()) {
            // The timer is still emitting its signal and owns this lambda, so it may only be
            // deleted later. Its entry goes before fn runs, so a cancel() of this id from inside
            // fn does nothing.
            it->second->deleteLater();
            timers_.erase(it);
        }
        fn();
    });
    timers_[id] = t;
    t->start(ms < 0 ? 0 : ms);
    return id;
}

void QtScheduler::cancel(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
}

void QtScheduler::pause(int ms) { QThread::msleep(static_cast<unsigned long>(ms < 0 ? 0 : ms)); }

}  // namespace stavora
