#include "passwords.h"

#include <sodium.h>

#include <stdexcept>
#include <thread>

namespace stavora::server {

namespace {
void ensure_sodium() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}
}  // namespace

HashCost HashCost::interactive() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}
HashCost HashCost::moderate() { return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE}; }
HashCost HashCost::test() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

HashCost HashCost::named(const std::string& name) {
    if (name == "interactive") return interactive();
    if (name == "moderate") return moderate();
    if (name == "test") return test();
    throw std::invalid_argument("unknown password hash cost: " + name);
}

class PasswordHasher::Gate {
public:
    explicit Gate(const PasswordHasher& h) : h_(h) {
        std::unique_lock lock(h_.mu_);
        h_.cv_.wait(lock, [&] { return h_.running_ < h_.parallel_; });
        ++h_.running_;
    }
    ~Gate() {
        std::lock_guard lock(h_.mu_);
        --h_.running_;
        h_.cv_.notify_one();
    }

private:
    const PasswordHasher& h_;
};

PasswordHasher::PasswordHasher(HashCost cost, unsigned parallel) : cost_(cost) {
    ensure_sodium();
    parallel_ = parallel ? parallel : std::max(1u, std::thread::hardware_concurrency());
}

std::string PasswordHasher::hash(const std::string& password) const {
    Gate gate(*this);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost_.opslimit, cost_.memlimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return out;
}

bool PasswordHasher::verify(const std::string& hash, const std::string& password) const {
    Gate gate(*this);
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string new_token() {
    ensure_sodium();
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(out, sizeof out, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return out;
}

std::string token_digest(const std::string& token) {
    ensure_sodium();
    unsigned char h[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(token.data()), token.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, h, sizeof h);
    return hex;
}

}  // namespace stavora::server
