/*
 * Moves mails from callers to a fixed set of threads through one bounded deque guarded by mu_.
 * post() appends and wakes one thread; run() takes the front mail under the lock and sends it with
 * the lock released, so a slow send blocks neither callers nor the other threads. The destructor
 * sets stop_, empties the deque and joins, so functions from sender(), which hold the bare this
 * pointer, must not be called after it.
 */
#include "mail_queue.h"

#include <sodium.h>

#include "log_escape.h"

namespace stavora::server {

namespace {
void wipe(std::string& s) { sodium_memzero(s.data(), s.size()); }
}  // namespace

MailQueue::MailQueue(SendMail send, unsigned threads, std::size_t capacity, Log log)
    : send_(std::move(send)), capacity_(capacity), log_(std::move(log)) {
    // run() calls log_ without a check, so an empty one is replaced before the threads start.
    if (!log_) log_ = [](const std::string&) {};
    for (unsigned i = 0; i < std::max(1u, threads); ++i) threads_.emplace_back([this] { run(); });
}

MailQueue::~MailQueue() {
    std::size_t dropped;
    {
        std::lock_guard lock(mu_);
        stop_ = true;
        dropped = queue_.size();
        for (Mail& m : queue_) wipe(m.body);
        queue_.clear();
        cv_.notify_all();
    }
    for (auto& t : threads_) t.join();
    if (dropped) log_(std::to_string(dropped) + " queued mails dropped at the stop");
}

void MailQueue::post(const std::string& to, const std::string& subject, const std::string& body) {
    std::lock_guard lock(mu_);
    if (queue_.size() >= capacity_)
        throw Unavailable("mail queue full (" + std::to_string(capacity_) + " waiting)",
                          "The reset code could not be mailed. Please try again later.");
    queue_.push_back({to, subject, body});
    cv_.notify_one();
}

SendMail MailQueue::sender() {
    return [this](const std::string& to, const std::string& subject, const std::string& body) {
        post(to, subject, body);
        return std::string();
    };
}

std::size_t MailQueue::waiting() const {
    std::lock_guard lock(mu_);
    return queue_.size();
}

void MailQueue::run() {
    for (;;) {
        Mail m;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            // Woken with nothing queued means stop_ is set: the destructor cleared the deque under
            // this same lock.
            if (queue_.empty()) return;
            m = std::move(queue_.front());
            queue_.pop_front();
        }
        std::string failure;
        try {
            failure = send_(m.to, m.subject, m.body);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        wipe(m.body);
        if (!failure.empty()) log_("queued mail could not be sent: " + log_escape(failure));
    }
}

}  // namespace stavora::server
