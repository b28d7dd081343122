/*
 * Sends a desktop notification as a D-Bus method call on the session bus, and silently does
 * nothing when that bus is not connected.
 */
#include "gui/platform/notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace stavora {

void DbusNotifier::notify(const std::string& summary, const std::string& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                       "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    QVariantMap hints;
    hints.insert("category", QString("presence"));
    // The argument order and types form the call's signature, so the uint and int casts matter.
    // Zero replaces no earlier notification, and -1 leaves the display time to the desktop.
    call << QString("Stavora") << uint(0) << QString() << QString::fromStdString(summary)
         << QString::fromStdString(body) << QStringList() << hints << int(-1);
    // Sent without waiting for the answer: the window never waits for the desktop.
    bus.send(call);
}

}  // namespace stavora
