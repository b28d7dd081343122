/*
 * Answers GET /healthz by running a trivial query within a time limit and then checking how long
 * hashing has been fully busy. One detached thread does the querying on a connection of its own,
 * and answer talks to it through a shared State. A round is pending while asked is ahead of
 * answered, and callers arriving meanwhile join it.
 */
#include "health.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace stavora::server {

// mu guards the fields except connect, which is set before the thread starts and then read only by
// it.
struct HealthCheck::State {
    Database::Factory connect;
    std::mutex mu;
    std::condition_variable cv;
    std::uint64_t asked = 0, answered = 0;
    bool ok = false, stop = false;
};

namespace {

// Runs one SELECT 1 per request. Detached: a probe stuck in a hung database must not hold up
// the service's end; it owns everything it touches.
void probe_loop(std::shared_ptr<HealthCheck::State> st) {
    std::unique_ptr<Connection> conn;
    std::unique_lock lock(st->mu);
    for (;;) {
        st->cv.wait(lock, [&] { return st->stop || st->asked > st->answered; });
        if (st->stop) return;
        std::uint64_t round = st->asked;
        lock.unlock();
        bool ok = false;
        try {
            if (!conn) conn = st->connect();
            ok = !conn->query("SELECT 1").empty();
        } catch (const std::exception&) {
            conn.reset();  // a new one next time
        }
        lock.lock();
        st->answered = round;
        st->ok = ok;
        st->cv.notify_all();
    }
}

Response unavailable(const char* reason) {
    return {503, std::string(R"({"status":"unavailable","reason":")") + reason + "\"}", {}};
}

}  // namespace

HealthCheck::HealthCheck(Database& db, const PasswordHasher& hasher, Limits limits)
    : state_(std::make_shared<State>()), hasher_(hasher), limits_(limits) {
    state_->connect = db.factory();
    // The thread gets its own shared_ptr, so State outlives this object while a query is still
    // running.
    std::thread(probe_loop, state_).detach();
}

HealthCheck::~HealthCheck() {
    std::lock_guard lock(state_->mu);
    state_->stop = true;
    state_->cv.notify_all();
}

Response HealthCheck::answer() {
    {
        std::unique_lock lock(state_->mu);
        // A probe still under way is waited for, not stacked behind.
        if (state_->asked == state_->answered) ++state_->asked;
        // With both counters at 7, the first caller raises asked to 8 and waits for answered to
        // reach 8. A second caller finds them unequal and waits for the same 8.
        std::uint64_t round = state_->asked;
        // The probe and the callers sleep on one condition variable, so waking a single waiter
        // could miss the probe.
        state_->cv.notify_all();
        bool done = state_->cv.wait_for(lock, limits_.database_limit,
                                        [&] { return state_->answered >= round; });
        // After a timeout the round stays pending, so later checks wait on the same query and a
        // hung database ties up one connection.
        if (!done || !state_->ok) return unavailable("database");
    }
    if (hasher_.all_busy_for() >= limits_.hashing_limit) return unavailable("hashing");
    return {200, R"({"status":"ok"})", {}};
}

bool HealthCheck::is_health_check(const Request& r) {
    return r.method == "GET" && r.path() == "/healthz";
}

std::optional<Response> HealthCheck::intercept(const Request& r) {
    if (!is_health_check(r)) return std::nullopt;
    return answer();
}

}  // namespace stavora::server
