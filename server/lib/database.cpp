/*
 * Lends out a bounded number of database connections and converts loosely typed SQL values to C++
 * types. acquire hands over an idle connection, opens another while under the limit, or sleeps
 * until a Lease's destructor returns one. open_ counts idle, lent and still opening connections
 * together, and mu_ guards it along with idle_.
 */
#include "database.h"

#include <charconv>
#include <cstdlib>

namespace stavora::server {

Database::Database(Factory factory, std::size_t max_connections)
    : factory_(std::move(factory)), max_(max_connections ? max_connections : 1) {
    // Open one connection at once, so a bad file or URL fails at start, not at the first request.
    auto first = factory_();
    dialect_ = first->dialect();
    idle_.push_back(std::move(first));
    open_ = 1;
}

Database::~Database() = default;

Database::Lease::~Lease() {
    if (db_) db_->give_back(std::move(c_));
}

Database::Lease Database::acquire() {
    std::unique_lock lock(mu_);
    for (;;) {
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(c));
        }
        if (open_ < max_) {
            // The place is reserved before the lock goes, since opening can be slow. With max_ 4
            // and open_ 3, one thread raises the count to 4 and a second one has to wait.
            ++open_;
            lock.unlock();
            try {
                return Lease(*this, factory_());
            } catch (...) {
                lock.lock();
                // A failed open returns its place, and one waiter is woken to try for it.
                --open_;
                cv_.notify_one();
                throw;
            }
        }
        cv_.wait(lock);
    }
}

void Database::give_back(std::unique_ptr<Connection> c) {
    std::lock_guard lock(mu_);
    if (c)
        idle_.push_back(std::move(c));
    else
        --open_;
    cv_.notify_one();
}

bool is_null(const Value& v) { return std::holds_alternative<std::monostate>(v); }

std::optional<long long> as_opt_int(const Value& v) {
    if (auto* i = std::get_if<long long>(&v)) return *i;
    if (auto* d = std::get_if<double>(&v)) return static_cast<long long>(*d);
    if (auto* s = std::get_if<std::string>(&v)) {
        long long out = 0;
        auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), out);
        // The whole text must parse: "42" gives 42, while "42x" or "" throws.
        if (ec == std::errc() && p == s->data() + s->size()) return out;
        throw DatabaseError("not an integer: " + *s);
    }
    return std::nullopt;
}

long long as_int(const Value& v) {
    auto i = as_opt_int(v);
    if (!i) throw DatabaseError("unexpected NULL");
    return *i;
}

std::optional<double> as_opt_double(const Value& v) {
    if (auto* i = std::get_if<long long>(&v)) return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* s = std::get_if<std::string>(&v)) {
        char* end = nullptr;
        double d = std::strtod(s->c_str(), &end);
        // For empty text strtod also stops at the terminator, so that case is refused separately.
        if (end && *end == '\0' && !s->empty()) return d;
        throw DatabaseError("not a number: " + *s);
    }
    return std::nullopt;
}

// NULL becomes empty text, so a caller that must tell the two apart asks is_null first.
std::string as_text(const Value& v) {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* i = std::get_if<long long>(&v)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&v)) return std::to_string(*d);
    return {};
}

}  // namespace stavora::server
