/*
 * Turns lock signals from several D-Bus sources into one locked state. The constructor subscribes
 * on whichever buses are connected, each signal lands in a slot, and the slots end in set_locked,
 * which emits locked_changed only when the state flips. for_desktop looks up the login session
 * first, because the constructor needs its object path to subscribe.
 */
#include "gui/platform/screen_lock.h"

#include <unistd.h>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QVariant>

namespace stavora {
namespace {
const char* kLogind = "org.freedesktop.login1";
const char* kSessionInterface = "org.freedesktop.login1.Session";
}  // namespace

ScreenLockWatcher::ScreenLockWatcher(QDBusConnection session, Logind logind, QObject* parent)
    : QObject(parent) {
    if (session.isConnected()) {
        // Empty service and path match any sender and object, so whichever screen saver is running
        // is heard.
        for (const char* iface : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"})
            session.connect(QString(), QString(), iface, "ActiveChanged", this,
                            SLOT(on_active_changed(bool)));
    }
    // Only this session's object: another user's lock on the same machine is not ours.
    if (logind.bus.isConnected() && !logind.session_path.isEmpty()) {
        logind.bus.connect(logind.service, logind.session_path, kSessionInterface, "Lock", this,
                           SLOT(on_lock()));
        logind.bus.connect(logind.service, logind.session_path, kSessionInterface, "Unlock", this,
                           SLOT(on_unlock()));
        logind.bus.connect(logind.service, logind.session_path, "org.freedesktop.DBus.Properties",
                           "PropertiesChanged", this,
                           SLOT(on_properties_changed(QString, QVariantMap, QStringList)));
    }
}

QString ScreenLockWatcher::logind_session_path(QDBusConnection system) {
    if (!system.isConnected()) return {};
    QDBusMessage call = QDBusMessage::createMethodCall(
        kLogind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "GetSessionByPID");
    call << uint(::getpid());
    // Answered at once by a running login manager; without one the bus says so at once.
    QDBusReply<QDBusObjectPath> reply = system.call(call, QDBus::Block, 2000);
    // An error reply or a timeout after two seconds gives an empty path, and the constructor then
    // skips the login manager.
    return reply.isValid() ? reply.value().path() : QString();
}

ScreenLockWatcher* ScreenLockWatcher::for_desktop(QObject* parent) {
    QDBusConnection system = QDBusConnection::systemBus();
    Logind logind{system, kLogind, logind_session_path(system)};
    return new ScreenLockWatcher(QDBusConnection::sessionBus(), logind, parent);
}

void ScreenLockWatcher::on_active_changed(bool active) { set_locked(active); }
void ScreenLockWatcher::on_lock() { set_locked(true); }
void ScreenLockWatcher::on_unlock() { set_locked(false); }

void ScreenLockWatcher::on_properties_changed(const QString& interface, const QVariantMap& changed,
                                              const QStringList&) {
    // The signal also carries other interfaces' properties. An update without LockedHint leaves
    // the state alone.
    if (interface != kSessionInterface) return;
    auto it = changed.find("LockedHint");
    if (it != changed.end()) set_locked(it->toBool());
}

// One lock may arrive as ActiveChanged, Lock and LockedHint; the first flips the state and the
// repeats stop here. The state is stored before the signal, so a receiver calling locked() reads
// the new value.
void ScreenLockWatcher::set_locked(bool locked) {
    if (locked == locked_) return;
    locked_ = locked;
    emit locked_changed(locked);
}

}  // namespace stavora
