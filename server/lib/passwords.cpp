/*
 * Hashes and checks passwords with argon2id, either in HashWorkers or on the calling thread in one
 * of a fixed number of slots, and makes and digests random tokens. In the slot path a Gate takes a
 * Block from free_ and points t_block at it, argon2id() has libargon2 ask give_block() for that
 * memory, and the Gate then hands the Block back. verify() reads cost and salt out of the stored
 * string with parse(). mu_ guards free_ and all_busy_since_; deadline_ is set once, during
 * construction, and read without a lock afterwards.
 */
#include "passwords.h"

#include <argon2.h>
#include <sched.h>
#include <sodium.h>
#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "hash_workers.h"
#include "http_types.h"

namespace stavora::server {

namespace {
// sodium_init() returns 1 when it has already run, so repeated calls cost little; only a negative
// result is a failure.
void ensure_sodium() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

// libsodium's form: 16 bytes of salt, 32 of hash, one lane.
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// Larger memory costs than this are left to libsodium instead of being kept per slot.
constexpr std::uint32_t kMaxKeptKiB = 1u << 20;

// The slot's memory, handed to libargon2 through its allocation hooks (which take no context).
thread_local PasswordHasher::Block* t_block = nullptr;

// Reuses the slot's mapping when it is large enough and otherwise replaces it, so a block only
// grows. The old mapping goes first, and the block is marked empty in between, so a failed mmap
// leaves nothing stale to reuse or unmap twice.
int give_block(std::uint8_t** memory, std::size_t bytes) {
    auto* b = t_block;
    if (!b) return ARGON2_MEMORY_ALLOCATION_ERROR;
    if (b->size < bytes) {
        if (b->data) munmap(b->data, b->size);
        b->data = nullptr;
        b->size = 0;
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return ARGON2_MEMORY_ALLOCATION_ERROR;
        b->data = static_cast<std::uint8_t*>(p);
        b->size = bytes;
    }
    *memory = b->data;
    return ARGON2_OK;
}

// libargon2 wipes the memory before it calls this; the block stays with the slot.
void keep_block(std::uint8_t*, std::size_t) {}

// m is in KiB, t counts passes and p lanes; salt and hash hold the decoded bytes, not base64.
struct Encoded {
    std::uint32_t m = 0, t = 0, p = 0;
    std::string salt, hash;
};

// Consumes the prefix and the number after it: "$m=65536,t=2" with prefix "$m=" gives 65536 and
// leaves ",t=2". A sign, a missing digit or a value over 32 bits fails; s may then be partly
// consumed, so the caller must give up.
bool read_u32(std::string_view& s, std::string_view prefix, std::uint32_t& out) {
    if (s.substr(0, prefix.size()) != prefix) return false;
    s.remove_prefix(prefix.size());
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc() || end == s.data()) return false;
    s.remove_prefix(end - s.data());
    return true;
}

bool from_b64(std::string_view s, std::string& out, std::size_t min, std::size_t max) {
    out.assign(max, '\0');
    std::size_t n = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at the first foreign character without failing, so the
    // comparison with the end of s is what refuses trailing text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), max, s.data(), s.size(),
                          nullptr, &n, &end, sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
        end != s.data() + s.size() || n < min)
        return false;
    out.resize(n);
    return true;
}

// "$argon2id$v=19$m=M,t=T,p=P$salt$hash"; anything else is left to libsodium.
std::optional<Encoded> parse(std::string_view s) {
    Encoded e;
    std::uint32_t v = 0;
    if (s.substr(0, 10) != "$argon2id$") return std::nullopt;
    s.remove_prefix(10);
    if (!read_u32(s, "v=", v) || v != ARGON2_VERSION_13 || !read_u32(s, "$m=", e.m) ||
        !read_u32(s, ",t=", e.t) || !read_u32(s, ",p=", e.p) || s.substr(0, 1) != "$")
        return std::nullopt;
    s.remove_prefix(1);
    auto dollar = s.find('$');
    if (dollar == std::string_view::npos) return std::nullopt;
    if (!from_b64(s.substr(0, dollar), e.salt, ARGON2_MIN_SALT_LENGTH, 64) ||
        !from_b64(s.substr(dollar + 1), e.hash, ARGON2_MIN_OUTLEN, 64))
        return std::nullopt;
    // Argon2 needs 8 KiB per lane, so p=4 requires m of at least 32. p is bounded before the
    // multiplication, which therefore cannot overflow.
    if (e.t < 1 || e.p < 1 || e.p > 255 || e.m < 8 * e.p || e.m > kMaxKeptKiB) return std::nullopt;
    return e;
}

