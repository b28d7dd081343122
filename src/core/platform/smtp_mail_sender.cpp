/*
 * Sends mails in the background, one detached thread for each, and reports the outcome through a
 * callback. send() takes a snapshot of the account and hands it to the worker, which calls
 * deliver() and then the callback. A shared counter tracks the running workers, and the destructor
 * waits for it to reach zero before it shuts libcurl down. The Settings object is held by
 * reference and must outlive the sender.
 */
#include "core/platform/smtp_mail_sender.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace stavora {

SmtpMailSender::SmtpMailSender(const Settings& settings, std::string ca_file)
    : settings_(settings), ca_file_(std::move(ca_file)) {
    // Once, before any worker starts: libcurl's global set-up is not thread-safe.
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

SmtpMailSender::~SmtpMailSender() {
    std::unique_lock lock(in_flight_->mu);
    in_flight_->idle.wait(lock, [this] { return in_flight_->running == 0; });
    lock.unlock();
    curl_global_cleanup();
}

SmtpAccount SmtpMailSender::account() const {
    SmtpAccount a;
    a.host = settings_.get(setting::smtp_host);
    const std::string port = settings_.get(setting::smtp_port);
    a.port = 465;
    // An empty setting keeps 465. Text without a leading number, or a number too large for int,
    // throws and becomes -1; 70000 converts and is refused by the delivery's range check.
    if (!port.empty()) {
        try {
            a.port = std::stoi(port);
        } catch (const std::exception&) {
            a.port = -1;  // reported by the delivery
        }
    }
    a.user = settings_.get(setting::smtp_user);
    a.password = settings_.get(setting::smtp_password);
    a.ca_file = ca_file_;
    return a;
}

void SmtpMailSender::send(const std::string& to, const std::string& subject,
                          const std::string& body,
                          std::function<void(bool ok, const std::string& error)> done) {
    // The settings are read here, on the caller's thread; the worker gets its own copies.
    SmtpAccount acc = account();
    const std::time_t date = std::time(nullptr);
    {
        std::lock_guard lock(in_flight_->mu);
        // Counted before the thread exists, so a destructor that runs right after send() already
        // waits for it.
        ++in_flight_->running;
    }
    // The worker shares ownership of the counter and does not capture this, so the mutex is still
    // there when it unlocks after the last notification.
    std::thread([state = in_flight_, acc = std::move(acc), to, subject, body, date,
                 done = std::move(done)] {
        const std::string error = deliver(acc, to, subject, body, date);
        if (done) done(error.empty(), error);
        std::lock_guard lock(state->mu);
        // Lowered only after the callback returns, so the destructor waits for callbacks as well.
        --state->running;
        state->idle.notify_all();
    }).detach();
}

std::string SmtpMailSender::deliver(const SmtpAccount& account, const std::string& to,
                                    const std::string& subject, const std::string& body,
                                    std::time_t date) {
    return smtp_deliver(account, to, subject, body, date);
}

}  // namespace stavora
