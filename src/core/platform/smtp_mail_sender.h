#pragma once
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "core/platform/mail_sender.h"
#include "core/platform/settings.h"
#include "core/platform/smtp_delivery.h"

namespace stavora {

// MailSender over libcurl's smtps://: TLS from the first byte, the server's certificate and
// host name checked, login, one multipart/mixed message with one text/plain part, QUIT.
// Each send runs on a thread of its own; the outcome callback runs on that thread.
class SmtpMailSender : public MailSender {
  public:
    // ca_file: a CA bundle trusted in addition to the system's (tests); "" for none.
    explicit SmtpMailSender(const Settings& settings, std::string ca_file = {});
    // Waits for the mails still in flight, so no callback outlives the sender.
    ~SmtpMailSender() override;
    SmtpMailSender(const SmtpMailSender&) = delete;
    SmtpMailSender& operator=(const SmtpMailSender&) = delete;

    void send(const std::string& to, const std::string& subject, const std::string& body,
              std::function<void(bool ok, const std::string& error)> done) override;

    // The account as the settings give it now.
    SmtpAccount account() const;

    // One delivery, blocking: "" on success, otherwise the error's text.
    static std::string deliver(const SmtpAccount& account, const std::string& to,
                               const std::string& subject, const std::string& body,
                               std::time_t date);

  private:
    struct InFlight {
        std::mutex mu;
        std::condition_variable idle;
        int running = 0;
    };
    const Settings& settings_;
    std::string ca_file_;
    std::shared_ptr<InFlight> in_flight_ = std::make_shared<InFlight>();
};

}  // namespace stavora
