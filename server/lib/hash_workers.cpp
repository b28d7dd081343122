/*
 * Runs password hashing in a fixed set of child processes and holds both ends of the exchange with
 * them. hash and verify build a packet, exchange borrows a slot for it, and ask sends it to that
 * slot's worker and waits for the reply. In the child, run_hash_worker answers packets one after
 * another until its socket closes. mu_ guards the worker table, the free list and the log
 * callback, but is not held while spawning or waiting for a reply, so a slot's worker belongs to
 * the thread that took the slot.
 */
#include "hash_workers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "http_types.h"
#include "passwords.h"

namespace stavora::server {

namespace {

// One request or answer is one packet. Requests: 'H' opslimit(8) memlimit(8) password, or
// 'V' hash-length(4) hash password. Answers: 'Y' (with the hash after 'H'), 'N', or 'E'.
constexpr std::size_t kMaxPacket = 64 * 1024;
// Counts the terminator too, so a stored hash has at most 1023 bytes.
constexpr std::size_t kMaxHash = 1024;
constexpr char kReady = 'R';

void put(std::string& s, const void* p, std::size_t n) { s.append(static_cast<const char*>(p), n); }

ssize_t recv_packet(int fd, void* buf, std::size_t size, int flags = 0) {
    ssize_t n;
    do n = ::recv(fd, buf, size, flags);
    while (n < 0 && errno == EINTR);
    return n;
}

bool send_packet(int fd, const void* data, std::size_t size) {
    ssize_t n;
    // MSG_NOSIGNAL turns a dead peer into an error return instead of a SIGPIPE that could end the
    // process.
    do n = ::send(fd, data, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(size);
}

// The worker's answer to one request of `n` bytes.
std::string answer(const unsigned char* req, std::size_t n) {
    if (n >= 17 && req[0] == 'H') {
        unsigned long long ops;
        std::uint64_t mem;
        // Copied out because these fields are not aligned. They end at byte 17, so a 27-byte
        // packet carries a 10-byte password.
        std::memcpy(&ops, req + 1, 8);
        std::memcpy(&mem, req + 9, 8);
        char out[crypto_pwhash_STRBYTES];
        if (crypto_pwhash_str(out, reinterpret_cast<const char*>(req + 17), n - 17, ops, mem) != 0)
            return "E";
        std::string r(1, 'Y');
        r.append(out);
        return r;
    }
    if (n >= 5 && req[0] == 'V') {
        std::uint32_t len;
        std::memcpy(&len, req + 1, 4);
        // The length comes out of the packet, so it is checked against both the local buffer and
        // the bytes that follow. n is at least 5 here, so the subtraction cannot wrap.
        if (len >= kMaxHash || len > n - 5) return "E";
        char hash[kMaxHash];
        std::memcpy(hash, req + 5, len);
        hash[len] = '\0';
        // The password is whatever remains: with n 112 and len 97 it starts at byte 102 and has 10
        // bytes.
        const char* pw = reinterpret_cast<const char*>(req + 5 + len);
        return crypto_pwhash_str_verify(hash, pw, n - 5 - len) == 0 ? "Y" : "N";
    }
    return "E";
}

}  // namespace

int run_hash_worker(int fd) {
    if (sodium_init() < 0) return 1;
    // A crash leaves no memory image with a password in it.
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    static unsigned char buf[kMaxPacket];
    // The parent's spawn waits for this byte, so it goes out only once libsodium is ready.
    if (!send_packet(fd, &kReady, 1)) return 0;
    for (;;) {
        // MSG_TRUNC reports the packet's real length even when it did not fit, so an oversized
        // request is refused rather than hashed cut short.
        ssize_t n = recv_packet(fd, buf, sizeof buf, MSG_TRUNC);
        if (n <= 0) return 0;  // the service has gone
        std::size_t got = std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf);
        std::string reply = static_cast<std::size_t>(n) > sizeof buf ? "E" : answer(buf, got);
        sodium_memzero(buf, got);
        if (!send_packet(fd, reply.data(), reply.size())) return 0;
    }
}

HashWorkers::HashWorkers(std::string program, unsigned count) : program_(std::move(program)) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    workers_.resize(count ? count : usable_cores());
    try {
        for (std::size_t i = 0; i < workers_.size(); ++i) {
            workers_[i] = spawn();
            free_.push_back(i);
        }
    } catch (...) {
        // The destructor does not run when a constructor throws, so the workers already started
        // are ended here. Entries not yet started hold -1 and are passed over.
        for (auto& w : workers_) end(w);
        throw;
    }
}

HashWorkers::~HashWorkers() {
    for (auto& w : workers_) end(w);
}

std::vector<pid_t> HashWorkers::pids() const {
    std::lock_guard lock(mu_);
    std::vector<pid_t> out;
    for (auto& w : workers_) out.push_back(w.pid);
    return out;
}

