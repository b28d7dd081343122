#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace stavora::server {

// argon2id cost. Hashes carry their own parameters, so a verification always uses the
// cost that the hash was made with.
struct HashCost {
    unsigned long long opslimit;
    std::size_t memlimit;
    static HashCost interactive();
    static HashCost moderate();
    // The cheapest that libsodium allows: for tests only.
    static HashCost test();
    // "interactive", "moderate" or "test"; throws std::invalid_argument otherwise.
    static HashCost named(const std::string& name);
};

// argon2id in the encoded form of crypto_pwhash_str ("$argon2id$v=19$m=..,t=..,p=..$salt$hash").
// The work runs in libargon2 on memory that each of the `parallel` slots keeps for good:
// allocating 64 MiB afresh for every hash (as libsodium does) serialises the threads of one
// process in the kernel, so sign-ins stopped scaling with the cores.
//
// With a worker program, the hashes run instead in that many helper processes of it, in
// libsodium (HashWorkers), and no memory is kept between hashes.
//
// Each hash has a deadline: 10 times the median verification measured at start, at least
// `deadline_floor` (or `deadline` when set). A helper process that misses it is killed and
// replaced and the hash runs once more; in threads, where nothing can be stopped, a hash that
// waited for a slot or ran past it is logged and fails with Unavailable (503).
struct HashDeadline {
    std::chrono::milliseconds deadline{0};  // 0: from the measurement
    std::chrono::milliseconds deadline_floor{std::chrono::seconds(2)};
};

class HashWorkers;
class PasswordHasher {
  public:
    using Log = std::function<void(const std::string&)>;
    // At most `parallel` hashes run at once (0: one per usable core), which bounds the memory
    // that argon2id takes under a burst of sign-ins.
    explicit PasswordHasher(HashCost cost, unsigned parallel = 0,
                            const std::string& worker_program = {}, HashDeadline limits = {},
                            Log log = nullptr);
    ~PasswordHasher();
    PasswordHasher(const PasswordHasher&) = delete;
    PasswordHasher& operator=(const PasswordHasher&) = delete;

    std::string hash(const std::string& password) const;
    bool verify(const std::string& hash, const std::string& password) const;
    const HashCost& cost() const { return cost_; }
    // Hashes and verifications begun so far (tests check that refusals cost one too).
    unsigned long long operations() const { return operations_.load(); }
    // The helper processes, when the hashes run in them.
    HashWorkers* workers() const { return workers_.get(); }
    std::chrono::milliseconds deadline() const { return deadline_; }
    // How long every slot has been hashing without a break (zero while one is free).
    std::chrono::milliseconds all_busy_for() const;

    struct Block {
        std::uint8_t* data = nullptr;
        std::size_t size = 0;
    };

  private:
    class Gate;
    void measure_deadline(const HashDeadline& limits);
    // In threads: fails when the hash that began at `start` has run past its deadline.
    void check_deadline(std::chrono::steady_clock::time_point start) const;
    HashCost cost_;
    mutable std::atomic<unsigned long long> operations_{0};
    std::chrono::milliseconds deadline_{0};
    Log log_;
    mutable std::chrono::steady_clock::time_point all_busy_since_{};
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    mutable std::vector<Block> free_;  // one per slot that is not hashing
    std::unique_ptr<HashWorkers> workers_;
    friend class Gate;
};

// A random bearer token (256 bits, URL-safe base64) and the hash under which it is stored.
std::string new_token();
std::string token_digest(const std::string& token);

// Threads that this process may run on (its CPU affinity), at least 1.
unsigned usable_cores();

}  // namespace stavora::server
