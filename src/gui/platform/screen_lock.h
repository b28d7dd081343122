#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace stavora {

// Tells when the screen is locked and unlocked, from the desktop's screen savers on the
// session bus (org.freedesktop.ScreenSaver, org.gnome.ScreenSaver: ActiveChanged) and from
// the login manager on the system bus (this session's Lock/Unlock and LockedHint).
class ScreenLockWatcher : public QObject {
    Q_OBJECT

  public:
    struct Logind {
        QDBusConnection bus;
        QString service;       // the login manager's name; empty: any sender (tests)
        QString session_path;  // this session's object; empty: the login manager is not watched
    };
    ScreenLockWatcher(QDBusConnection session, Logind logind, QObject* parent = nullptr);
    // The session bus and the login manager on the system bus, with this process's session.
    static ScreenLockWatcher* for_desktop(QObject* parent);
    // This process's session object of the login manager, or empty.
    static QString logind_session_path(QDBusConnection system);

    bool locked() const { return locked_; }

  signals:
    void locked_changed(bool locked);

  private slots:
    void on_active_changed(bool active);
    void on_lock();
    void on_unlock();
    void on_properties_changed(const QString& interface, const QVariantMap& changed,
                               const QStringList& invalidated);

  private:
    void set_locked(bool locked);
    bool locked_ = false;
};

}  // namespace stavora