HashWorkers::Worker HashWorkers::spawn() const {
    int sv[2];
    // SOCK_SEQPACKET keeps message boundaries, so one send is one receive and no framing is
    // needed. SOCK_CLOEXEC keeps the parent's end out of the children, where a stray copy would
    // hide its closing from the worker.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
        throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
    int theirs = sv[1];
    if (theirs == 3) {  // dup2(3, 3) would leave close-on-exec set
        theirs = ::fcntl(sv[1], F_DUPFD_CLOEXEC, 4);
        ::close(sv[1]);
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The copy made by dup2 has close-on-exec clear, so descriptor 3 survives into the worker's
    // program.
    posix_spawn_file_actions_adddup2(&fa, theirs, 3);
    posix_spawn_file_actions_addclosefrom_np(&fa, 4);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Interrupts from the terminal reach the whole group: the service drains and then closes
    // the sockets, which ends the workers.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    std::string flag = kHashWorkerFlag;
    char* argv[] = {const_cast<char*>(program_.c_str()), flag.data(), nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program_.c_str(), &fa, &attr, argv, envp);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(theirs);
    Worker w{rc == 0 ? pid : -1, sv[0]};
    if (rc != 0) {
        end(w);
        throw std::runtime_error("cannot start a hashing worker (" + program_ +
                                 "): " + std::strerror(rc));
    }
    char ready = 0;
    // If the child exits first, its end closes and this receives 0 instead of waiting on. That
    // works only because the parent has already closed its own copy of that end.
    if (recv_packet(w.fd, &ready, 1) != 1 || ready != kReady) {
        end(w);
        throw std::runtime_error("a hashing worker did not start (" + program_ + ")");
    }
    return w;
}

// Leaves w empty, so a second call does nothing. The wait reaps the killed child, which would
// otherwise remain as a zombie.
void HashWorkers::end(Worker& w) {
    if (w.fd >= 0) ::close(w.fd);
    if (w.pid > 0) {
        ::kill(w.pid, SIGKILL);
        while (::waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    w = {};
}

void HashWorkers::set_deadline(std::chrono::milliseconds d) { deadline_ms_ = d.count(); }

void HashWorkers::set_log(std::function<void(const std::string&)> log) {
    std::lock_guard lock(mu_);
    log_ = std::move(log);
}

std::chrono::milliseconds HashWorkers::all_busy_for() const {
    std::lock_guard lock(mu_);
    if (!free_.empty()) return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 all_busy_since_);
}

std::size_t HashWorkers::take_slot() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !free_.empty(); });
    std::size_t slot = free_.back();
    free_.pop_back();
    // The clock starts when the last free worker is taken, and all_busy_for reads it only while
    // the list is empty.
    if (free_.empty()) all_busy_since_ = std::chrono::steady_clock::now();
    return slot;
}

void HashWorkers::give_slot(std::size_t slot) {
    std::lock_guard lock(mu_);
    free_.push_back(slot);
    cv_.notify_one();
}

std::optional<std::string> HashWorkers::ask(std::size_t slot, const std::string& request) {
    Worker w;
    {
        std::lock_guard lock(mu_);
        w = workers_[slot];
    }
    // The entry is empty after a failed attempt or a spawn that threw, so the thread holding the
    // slot starts a new worker.
    if (w.fd < 0) {
        w = spawn();
        std::lock_guard lock(mu_);
        workers_[slot] = w;
    }
    char buf[512];
    const long long limit = deadline_ms_;
    bool late = false;
    if (send_packet(w.fd, request.data(), request.size())) {
        pollfd p{w.fd, POLLIN, 0};
        int ready;
        do ready = ::poll(&p, 1, limit > 0 ? static_cast<int>(limit) : -1);
        while (ready < 0 && errno == EINTR);
        // Only a timeout counts as late. A worker that died closes its socket, which makes poll
        // return above zero and the receive yield nothing, so it is replaced without a log line.
        late = ready == 0;
        if (ready > 0) {
            ssize_t n = recv_packet(w.fd, buf, sizeof buf);
            if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
        }
    }
    // Died (or was killed) since its last answer, or hung: a new one takes the request.
    std::function<void(const std::string&)> log;
    {
        std::lock_guard lock(mu_);
        // Cleared before the process is reaped, so pids does not list an id that the system may
        // already have reused.
        workers_[slot] = {};
        // The callback is copied and then called without mu_, so it may itself call methods that
        // take the lock.
        if (late) log = log_;
    }
    if (log)
        log("hashing worker " + std::to_string(w.pid) + " missed its deadline of " +
            std::to_string(limit) + " ms: replaced");
    end(w);
    return std::nullopt;
}

std::string HashWorkers::exchange(std::string& request) {
    // Set up before the length check and the slot, so the password is wiped on every way out,
    // exceptions included.
    struct Wipe {
        std::string& s;
        ~Wipe() { sodium_memzero(s.data(), s.size()); }
    } wipe{request};
    if (request.size() > kMaxPacket) throw std::length_error("password too long to hash");
    struct Slot {
        HashWorkers& h;
        std::size_t slot;
        ~Slot() { h.give_slot(slot); }
    } held{*this, take_slot()};
    // Both attempts use the same slot: a failed first one empties it, and the second then starts a
    // fresh worker there.
    for (int attempt = 0; attempt < 2; ++attempt)
        if (auto answer = ask(held.slot, request)) return *answer;
    throw Unavailable("password hashing workers keep failing");
}

std::string HashWorkers::hash(const std::string& password, unsigned long long opslimit,
                              std::size_t memlimit) {
    static_assert(sizeof opslimit == 8);
    std::string req;
    req.reserve(17 + password.size());  // no copy of the password left behind by a reallocation
    req.push_back('H');
    std::uint64_t mem = memlimit;
    put(req, &opslimit, 8);
    put(req, &mem, 8);
    req += password;
    std::string reply = exchange(req);
    if (reply.size() < 2 || reply[0] != 'Y') throw std::runtime_error("password hashing failed");
    return reply.substr(1);
}

bool HashWorkers::verify(const std::string& hash, const std::string& password) {
    // The worker would answer 'E' to a hash this long, so no slot is spent on it.
    if (hash.size() >= kMaxHash) return false;
    std::string req;
    req.reserve(5 + hash.size() + password.size());
    req.push_back('V');
    auto len = static_cast<std::uint32_t>(hash.size());
    put(req, &len, 4);
    req += hash;
    req += password;
    // An 'E' reply counts as no match, just like 'N'.
    return exchange(req) == "Y";
}

}  // namespace stavora::server
