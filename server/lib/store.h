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
    std::optional<long long> last_signed_in;  // seconds since the epoch, UTC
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

    // Addresses are found by address_key (case and blanks around them do not count).
    // False when the address is taken.
    bool create_account(const NewAccount& a, long long now);
    std::optional<Account> find_by_email(const std::string& email);
    std::optional<Account> find_by_id(long long id);
    void set_last_signed_in(long long id, long long when);
    void set_password(long long id, const std::string& hash);

    enum class ProfileResult { updated, not_found, email_taken };
    ProfileResult update_profile(long long id, const std::string& first_name,
                                 const std::string& last_name, const std::string& email);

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

    // Tokens are kept only as hashes. A token lives until it has been idle for `idle`
    // seconds or until `ends_at`, whichever comes first.
    void add_token(const std::string& token_hash, long long account_id, long long expires_at,
                   long long ends_at);
    // The account that a live token belongs to; each use moves the token's idle limit to
    // now + idle (never past its end).
    std::optional<Account> token_owner(const std::string& token_hash, long long now,
                                       long long idle);
    // Ends the account's sessions, all but the one of `keep_hash` when it is given.
    void revoke_tokens(long long account_id, const std::string& keep_hash = {});

    // Reset codes: one per account, kept as a hash. A new one withdraws the earlier one.
    void put_reset_code(long long account_id, const std::string& code_hash, long long expires_at,
                        int tries);
    struct ResetCode {
        std::string code_hash;
        long long expires_at = 0;
    };
    // Spends one try of the account's code: the code, or nothing when there is none left.
    std::optional<ResetCode> claim_reset_try(long long account_id, long long now);
    void drop_reset_code(long long account_id);
    // Single-use reset proofs, kept as hashes.
    void add_reset_proof(const std::string& proof_hash, long long account_id, long long expires_at);
    // The account that a live proof was made for; the proof is spent by the call.
    std::optional<long long> take_reset_proof(const std::string& proof_hash, long long now);

    // Drops expired tokens and attempt windows that ended before `window_start`.
    void purge(long long now, long long window_start);

  private:
    void migrate(Connection& c);
    Database& db_;
};

}  // namespace stavora::server
