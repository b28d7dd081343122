#include "gui/platform/busy_cursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QThread>

namespace stavora {

std::shared_ptr<void> show_busy_cursor() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) return nullptr;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // The call blocks the window; without this the new cursor would show only after it.
    QGuiApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return std::shared_ptr<void>(nullptr, [](void*) { QGuiApplication::restoreOverrideCursor(); });
}

}  // namespace stavora
