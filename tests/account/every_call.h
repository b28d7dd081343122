/*
 * Drives the account client's calls from one table and reduces their typed outcomes to a single
 * comparable form. Each entry of the table wraps one call in a lambda that takes the client, makes
 * the request with fixed arguments and passes the result through the template, which keeps state,
 * message, told flag and status but drops the value. The stream operator lets a failed comparison
 * print readable text. The map's key is the path a test also hands to the fake service, so the
 * answer set and the call made stay paired.
 */
#pragma once
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "core/account/account_client.h"

namespace stavora::test {

// An outcome as a test compares it, whatever its value type.
struct Seen {
    // The order matters: operator<< uses the number of the state as an index into its names.
    enum State { Ok, Refused, Unreachable } state;
    std::string message;
    bool told = false;
    int status = 0;
    // The value of a call takes no part, so two successes with different values compare equal.
    bool operator==(const Seen& o) const {
        return state == o.state && message == o.message && told == o.told && status == o.status;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Seen& s) {
    static const char* names[] = {"ok", "refused", "unreachable"};
    return os << names[s.state] << " \"" << s.message << "\"" << (s.told ? " told" : "")
              << " status " << s.status;
}

template <class T>
Seen seen(const Outcome<T>& o) {
    // Asks for success first, then refusal; whatever is neither counts as unreachable.
    const Seen::State state = o.ok() ? Seen::Ok : o.refused() ? Seen::Refused : Seen::Unreachable;
    return {state, o.message(), o.already_told(), o.status()};
}

// Every call of the client with fixed arguments, by the path it calls.
inline std::map<std::string, std::function<Seen(AccountClient&)>> every_call() {
    // The user_data key is only the start of the path requested, since the call appends the
    // address to it.
    return {
        {"/api/register",
         [](AccountClient& c) {
             return seen(c.register_to_api("A", "B", "", "a@b", "pw", "Individual", std::nullopt));
         }},
        {"/api/login", [](AccountClient& c) { return seen(c.login_to_api("a@b", "pw")); }},
        {"/api/check-email", [](AccountClient& c) { return seen(c.check_email_exists("a@b")); }},
        {"/api/get_employee_data",
         [](AccountClient& c) { return seen(c.get_employee_data("c@b")); }},
        {"/api/delete_employee",
         [](AccountClient& c) { return seen(c.delete_employee("e@b", "c@b")); }},
        {"/api/change_password_by_email",
         [](AccountClient& c) { return seen(c.change_password_by_email("a@b", "n", "proof")); }},
        {"/api/request_reset_code",
         [](AccountClient& c) { return seen(c.request_reset_code("a@b")); }},
        {"/api/verify_reset_code",
         [](AccountClient& c) { return seen(c.verify_reset_code("a@b", "ABC123")); }},
        {"/api/change_password",
         [](AccountClient& c) { return seen(c.change_password("a@b", "o", "n")); }},
        {"/api/update_profile",
         [](AccountClient& c) { return seen(c.update_profile("F", "L", "a@b", "7")); }},
        {"/api/create_employee",
         [](AccountClient& c) { return seen(c.create_employee("e@b", "p", "c@b")); }},
        {"/api/delete_employees", [](AccountClient& c) { return seen(c.delete_employees("c@b")); }},
        {"/api/user_data/", [](AccountClient& c) { return seen(c.seat_counts("c@b")); }},
    };
}

}  // namespace stavora::test