std::string to_b64(const std::string& bin) {
    std::string out(
        sodium_base64_ENCODED_LEN(bin.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bin.data()),
                      bin.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    // The encoded length counts the terminating NUL: 16 bytes of salt reserve 23 characters and
    // are cut to 22 here.
    out.resize(std::strlen(out.c_str()));
    return out;
}

// argon2id of the password into `out` (whose size is the hash length), on the calling slot's
// memory.
bool argon2id(const std::string& password, const std::string& salt, std::uint32_t m,
              std::uint32_t t, std::uint32_t p, std::string& out) {
    argon2_context c{};
    c.out = reinterpret_cast<std::uint8_t*>(out.data());
    c.outlen = static_cast<std::uint32_t>(out.size());
    c.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
    c.pwdlen = static_cast<std::uint32_t>(password.size());
    c.salt = reinterpret_cast<std::uint8_t*>(const_cast<char*>(salt.data()));
    c.saltlen = static_cast<std::uint32_t>(salt.size());
    c.t_cost = t;
    c.m_cost = m;
    c.lanes = p;
    c.threads = 1;  // the slots are the parallelism
    c.version = ARGON2_VERSION_13;
    c.allocate_cbk = give_block;
    c.free_cbk = keep_block;
    // The default flags leave the password alone; a flag that clears it would write through the
    // const_cast above into the caller's string.
    c.flags = ARGON2_DEFAULT_FLAGS;
    return argon2_ctx(&c, Argon2_id) == ARGON2_OK;
}

}  // namespace

unsigned usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    // Reached when the affinity mask cannot be read; hardware_concurrency() may itself return 0,
    // hence the minimum.
    return std::max(1u, std::thread::hardware_concurrency());
}

HashCost HashCost::interactive() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}
HashCost HashCost::moderate() {
    return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
}
HashCost HashCost::test() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

HashCost HashCost::named(const std::string& name) {
    if (name == "interactive") return interactive();
    if (name == "moderate") return moderate();
    if (name == "test") return test();
    throw std::invalid_argument("unknown password hash cost: " + name);
}

// Holds one slot, with its memory, for the length of one hash; waits for one at most until the
// deadline.
class PasswordHasher::Gate {
  public:
    explicit Gate(const PasswordHasher& h) : h_(h) {
        std::unique_lock lock(h_.mu_);
        auto free = [&] { return !h_.free_.empty(); };
        if (h_.deadline_.count() > 0) {
            if (!h_.cv_.wait_for(lock, h_.deadline_, free)) {
                // The log runs without the lock, so it holds up no other slot. Throwing from the
                // constructor skips ~Gate(), which is right because no slot was taken yet.
                lock.unlock();
                h_.log_("password hashing: no slot free within the deadline of " +
                        std::to_string(h_.deadline_.count()) + " ms");
                throw Unavailable("no hashing slot within the deadline");
            }
        } else {
            h_.cv_.wait(lock, free);
        }
        // The slot returned last is taken first, so under light load the same mapped block is
        // reused and the other slots stay without memory.
        block_ = h_.free_.back();
        h_.free_.pop_back();
        if (h_.free_.empty()) h_.all_busy_since_ = std::chrono::steady_clock::now();
        t_block = &block_;
    }
    ~Gate() {
        // t_block points into this Gate, so it is cleared before the Gate dies. block_ goes back
        // by value, carrying the mapping that give_block() may have replaced.
        t_block = nullptr;
        std::lock_guard lock(h_.mu_);
        h_.free_.push_back(block_);
        h_.cv_.notify_one();
    }

  private:
    const PasswordHasher& h_;
    Block block_;
};

PasswordHasher::PasswordHasher(HashCost cost, unsigned parallel, const std::string& worker_program,
                               HashDeadline limits, Log log)
    : cost_(cost), log_(std::move(log)) {
    ensure_sodium();
    if (!log_) log_ = [](const std::string&) {};
    // These bounds make the casts to 32 bits in hash() lossless and give its single lane the 8 KiB
    // it needs.
    if (cost_.memlimit / 1024 > kMaxKeptKiB || cost_.memlimit < 8192 || cost_.opslimit < 1 ||
        cost_.opslimit > 0xffffffffu)
        throw std::invalid_argument("unsupported password hash cost");
    if (!worker_program.empty()) {
        workers_ = std::make_unique<HashWorkers>(worker_program, parallel);
        workers_->set_log(log_);
    } else {
        free_.resize(parallel ? parallel : usable_cores());
    }
    // Comes last because measuring runs real hashes, which need the workers or the slots in place.
    measure_deadline(limits);
}

