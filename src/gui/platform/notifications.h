#pragma once
#include <string>

namespace stavora {

// Desktop notifications.
class Notifier {
  public:
    virtual ~Notifier() = default;
    // Fire and forget: no answer is awaited and a missing service is not an error.
    virtual void notify(const std::string& summary, const std::string& body) = 0;
};

// org.freedesktop.Notifications on the session bus.
class DbusNotifier : public Notifier {
  public:
    void notify(const std::string& summary, const std::string& body) override;
};

}  // namespace stavora
