#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service.h"

namespace stavora::server {

// Mail sent on threads of its own, so that a slow or silent mail server holds up no request:
// the call that mails is answered once its mail is queued. At most `capacity` mails wait;
// past that, queuing fails with Unavailable (503). A mail that cannot be sent is logged
// (never its text, which holds a code) and dropped.
class MailQueue {
  public:
    using Log = std::function<void(const std::string&)>;
    MailQueue(SendMail send, unsigned threads = 4, std::size_t capacity = 1000, Log log = nullptr);
    // Mail still waiting is dropped; mail being sent is finished first.
    ~MailQueue();
    MailQueue(const MailQueue&) = delete;
    MailQueue& operator=(const MailQueue&) = delete;

    // Throws Unavailable when the queue is full.
    void post(const std::string& to, const std::string& subject, const std::string& body);
    // A sender for ServiceOptions that queues ("" once queued).
    SendMail sender();
    std::size_t waiting() const;

  private:
    struct Mail {
        std::string to, subject, body;
    };
    void run();

    SendMail send_;
    std::size_t capacity_;
    Log log_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Mail> queue_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace stavora::server