// The median of a few verifications at this cost, on this machine as it is now.
void PasswordHasher::measure_deadline(const HashDeadline& limits) {
    using namespace std::chrono;
    if (limits.deadline.count() > 0) {
        deadline_ = limits.deadline;
    } else {
        // deadline_ is still 0 here, so these runs wait and finish without a limit. The password
        // does not match, but a mismatch costs the same full hash.
        std::string h = hash(new_token()), other = new_token();
        std::vector<steady_clock::duration> times;
        for (int i = 0; i < 5; ++i) {
            auto start = steady_clock::now();
            verify(h, other);
            times.push_back(steady_clock::now() - start);
        }
        std::sort(times.begin(), times.end());
        // times[2] is the median of five: at 100 ms the product is 1 s and the default floor of 2
        // s wins, at 300 ms the deadline is 3 s.
        deadline_ = std::max(limits.deadline_floor, duration_cast<milliseconds>(times[2] * 10));
    }
    if (workers_) workers_->set_deadline(deadline_);
}

std::chrono::milliseconds PasswordHasher::all_busy_for() const {
    // With workers free_ stays empty, which below would read as every slot being busy.
    if (workers_) return workers_->all_busy_for();
    std::lock_guard lock(mu_);
    if (!free_.empty()) return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 all_busy_since_);
}

// Runs after the hash is done and discards its result by throwing. The time includes the wait for
// a slot: 1500 ms waiting and 600 ms hashing miss a deadline of 2000 ms.
void PasswordHasher::check_deadline(std::chrono::steady_clock::time_point start) const {
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (deadline_.count() <= 0 || took <= deadline_) return;
    log_("password hashing took " + std::to_string(took.count()) + " ms, past its deadline of " +
         std::to_string(deadline_.count()) + " ms");
    throw Unavailable("password hashing missed its deadline");
}

PasswordHasher::~PasswordHasher() {
    // A block held by a Gate is not in free_, so all hashing must have ended before destruction.
    for (auto& b : free_)
        if (b.data) munmap(b.data, b.size);
}

std::string PasswordHasher::hash(const std::string& password) const {
    ++operations_;
    if (workers_) return workers_->hash(password, cost_.opslimit, cost_.memlimit);
    std::string salt(kSaltBytes, '\0'), out(kHashBytes, '\0');
    randombytes_buf(salt.data(), salt.size());
    auto m = static_cast<std::uint32_t>(cost_.memlimit / 1024),
         t = static_cast<std::uint32_t>(cost_.opslimit);
    {
        auto start = std::chrono::steady_clock::now();
        Gate gate(*this);
        if (!argon2id(password, salt, m, t, 1, out))
            throw std::runtime_error("password hashing ran out of memory");
        check_deadline(start);
    }
    // Built once the slot is free again. The p=1 must match the lane count passed to argon2id(),
    // or verify() would recompute a different hash.
    return "$argon2id$v=19$m=" + std::to_string(m) + ",t=" + std::to_string(t) + ",p=1$" +
           to_b64(salt) + "$" + to_b64(out);
}

bool PasswordHasher::verify(const std::string& hash, const std::string& password) const {
    ++operations_;
    if (workers_) return workers_->verify(hash, password);
    auto start = std::chrono::steady_clock::now();
    // Taken before parsing, so hashes left to libsodium also count against the number running at
    // once.
    Gate gate(*this);
    auto e = parse(hash);
    // Other forms (argon2i, unusual parameters) are still libsodium's to check.
    if (!e) {
        bool same = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
        check_deadline(start);
        return same;
    }
    std::string out(e->hash.size(), '\0');
    if (!argon2id(password, e->salt, e->m, e->t, e->p, out)) return false;
    // Compares in constant time, so the duration does not tell how many leading bytes agree.
    bool same = sodium_memcmp(out.data(), e->hash.data(), out.size()) == 0;
    sodium_memzero(out.data(), out.size());
    check_deadline(start);
    return same;
}

// 32 random bytes become 43 characters, without padding.
std::string new_token() {
    ensure_sodium();
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(out, sizeof out, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return out;
}

// Unsalted SHA-256 as 64 hex digits: the same token gives the same digest, so a stored one can be
// found by equality.
std::string token_digest(const std::string& token) {
    ensure_sodium();
    unsigned char h[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(token.data()), token.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, h, sizeof h);
    return hex;
}

}  // namespace stavora::server
