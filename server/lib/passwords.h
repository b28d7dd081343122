#pragma once
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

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

class PasswordHasher {
public:
    // At most `parallel` hashes run at once (0: one per core), which bounds the memory
    // that argon2id takes under a burst of sign-ins.
    explicit PasswordHasher(HashCost cost, unsigned parallel = 0);
    std::string hash(const std::string& password) const;
    bool verify(const std::string& hash, const std::string& password) const;
    const HashCost& cost() const { return cost_; }

private:
    class Gate;
    HashCost cost_;
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    mutable unsigned running_ = 0;
    unsigned parallel_;
    friend class Gate;
};

// A random bearer token (256 bits, URL-safe base64) and the hash under which it is stored.
std::string new_token();
std::string token_digest(const std::string& token);

}  // namespace stavora::server
