#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database.h"

namespace stavora::server {

struct Account {
    long long id = 0;
    std::string email;
    std::string password_hash;
    std::string first_name;
    std::string last_name;
    std::string gender;
    std::string account_type;  // "individual", "employee" or "corporal"
    std::optional<long long> employees_number;
    std::optional<std::string> corporate_email;  // employees only
    std::optional<double> elapsed_time;
    std::optional<long long> last_signed_in;     // seconds since the epoch, UTC
};

struct NewAccount {
    std::string email, password_hash, first_name, last_name, gender, account_type;
    std::optional<long long> employees_number;
};

struct EmployeeEntry {
    std::string email;
    std::string corporate_email;
};

// Everything the service keeps lives here, so several instances can share one database.
class AccountStore {
public:
    // Creates the tables when they are missing.
    explicit AccountStore(Database& db);

    Dialect dialect() const { return db_.dialect(); }

    // False when the address is taken.
    bool create_account(const NewAccount& a, long long now);
    std::optional<Account> find_by_email(const std::string& email);
    std::optional<Account> find_by_id(long long id);
    void set_last_signed_in(long long id, long long when);
    // The account's id, or nothing when no account has that address.
    std::optional<long long> set_password(const std::string& email, const std::string& hash);

    enum class ProfileResult { updated, not_found, email_taken };
    ProfileResult update_profile(long long id, const std::string& first_name, const std::string& last_name,
                                 const std::string& email);

    enum class EmployeeResult { created, email_taken, no_seat, not_corporate, no_corporate };
    // Checks the free seat and inserts in one transaction, so concurrent creations never overbook.
    EmployeeResult create_employee(const std::string& corporate_email, const std::string& email,
                                   const std::string& password_hash, long long now);
    std::vector<EmployeeEntry> list_employees(long long corporate_id);
    bool delete_employee(long long corporate_id, const std::string& email);
    long long delete_employees(long long corporate_id);
    long long count_employees(long long corporate_id);

    // Adds one attempt under `key` in the fixed window that starts at `window_start`;
    // returns the number of attempts in that window so far.
    long long count_attempt(const std::string& key, long long window_start);

    // Tokens are kept only as hashes.
    void add_token(const std::string& token_hash, long long account_id, long long expires_at);
    // The account that a live token belongs to.
    std::optional<Account> token_owner(const std::string& token_hash, long long now);
    void revoke_tokens(long long account_id);

    // Drops expired tokens and attempt windows that ended before `window_start`.
    void purge(long long now, long long window_start);

private:
    Database& db_;
};

}  // namespace stavora::server
