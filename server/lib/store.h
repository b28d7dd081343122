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
    // Also drops the account's reset codes and proofs.
    void set_password(long long id, const std::string& hash);

    enum class ProfileResult { updated, not_found, email_taken };
    ProfileResult update_profile(long long id, const std::string& first_name,
                                 const std::string& last_name, const std::string& email);

    enum class EmployeeResult { created, email_taken, no_seat, not_corporate, no_corporate };
    // Checks the free seat and inserts in one transaction, so concurrent creations never overbook.
    EmployeeResult create_employee(const std::string& corporate_email, const std::string& email,
                                   const std::string& password_hash, long long now);
    std::vector<EmployeeEntry> list_employees(long long corporate_id);
    struct EmployeePage {
        std::vector<EmployeeEntry> entries;
        std::optional<long long> next_after;  // where the next page starts; none: the last page
    };
    // At most `limit` (> 0) employees in the order of creation, after the employee `after`
    // (0: from the first).
    EmployeePage employee_page(long long corporate_id, long long after, long long limit);
    bool delete_employee(long long corporate_id, const std::string& email);
    long long delete_employees(long long corporate_id);
    long long count_employees(long long corporate_id);

    // Adds one attempt under `key` in the fixed window that starts at `window_start`;
    // returns the number of attempts in that window so far.
    long long count_attempt(const std::string& key, long long window_start);
    // The attempts under `key` in that window, without adding one.
    long long attempts(const std::string& key, long long window_start);
    // Drops the counts and waits under these keys.
    void forget_attempts(const std::vector<std::string>& keys);
    // Until when (seconds since the epoch) attempts under `key` wait; 0 when they need not.
    long long wait_until(const std::string& key);
    void set_wait(const std::string& key, long long until);

    // Tokens are kept only as hashes. A token lives until it has been idle for `idle`
    // seconds or until `ends_at`, whichever comes first.
    void add_token(const std::string& token_hash, long long account_id, long long expires_at,
                   long long ends_at);
    // The account that a live token belongs to; each use moves the token's idle limit to
    // now + idle (never past its end).
    std::optional<Account> token_owner(const std::string& token_hash, long long now,
                                       long long idle);
    // Ends one session; false when the token was not live.
    bool drop_token(const std::string& token_hash);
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
    // Takes the account's code when it is still the one of `code_hash`: of racing callers
    // with the right code, exactly one is given it.
    bool take_reset_code(long long account_id, const std::string& code_hash);
    void drop_reset_code(long long account_id);
    // Single-use reset proofs, kept as hashes.
    void add_reset_proof(const std::string& proof_hash, long long account_id, long long expires_at);
    // The account that a live proof was made for; the proof is spent by the call.
    std::optional<long long> take_reset_proof(const std::string& proof_hash, long long now);

    // Drops expired tokens and attempt windows that ended before `window_start`.
    void purge(long long now, long long window_start);

    // Accounts whose address key an older account already held when the key's index was made
    // (id and address); found at start, signed in by their exact address only.
    const std::vector<std::pair<long long, std::string>>& address_clashes() const {
        return clashes_;
    }

  private:
    void migrate(Connection& c);
    void index_address_keys(Connection& c);
    Database& db_;
    std::vector<std::pair<long long, std::string>> clashes_;
};

}  // namespace stavora::server
