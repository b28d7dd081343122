#pragma once
#include <functional>
#include <string>

namespace stavora {

// Delivers one plain-text mail on a worker thread of its own and reports the outcome
// there (ok, error text). The caller hands any message box to the window's thread.
class MailSender {
  public:
    virtual ~MailSender() = default;
    virtual void send(const std::string& to, const std::string& subject, const std::string& body,
                      std::function<void(bool ok, const std::string& error)> done) = 0;
};

}  // namespace stavora
