#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace stavora::server {

// argon2id in helper processes (`program --hash-worker`), each running libsodium's
// crypto_pwhash_str and _str_verify for one request at a time. In threads of one process
// libsodium's fresh 64 MiB per call serialises in the kernel's memory map; processes have a
// map each, so hashing scales with the cores and keeps libsodium's vectorised code.
//
// Passwords travel only over each worker's socketpair: the workers get no environment and
// no argument beyond the flag, and both ends wipe their buffers after use. A worker that
// dies is replaced and the request that it held is sent again; destruction ends them all. A
// worker that does not answer within the deadline (stopped, or hung) is killed and replaced
// in the same way.
// Memory: at most `count` hashes at once, each taking the hash's memory cost while it runs.
class HashWorkers {
  public:
    // Starts `count` workers (0: one per usable core); throws std::runtime_error if one
    // cannot be started.
    explicit HashWorkers(std::string program, unsigned count = 0);
    ~HashWorkers();
    HashWorkers(const HashWorkers&) = delete;
    HashWorkers& operator=(const HashWorkers&) = delete;

    // crypto_pwhash_str at the given cost; throws std::runtime_error when it fails.
    std::string hash(const std::string& password, unsigned long long opslimit,
                     std::size_t memlimit);
    // crypto_pwhash_str_verify.
    bool verify(const std::string& hash, const std::string& password);

    // The workers' process ids (for tests and diagnostics).
    std::vector<pid_t> pids() const;

    // How long one exchange may take before its worker counts as hung (0: no limit).
    void set_deadline(std::chrono::milliseconds d);
    void set_log(std::function<void(const std::string&)> log);
    // How long every worker has been busy without a break (zero while one is free).
    std::chrono::milliseconds all_busy_for() const;

  private:
    struct Worker {
        pid_t pid = -1;
        int fd = -1;
    };
    Worker spawn() const;
    static void end(Worker& w);
    // Sends one request to a free worker and returns its answer; a worker that fails is replaced
    // and the request is sent once more. Wipes the request.
    std::string exchange(std::string& request);
    // One worker's answer, or nothing when it failed or missed the deadline (then it is ended).
    std::optional<std::string> ask(std::size_t slot, const std::string& request);
    std::size_t take_slot();
    void give_slot(std::size_t slot);

    std::string program_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Worker> workers_;
    std::vector<std::size_t> free_;
    std::chrono::steady_clock::time_point all_busy_since_{};
    std::atomic<long long> deadline_ms_{0};
    std::function<void(const std::string&)> log_;
};

// The worker's side: serves requests on `fd` until the service closes it. Returns the exit status.
int run_hash_worker(int fd);

// The flag that makes the service binary a worker.
inline constexpr const char* kHashWorkerFlag = "--hash-worker";

}  // namespace stavora::server
