// The request handling, without sockets, on SQLite and on PostgreSQL.
#include <thread>

#include "lib/addresses.h"
#include "lib/log_escape.h"
#include "service_test_util.h"
#include "support/temp_dir.h"

using namespace stavora::test;
using namespace std::chrono_literals;
using stavora::server::as_int;
using stavora::server::as_text;

// The second registration has to fail on the address alone. The stored hash is then read straight
// from the database, because no answer of the service is checked for it here.
TEST_P(ServiceTest, RegistersOnceAndStoresOnlyAnArgon2idHash) {
    register_user("ada@example.com", "s3cret pw", "Individual");
    // Apart from the address this is a complete Corporal registration with different values, so
    // the 409 below can only be about the address already being taken.
    Json again = {{"first_name", "A"},          {"last_name", "B"}, {"gender", ""},
                  {"email", "ada@example.com"}, {"password", "x"},  {"account_type", "Corporal"},
                  {"employees_number", 3},      {"active", 0},      {"available", 3}};
    EXPECT_EQ(post("/api/register", again).status, 409);

    auto lease = svc->database().acquire();
    // Reads the column directly. The address is written exactly as it was registered, since this
    // query compares the stored text and does not go through the service's own matching.
    auto rows = lease->query("SELECT password_hash FROM accounts WHERE email = $1",
                             {std::string("ada@example.com")});
    ASSERT_EQ(rows.size(), 1u);
    std::string hash = as_text(rows[0][0]);
    // rfind with position 0 can match only at the start, so this is a prefix check: the stored
    // text must begin with the Argon2id marker.
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
    // Looks for the first word of the password only, so a partly stored password would be noticed
    // too.
    EXPECT_EQ(hash.find("s3cret"), std::string::npos);
}

// Each case spoils one thing in a body that is otherwise accepted. The unspoiled body is posted
// last, to show that the refusals came from the changes.
TEST_P(ServiceTest, RefusesMalformedRegistrations) {
    Json good = {{"first_name", "A"},           {"last_name", "B"}, {"gender", "Male"},
                 {"email", "a@x.io"},           {"password", "pw"}, {"account_type", "Individual"},
                 {"employees_number", nullptr}, {"active", 0},      {"available", nullptr}};
    // The change edits a copy of the good body, so no case sees what another one did.
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
    } cases[] = {
        {"no email", [](Json& b) { b.erase("email"); }},
        {"empty email", [](Json& b) { b["email"] = ""; }},
        {"number as email", [](Json& b) { b["email"] = 5; }},
        {"null first name", [](Json& b) { b["first_name"] = nullptr; }},
        {"unknown type", [](Json& b) { b["account_type"] = "Premium"; }},
        {"employee by registration", [](Json& b) { b["account_type"] = "employee"; }},
        {"text as number of employees",
         [](Json& b) {
             // The type has to become Corporal first. For an individual any number of employees is
             // refused, and the text value would then not be what is tested.
             b["account_type"] = "Corporal";
             b["employees_number"] = "12";
         }},
        {"employees for an individual", [](Json& b) { b["employees_number"] = 4; }},
    };
    for (auto& c : cases) {
        Json b = good;
        c.change(b);
        EXPECT_EQ(post("/api/register", b).status, 400) << c.what;
    }
    // A company has at least one seat.
    for (int seats : {0, -3}) {
        Json b = good;
        b["account_type"] = "Corporal";
        // Both values are proper integers, so they pass the check of the type and reach the check
        // of the range. The exact message below tells the two refusals apart, as both answer 400.
        b["employees_number"] = seats;
        auto r = post("/api/register", b);
        EXPECT_EQ(r.status, 400) << seats;
        EXPECT_EQ(r.body["error"], "The number of employees must be at least 1.") << seats;
    }
    // Sent through svc->call because post takes a Json value and could not send broken text. The
    // second and third are valid JSON but not objects; the last is an empty body.
    for (const char* raw : {"not json", "[1,2]", "\"text\"", ""}) {
        auto r = svc->call("POST", "/api/register", raw);
        EXPECT_EQ(r.status, 400) << raw;
        // Json::parse throws on bad input, so this also checks that the refusal itself is JSON.
        EXPECT_TRUE(Json::parse(r.body).contains("error"));
    }
    // A 201 here means two things: the base body is good, and none of the refused requests left an
    // account behind. With one left, the answer would be 409.
    EXPECT_EQ(post("/api/register", good).status, 201);
}

TEST_P(ServiceTest, SignInAnswersTheRecordAndThePreviousSignIn) {
    register_user("corp@example.com", "pw", "Corporal", 5);
    // The clock is set after the registration and before the first sign-in, so 08:05:09 on 1 March
    // 2024 is the moment the second sign-in must report.
    svc->set_now(std::chrono::sys_days{std::chrono::year{2024} / 3 / 1} + 8h + 5min + 9s);
    auto first = sign_in("corp@example.com", "pw");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.body["account_type"], "corporal");
    EXPECT_EQ(first.body["email"], "corp@example.com");
    EXPECT_EQ(first.body["first_name"], "Ada");
    EXPECT_EQ(first.body["last_name"], "Byron");
    EXPECT_TRUE(first.body["account_id"].is_number_integer());
    // The key must be present with a null value. The order of the two checks matters: operator[]
    // on a non-const Json adds a missing key as null, which would make a later contains() true.
    EXPECT_TRUE(first.body.contains("elapsed_time"));
    EXPECT_TRUE(first.body["elapsed_time"].is_null());
    // At the first sign-in there is no earlier one to report, and the key is left out instead of
    // being sent as null.
    EXPECT_FALSE(first.body.contains("last_signed_in"));
    EXPECT_GE(first.body["token"].get<std::string>().size(), 40u);

    // 26 hours after Friday 08:05:09 is Saturday 10:05:09. That moment shows up only in the third
    // answer, since each sign-in reports the one before it.
    svc->advance(26h);
    auto second = sign_in("corp@example.com", "pw");
    ASSERT_EQ(second.status, 200);
    EXPECT_EQ(second.body["last_signed_in"], "Fri, 01 Mar 2024 08:05:09 GMT");
    // Each sign-in gives a token of its own, so one account can have several sessions.
    EXPECT_NE(second.body["token"], first.body["token"]);
    auto third = sign_in("corp@example.com", "pw");
    EXPECT_EQ(third.body["last_signed_in"], "Sat, 02 Mar 2024 10:05:09 GMT");
}

// A wrong password and an unknown address get the same status, 401. A body without a password is
// malformed and gets 400.
TEST_P(ServiceTest, SignInRefusals) {
    register_user("ada@example.com", "pw");
    EXPECT_EQ(sign_in("ada@example.com", "wrong").status, 401);
    EXPECT_EQ(sign_in("ada@example.com", "pw ").status, 401);  // passwords are not trimmed
    EXPECT_EQ(sign_in("nobody@example.com", "pw").status, 401);
    EXPECT_EQ(post("/api/login", {{"email", "ada@example.com"}}).status, 400);
    // The right password still works after the refusals on the same address.
    EXPECT_EQ(sign_in("ada@example.com", "pw").status, 200);
}

// The call needs no token. An unknown address is a normal answer with exists set to false, not an
// error status.
TEST_P(ServiceTest, AddressCheck) {
    register_user("ada@example.com", "pw");
    auto yes = post("/api/check-email", {{"email", "ada@example.com"}});
    EXPECT_EQ(yes.status, 200);
    EXPECT_EQ(yes.body["exists"], true);
    EXPECT_EQ(post("/api/check-email", {{"email", "eve@example.com"}}).body["exists"], false);
}

// Every call that names an account wants the token of that account.
TEST_P(ServiceTest, CallsNamingAnAccountNeedItsToken) {
    // Both accounts are corporate with the same number of seats, so a 403 for the other one's
    // token is due to whose account it is and not to its type.
    register_user("corp@example.com", "pw", "Corporal", 2);
    register_user("other@example.com", "pw", "Corporal", 2);
    std::string mine = token_of("corp@example.com", "pw");
    std::string other = token_of("other@example.com", "pw");
    // This signs in once more only to learn the account ID. The token taken before it stays valid,
    // as the last call with it shows.
    long long id = sign_in("corp@example.com", "pw").body["account_id"];

    // The account is named in a different place from call to call: in email, account_id,
    // corporate_email or the path. In the employee calls, email is the employee's address and
    // corporate_email is the one checked against the token.
    struct Case {
        const char* method;
        std::string path;
        Json body;
    } calls[] = {
        {"PUT",
         "/api/change_password",
         {{"email", "corp@example.com"}, {"current_password", "pw"}, {"new_password", "pw2"}}},
        {"PUT",
         "/api/update_profile",
         {{"first_name", "A"},
          {"last_name", "B"},
          {"email", "corp@example.com"},
          {"account_id", id}}},
        {"POST", "/api/get_employee_data", {{"corporate_email", "corp@example.com"}}},
        {"POST",
         "/api/delete_employee",
         {{"email", "e@example.com"}, {"corporate_email", "corp@example.com"}}},
        {"POST",
         "/api/create_employee",
         {{"email", "e@example.com"}, {"password", "p"}, {"corporate_email", "corp@example.com"}}},
        {"POST", "/api/delete_employees", {{"corporate_email", "corp@example.com"}}},
        {"GET", "/api/user_data/corp@example.com", nullptr},
    };
    // Every request in this loop is refused, so the password, the profile and the seats stay as
    // they were and the order of the table does not matter. No token or an unknown one gives 401;
    // a valid token of another account gives 403.
    for (auto& c : calls) {
        EXPECT_EQ(call(c.method, c.path, c.body).status, 401) << c.path << " without a token";
        EXPECT_EQ(call(c.method, c.path, c.body, "forged-token").status, 401)
            << c.path << " with a forged token";
        auto a = call(c.method, c.path, c.body, other);
        EXPECT_EQ(a.status, 403) << c.path << " with another account's token";
        EXPECT_EQ(a.body["error"], "Not authorised for this account");
    }
    // The same path succeeds with the right token, so the refusals above were not caused by the
    // path or the account.
    EXPECT_EQ(call("GET", "/api/user_data/corp@example.com", nullptr, mine).status, 200);

    // Tokens expire.
    svc->advance(std::chrono::seconds(stavora::server::ServiceOptions{}.token_ttl_seconds + 1));
    auto expired = call("GET", "/api/user_data/corp@example.com", nullptr, mine);
    EXPECT_EQ(expired.status, 401);
    // An expired token has the status of a forged one, but its message tells the user to sign in
    // again.
    EXPECT_EQ(expired.body["error"], "Session expired. Please sign in again.");
}

// Follows two seats through their life: filled, refused when full, freed one at a time, then all
// at once. Each step depends on the count the steps before it left.
TEST_P(ServiceTest, EmployeesTakeSeatsAndSignInAsEmployees) {
    register_user("corp@example.com", "pw", "Corporal", 2);
    std::string t = token_of("corp@example.com", "pw");
    auto create = [&](const std::string& email) {
        return post(
            "/api/create_employee",
            {{"email", email}, {"password", "staff pw"}, {"corporate_email", "corp@example.com"}},
            t);
    };
    // Returns the whole body, so the comparisons below also fail if the answer gains or loses a
    // key.
    auto seats = [&] { return call("GET", "/api/user_data/corp@example.com", nullptr, t).body; };

    // employees_number is the number of seats bought and stays 2 throughout; existing_employees is
    // the number in use.
    EXPECT_EQ(seats(), (Json{{"employees_number", 2}, {"existing_employees", 0}}));
    EXPECT_EQ(create("e1@example.com").status, 201);
    // One seat is still free here, so the refusal is about the address. It must not use up that
    // seat, or e2 would not fit afterwards.
    auto taken = create("corp@example.com");
    EXPECT_EQ(taken.status, 409);
    EXPECT_EQ(taken.body["error"], "Email already exists");
    EXPECT_EQ(create("e2@example.com").status, 201);
    auto full = create("e3@example.com");
    EXPECT_EQ(full.status, 409);
    // A full account and a taken address both answer 409; only the message separates them.
    EXPECT_EQ(full.body["error"], "No available seats");
    EXPECT_EQ(seats(), (Json{{"employees_number", 2}, {"existing_employees", 2}}));

    // The expected value is an array, so the order counts: e1 was created before e2 and must come
    // first.
    auto list = post("/api/get_employee_data", {{"corporate_email", "corp@example.com"}}, t);
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(
        list.body,
        (Json::array({{{"email", "e1@example.com"}, {"corporate_email", "corp@example.com"}},
                      {{"email", "e2@example.com"}, {"corporate_email", "corp@example.com"}}})));

    // An employee signs in with its own address and password, and the answer names the corporate
    // account it belongs to.
    auto staff = sign_in("e1@example.com", "staff pw");
    ASSERT_EQ(staff.status, 200);
    EXPECT_EQ(staff.body["account_type"], "employee");
    EXPECT_EQ(staff.body["corporate_email"], "corp@example.com");
    // An employee holds no seats of its own.
    EXPECT_EQ(
        post("/api/create_employee",
             {{"email", "x@example.com"}, {"password", "p"}, {"corporate_email", "e1@example.com"}},
             staff.body["token"])
            .status,
        403);

    // Deletes one employee of the corporate account. An address that is not one of its employees
    // gives 404, and so does one that was deleted already.
    auto del = [&](const std::string& email) {
        return post("/api/delete_employee",
                    {{"email", email}, {"corporate_email", "corp@example.com"}}, t);
    };
    EXPECT_EQ(del("e1@example.com").status, 200);
    EXPECT_EQ(del("e1@example.com").status, 404);
    EXPECT_EQ(del("corp@example.com").status, 404);  // not an employee of its own
    // Deleting the employee removes the login itself, so its former password no longer signs in.
    EXPECT_EQ(sign_in("e1@example.com", "staff pw").status, 401);
    EXPECT_EQ(create("e3@example.com").status, 201);  // the freed seat

    auto all = post("/api/delete_employees", {{"corporate_email", "corp@example.com"}}, t);
    EXPECT_EQ(all.status, 200);
    // The two are e2, which was there all along, and e3, which took the seat e1 left.
    EXPECT_EQ(all.body["message"], "2 employee logins deleted");
    EXPECT_EQ(seats(), (Json{{"employees_number", 2}, {"existing_employees", 0}}));
    // With no employees left the answer is an empty array, not null or an error.
    EXPECT_EQ(post("/api/get_employee_data", {{"corporate_email", "corp@example.com"}}, t).body,
              Json::array());
}

// Creations racing for the last seats never overbook, also across instances of the service.
TEST_P(ServiceTest, ConcurrentCreationsNeverOverbook) {
    register_user("corp@example.com", "pw", "Corporal", 3);
    std::string t = token_of("corp@example.com", "pw");
    // A second service built from the first, sharing its database. A lock held inside one instance
    // could therefore not keep the count right; the store has to.
    LocalService second(*svc, {});
    // The threads write these at the same time, so they have to be atomic.
    std::atomic<int> created{0}, refused{0};
    std::vector<std::thread> threads;
    // The thread takes i by value because the loop changes it while the threads run. The rest is
    // captured by reference and has to outlive the join below.
    for (int i = 0; i < 12; ++i)
        threads.emplace_back([&, i] {
            // Even numbers go to the first instance and odd ones to the second, six requests each.
            // The token was issued by the first and has to be accepted by both.
            const LocalService& s = i % 2 ? second : *svc;
            std::string email = "e";
            email += std::to_string(i) + "@example.com";
            // The addresses e0 to e11 are all different, so no request can be refused for a taken
            // address.
            Json b = {{"email", email}, {"password", "p"}, {"corporate_email", "corp@example.com"}};
            auto r = s.call("POST", "/api/create_employee", b.dump(), t);
            (r.status == 201 ? created : refused)++;
        });
    // All threads must be joined before the counters are read and before the vector goes away:
    // destroying a std::thread that is still joinable ends the program.
    for (auto& th : threads) th.join();
    // Twelve requests for three seats: 3 are created and the other 9 refused. The count in the
    // store must agree with what the callers were told.
    EXPECT_EQ(created, 3);
    EXPECT_EQ(refused, 9);
    EXPECT_EQ(call("GET", "/api/user_data/corp@example.com", nullptr, t).body["existing_employees"],
              3);
}

TEST_P(ServiceTest, PasswordChangeWantsTheCurrentPasswordAndEndsTheOtherSessions) {
    register_user("ada@example.com", "old");
    std::string t = token_of("ada@example.com", "old");
    // A second session of the same account, opened before the change. It differs from t only in
    // that t makes the change.
    std::string elsewhere = token_of("ada@example.com", "old");
    auto change = [&](const std::string& current) {
        return call(
            "PUT", "/api/change_password",
            {{"email", "ada@example.com"}, {"current_password", current}, {"new_password", "new"}},
            t);
    };
    // Sent first, with a valid token. The old password must still be the current one afterwards,
    // or the next change would fail.
    auto wrong = change("guess");
    // Not 401: that status means "signed out", and a client would sign in again for it.
    EXPECT_EQ(wrong.status, 403);
    EXPECT_EQ(wrong.body["error"], "Current password is incorrect");
    EXPECT_EQ(change("old").status, 200);
    EXPECT_EQ(sign_in("ada@example.com", "old").status, 401);
    EXPECT_EQ(sign_in("ada@example.com", "new").status, 200);
    // The session that changed it goes on; the one opened elsewhere with the old password ends.
    EXPECT_EQ(call("GET", "/api/user_data/ada@example.com", nullptr, t).status, 200);
    EXPECT_EQ(call("GET", "/api/user_data/ada@example.com", nullptr, elsewhere).status, 401);
}

// The service mails the code itself; here the mail is kept instead of sent (the SMTPS test
// server sees the real one in the reset page's tests).
class ResetTest : public ServiceTest {
  protected:
    // One mail as it was handed to the sender.
    struct Mail {
        std::string to, subject, body;
    };
    // Shared pointers, so the callback in options() holds its own reference and stays valid
    // however long the service keeps it. They also let a const method hand out something the
    // callback can write to.
    std::shared_ptr<std::vector<Mail>> mails = std::make_shared<std::vector<Mail>>();
    // The error the next mails fail with; empty means that sending works. A test can set it at any
    // time, because the callback reads it on each call.
    std::shared_ptr<std::string> failure = std::make_shared<std::string>();

    stavora::server::ServiceOptions options() const override {
        stavora::server::ServiceOptions o;
        // With the attempt limits off, repeated tries with a code meet the code's own limit of
        // five and are answered 400 instead of 429.
        o.attempts.per_address = 0;
        o.attempts.per_client = 0;
        // The callback returns an empty string for success and the error text otherwise. A failed
        // mail returns before push_back, so mails holds only those that were sent.
        o.send_mail = [m = mails, f = failure](const std::string& to, const std::string& subject,
                                               const std::string& body) {
            if (!f->empty()) return *f;
            m->push_back({to, subject, body});
            return std::string();
        };
        return o;
    }
    // The code from the newest mail. ASSERT macros cannot be used in a function that returns a
    // value, so an empty list is reported by EXPECT and then caught by hand, as back() on an empty
    // vector is undefined.
    std::string mailed_code() {
        EXPECT_FALSE(mails->empty());
        if (mails->empty()) return "";
        const std::string& body = mails->back().body;
        const std::string lead = "Your reset code is: ";
        EXPECT_EQ(body.substr(0, lead.size()), lead);
        // Everything after the lead is taken as the code. Text added to the mail behind the code
        // would become part of it and break the tests that use it.
        return body.substr(lead.size());
    }
    Answer request(const std::string& email) {
        return post("/api/request_reset_code", {{"email", email}});
    }
    Answer verify(const std::string& email, const std::string& code) {
        return post("/api/verify_reset_code", {{"email", email}, {"code", code}});
    }
    // A null proof leaves the key out of the body; any other value is sent as it is, so a test can
    // also send one of the wrong type. No token is sent, because someone resetting a password is
    // not signed in.
    Answer reset(const std::string& email, const std::string& password, const Json& proof) {
        Json b = {{"email", email}, {"new_password", password}};
        if (!proof.is_null()) b["reset_token"] = proof;
        return post("/api/change_password_by_email", b, "", "10.1.2.3");
    }
};

TEST_P(ResetTest, WithoutAProofNoPasswordChanges) {
    register_user("ada@example.com", "old");
    // In order: no proof at all, an empty one, an unknown one and a number. All four get the same
    // status and message, so a wrong type is not treated as a malformed request.
    for (const Json& proof : {Json(), Json(""), Json("made-up"), Json(42)}) {
        auto r = reset("ada@example.com", "taken-over", proof);
        EXPECT_EQ(r.status, 403) << proof.dump();
        EXPECT_EQ(r.body["error"], "A valid reset code is required");
    }
    // The status alone would not prove that nothing changed, so both passwords are tried.
    EXPECT_EQ(sign_in("ada@example.com", "taken-over").status, 401);
    EXPECT_EQ(sign_in("ada@example.com", "old").status, 200);
}

// Walks the whole path: request, mail, code, proof, new password. The code can be exchanged once
// for a proof, and the proof can be used once for a reset.
TEST_P(ResetTest, MailedCodeGivesOneProofThatResetsAndEndsSessions) {
    register_user("ada@example.com", "old");
    std::string session = token_of("ada@example.com", "old");
    // Typed in capitals and with a blank at the end, the address still finds the account, and the
    // mail goes to the address in its registered form.
    auto asked = request("ADA@example.com ");
    ASSERT_EQ(asked.status, 200) << asked.body.dump();
    ASSERT_EQ(mails->size(), 1u);
    EXPECT_EQ(mails->back().to, "ada@example.com");
    EXPECT_EQ(mails->back().subject, "Password Reset Code");
    const std::string code = mailed_code();
    ASSERT_EQ(code.size(), 6u);
    // The code consists of capitals and digits only. That is what makes it possible to accept it
    // in lower case further down.
    for (char c : code) EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << code;
    // Only a hash is kept.
    auto lease = svc->database().acquire();
    // One row for one request. The hash column must not contain the code, not even as a part of a
    // longer text.
    auto kept = lease->query("SELECT code_hash FROM reset_codes");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(std::get<std::string>(kept[0][0]).find(code), std::string::npos);

    // Typed in lower case, with blanks around it, it is the same code.
    std::string lower = code;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, and char may be signed.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto ok = verify("ada@example.com", " \t" + lower + " ");
    ASSERT_EQ(ok.status, 200) << ok.body.dump();
    const std::string proof = ok.body["reset_token"];
    // The code is spent by the proof.
    EXPECT_EQ(verify("ada@example.com", code).status, 400);
    // A proof is for its own account only.
    register_user("eve@example.com", "eve");
    // The proof is genuine and unused, so the 403 can only come from the account it is used for.
    EXPECT_EQ(reset("eve@example.com", "x", proof).status, 403);

    // Goes through a new request and a new code, so the reset below does not depend on what the
    // attempt on the other account did to the first proof.
    ok = [&] {
        request("ada@example.com");
        return verify("ada@example.com", mailed_code());
    }();
    const std::string second = ok.body["reset_token"];
    EXPECT_EQ(reset("ada@example.com", "n3w-Secret", second).status, 200);
    EXPECT_EQ(reset("ada@example.com", "again", second).status, 403);  // single use
    EXPECT_EQ(sign_in("ada@example.com", "n3w-Secret").status, 200);
    // This session was opened before the reset with the old password. Unlike a password change
    // while signed in, a reset leaves no earlier session to go on.
    EXPECT_EQ(call("GET", "/api/user_data/ada@example.com", nullptr, session).status, 401);

    // The new password is an unusual text on purpose: a plain word such as "new" could turn up in
    // a log line by chance.
    for (auto& line : svc->log_lines()) {
        EXPECT_EQ(line.find("n3w-Secret"), std::string::npos) << line;
        EXPECT_EQ(line.find(code), std::string::npos) << line;
    }
}

TEST_P(ResetTest, CodesExpireRunOutAndGiveWayToNewOnes) {
    register_user("ada@example.com", "old");
    request("ada@example.com");
    const std::string first = mailed_code();
    request("ada@example.com");
    const std::string second = mailed_code();
    // A new request withdraws the old code.
    if (first != second) {
        // Two codes may happen to be the same. The old text would then rightly be accepted, so the
        // check is left out in that case.
        EXPECT_EQ(verify("ada@example.com", first).status, 400);
    }

    // Five tries in all, the right code included once they are spent.
    request("ada@example.com");
    const std::string code = mailed_code();
    // Picks a well-formed code that is certain to differ from the mailed one, whatever that is.
    const std::string wrong = code == "AAAAAA" ? "BBBBBB" : "AAAAAA";
    // A wrong code, a spent one and an expired one all answer 400, so the status does not tell
    // which it was. After these five the correct code has to fail as well.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(verify("ada@example.com", wrong).status, 400);
    EXPECT_EQ(verify("ada@example.com", code).status, 400);

    // Fifteen minutes.
    request("ada@example.com");
    const std::string late = mailed_code();
    // The clock moves by exactly 900 seconds, so a code must already be refused when the fifteen
    // minutes are reached, not only after them.
    svc->advance(std::chrono::seconds(15 * 60));
    EXPECT_EQ(verify("ada@example.com", late).status, 400);
}

TEST_P(ResetTest, UnknownAddressesAndMailFailures) {
    // No account: the same answer, nothing mailed.
    auto none = request("nobody@example.com");
    EXPECT_EQ(none.status, 200);
    EXPECT_TRUE(mails->empty());
    EXPECT_EQ(verify("nobody@example.com", "ABC123").status, 400);
    // Text that is no address at all may be refused openly, since that says nothing about which
    // accounts exist.
    EXPECT_EQ(request("not an address").status, 400);

    register_user("ada@example.com", "old");
    *failure = "Login denied";
    // The answer cannot tell that there was a mail to fail: it is the one of every request.
    auto failed = request("ada@example.com");
    // Compared with the answer for the unknown address above and not with fixed values, so the two
    // cannot drift apart.
    EXPECT_EQ(failed.status, none.status);
    EXPECT_EQ(failed.body, none.body);
    // No code stands that the user never received; the failure is logged.
    EXPECT_TRUE(svc->database().acquire()->query("SELECT 1 FROM reset_codes").empty());
    // Kept in one variable because begin and end have to come from the same container.
    const auto log = svc->log_lines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.find("Login denied") != std::string::npos;
    }));
}

// A TEST_P runs only for a fixture that is instantiated. ResetTest needs its own line although it
// derives from ServiceTest, and it runs only the tests declared for ResetTest, once per backend.
INSTANTIATE_TEST_SUITE_P(Backends, ResetTest, ::testing::Values(Backend::sqlite, Backend::postgres),
                         backend_name);

// Uses the plain fixture, whose options do not come from ResetTest and so carry no mail callback.
// The account exists, so the 503 is about the service and not about the address.
TEST_P(ServiceTest, ResetByMailIsRefusedWithoutMailSettings) {
    register_user("ada@example.com", "old");
    auto r = post("/api/request_reset_code", {{"email", "ada@example.com"}});
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body["error"], "Password reset by mail is not available on this service");
}

TEST_P(ServiceTest, ProfileUpdate) {
    register_user("ada@example.com", "pw");
    register_user("bob@example.com", "pw");
    auto me = sign_in("ada@example.com", "pw").body;
    std::string t = me["token"];
    // The ID as text. The answer to the sign-in holds it as a number, and the update has to accept
    // both forms.
    std::string id = std::to_string(me["account_id"].get<long long>());
    auto update = [&](const std::string& email, const Json& account_id) {
        return call("PUT", "/api/update_profile",
                    {{"first_name", "Augusta"},
                     {"last_name", "Ada King"},
                     {"email", email},
                     {"account_id", account_id}},
                    t);
    };
    // Both refusals come before the successful update and use the same token: an address of
    // another account is a conflict, an ID that is no number is a malformed request.
    EXPECT_EQ(update("bob@example.com", id).status, 409);
    EXPECT_EQ(update("ada@example.com", "not a number").status, 400);
    // The profile page sends the account ID back as the text of its field.
    EXPECT_EQ(update("countess@example.com", id).status, 200);
    // The names are read back through a new sign-in with the new address and the unchanged
    // password.
    auto again = sign_in("countess@example.com", "pw");
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(again.body["first_name"], "Augusta");
    EXPECT_EQ(again.body["last_name"], "Ada King");
    EXPECT_EQ(sign_in("ada@example.com", "pw").status, 401);
}

// The address holds the three kinds of characters that matter in a path: a non-ASCII letter, a
// plus sign and a slash.
TEST_P(ServiceTest, SeatCountPathIsOneDecodedSegment) {
    register_user("j\xC3\xB6rg+team/1@example.com", "pw", "Corporal", 4);
    std::string t = token_of("j\xC3\xB6rg+team/1@example.com", "pw");
    // %2F has to be decoded after the path is split, or the slash would cut the address in two.
    // The plus stays a plus; it does not become a blank as it would in form data.
    auto a = call("GET", "/api/user_data/j%C3%B6rg+team%2F1@example.com", nullptr, t);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body["employees_number"], 4);
    // zz is not hexadecimal, and in the next line the escape ends after one digit. Both are
    // malformed paths and get 400, though the token itself is valid.
    EXPECT_EQ(call("GET", "/api/user_data/bad%zz", nullptr, t).status, 400);
    EXPECT_EQ(call("GET", "/api/user_data/bad%4", nullptr, t).status, 400);
}

// A known path with the wrong method gives 405, an unknown path 404. A slash at the end makes it a
// different, unknown path.
TEST_P(ServiceTest, RoutesMethodsAndBodyLimit) {
    EXPECT_EQ(call("GET", "/api/login").status, 405);
    EXPECT_EQ(call("POST", "/api/user_data/a@b").status, 405);
    EXPECT_EQ(call("POST", "/api/nothing", Json::object()).status, 404);
    EXPECT_EQ(call("POST", "/api/login/", Json::object()).status, 404);
    // The JSON is well formed and a little over 20,000 bytes long, so it is refused for its size
    // alone.
    std::string huge = Json{{"email", std::string(20000, 'a')}, {"password", "x"}}.dump();
    EXPECT_EQ(svc->call("POST", "/api/login", huge).status, 413);
}

TEST_P(ServiceTest, AddressesAreTrimmedComparedWithoutCaseAndChecked) {
    // One seat is enough: the invalid addresses below must not take it, and the single valid
    // employee at the end then does.
    register_user("Alice@x.com", "pw", "Corporal", 1);
    // One account per address, kept as first written.
    for (const char* same : {"alice@x.com", "ALICE@X.COM", " alice@x.com", "alice@x.com\t"}) {
        Json b = {{"first_name", "A"}, {"last_name", "B"}, {"gender", ""},
                  {"email", same},     {"password", "pw"}, {"account_type", "Individual"}};
        EXPECT_EQ(post("/api/register", b).status, 409) << same;
    }
    auto in = sign_in(" ALICE@x.com ", "pw");
    ASSERT_EQ(in.status, 200);
    // The answer carries the address as it was registered, not as it was typed at this sign-in.
    EXPECT_EQ(in.body["email"], "Alice@x.com");
    EXPECT_EQ(post("/api/check-email", {{"email", "alice@X.com"}}).body["exists"], true);

    // Covers blanks, missing parts, a second @, empty labels, control characters and invisible
    // ones. The NUL entry needs its length of 10, since a plain literal would end at the NUL. The
    // two escaped sequences are a zero-width space and a byte order mark.
    const std::string bad[] = {"not an address",
                               "   ",
                               "",
                               "a@",
                               "@x.com",
                               "a@@x.com",
                               "a b@x.com",
                               std::string("nul\0@x.com", 10),
                               "zero\xE2\x80\x8Bwidth@x.com",
                               "bom\xEF\xBB\xBF@x.com",
                               "line\n@x.com",
                               "a@x..com",
                               "a@.x.com"};
    // These belong to the corporate account, so the calls in the loop pass the token check and
    // fail on the address.
    std::string t = in.body["token"];
    long long id = in.body["account_id"];
    for (const std::string& address : bad) {
        Json b = {{"first_name", "A"}, {"last_name", "B"}, {"gender", ""},
                  {"email", address},  {"password", "pw"}, {"account_type", "Individual"}};
        auto r = post("/api/register", b);
        // True for the empty string and for the one of three blanks. They are refused as well, but
        // the message for an invalid address is not expected for them.
        if (address.find_first_not_of(' ') == std::string::npos) {
            EXPECT_EQ(r.status, 400) << address;  // empty after trimming
            continue;
        }
        EXPECT_EQ(r.status, 400) << address;
        EXPECT_EQ(r.body["error"], "Invalid email address") << address;
        auto e =
            post("/api/create_employee",
                 {{"email", address}, {"password", "pw"}, {"corporate_email", "alice@x.com"}}, t);
        EXPECT_EQ(e.status, 400) << address;
        auto u = call(
            "PUT", "/api/update_profile",
            {{"first_name", "A"}, {"last_name", "B"}, {"email", address}, {"account_id", id}}, t);
        EXPECT_EQ(u.status, 400) << address;
    }

    // Employee logins: a taken address is told as such before the seat check, in any case.
    auto created =
        post("/api/create_employee",
             {{"email", "staff@x.com"}, {"password", "pw"}, {"corporate_email", "ALICE@x.com"}}, t);
    // This takes the only seat. It also shows that the refused creations in the loop left the seat
    // free, and that the corporate address may be written in capitals.
    EXPECT_EQ(created.status, 201) << created.body.dump();
    // The account is full now, so the seat check would answer with its own message. Getting "Email
    // already exists" shows which check comes first.
    for (const char* taken : {"STAFF@x.com", "alice@X.com"}) {
        auto r =
            post("/api/create_employee",
                 {{"email", taken}, {"password", "pw"}, {"corporate_email", "alice@x.com"}}, t);
        EXPECT_EQ(r.status, 409) << taken;
        EXPECT_EQ(r.body["error"], "Email already exists") << taken;
    }
    // An employee cannot take its corporate account's address.
    std::string staff = token_of("staff@x.com", "pw");
    long long staff_id = sign_in("staff@x.com", "pw").body["account_id"];
    auto rename = call("PUT", "/api/update_profile",
                       {{"first_name", "S"},
                        {"last_name", "T"},
                        {"email", "ALICE@x.com"},
                        {"account_id", staff_id}},
                       staff);
    EXPECT_EQ(rename.status, 409);
}

TEST_P(ServiceTest, ProfileAddressChangeKeepsTheSession) {
    register_user("ada@example.com", "pw");
    auto me = sign_in("ada@example.com", "pw").body;
    std::string t = me["token"];
    auto u = call("PUT", "/api/update_profile",
                  {{"first_name", "Ada"},
                   {"last_name", "King"},
                   {"email", " countess@example.com "},
                   {"account_id", me["account_id"]}},
                  t);
    ASSERT_EQ(u.status, 200);
    EXPECT_EQ(u.body["email"], "countess@example.com");
    // The same token names the new address, and only it.
    auto change = [&](const std::string& email) {
        return call("PUT", "/api/change_password",
                    {{"email", email}, {"current_password", "pw"}, {"new_password", "pw2"}}, t);
    };
    // The refused call changes nothing, so "pw" is still the current password for the call after
    // it. That one also writes the address in another case.
    EXPECT_EQ(change("ada@example.com").status, 403);
    EXPECT_EQ(change("Countess@example.com").status, 200);
}

TEST_P(ServiceTest, RouteTableAnswersHealthAndTellsHashingCalls) {
    // Sent without a token, as the health check has to answer a caller that has no account.
    auto h = call("GET", "/healthz");
    EXPECT_EQ(h.status, 200);
    EXPECT_EQ(h.body, (Json{{"status", "ok"}}));
    using stavora::server::route_hashes;
    // Calls that compute or check a password or code hash, which is slow by design. A route that
    // starts to hash belongs in this list.
    const std::pair<const char*, const char*> hashing[] = {
        {"POST", "/api/register"},
        {"POST", "/api/login"},
        {"POST", "/api/request_reset_code"},
        {"POST", "/api/verify_reset_code"},
        {"POST", "/api/change_password_by_email"},
        {"PUT", "/api/change_password"},
        {"POST", "/api/create_employee"}};
    for (auto [m, p] : hashing) EXPECT_TRUE(route_hashes(m, p)) << m << " " << p;
    // The method counts as well as the path: GET on the login path is not a hashing call although
    // POST is. Unknown paths are not either.
    const std::pair<const char*, const char*> quick[] = {
        {"GET", "/healthz"},   {"POST", "/api/check-email"}, {"GET", "/api/user_data/a@b.c"},
        {"GET", "/api/login"}, {"POST", "/api/nothing"},     {"PUT", "/api/update_profile"}};
    for (auto [m, p] : quick) EXPECT_FALSE(route_hashes(m, p)) << m << " " << p;
}

// Line break, carriage return, control byte, backslash and each byte of the non-ASCII letter
// become \x and two hex digits; plain letters stay. The backslash has to be escaped too, or text
// containing a literal \x0a would look the same as an escaped line break.
TEST_P(ServiceTest, LoggedTextCannotForgeLines) {
    // A line break in a value that reaches the log stays inside its line.
    EXPECT_EQ(stavora::server::log_escape("a\nb\r\x01\\c\xC3\xA9"),
              "a\\x0ab\\x0d\\x01\\x5cc\\xc3\\xa9");
}

// This also covers the ServiceTest cases that stand further down in the file; their place relative
// to this line does not matter.
INSTANTIATE_TEST_SUITE_P(Backends, ServiceTest,
                         ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

// Attempt limits, with small numbers so the tests stay short.
class AttemptLimitTest : public ServiceTest {
  protected:
    // Three failures per address, five attempts per client, in a window of 60 seconds. The numbers
    // in the tests of this fixture all follow from these.
    stavora::server::ServiceOptions options() const override {
        stavora::server::ServiceOptions o;
        o.attempts = {3, 5, 60};
        return o;
    }
};

// Failures count per (address, client): others' failures never refuse the owner, and those
// that fail wait longer and longer once the address has failed more than the limit.
TEST_P(AttemptLimitTest, OthersCannotLockTheOwnerOut) {
    register_user("ada@example.com", "pw");
    register_user("bob@example.com", "pw");
    // One second into a minute. The 3 seconds added later stay inside the same window, and the 60
    // after that lead into the next one.
    svc->set_now(std::chrono::sys_days{std::chrono::year{2024} / 1 / 1} + 1s);
    auto retry_after = [&](const std::string& client) {
        auto r =
            svc->call("POST", "/api/login",
                      Json{{"email", "ada@example.com"}, {"password", "wrong"}}.dump(), "", client);
        EXPECT_EQ(r.status, 401) << client;
        // Gives the value of Retry-After, or "-" if the header is absent. The status is 401 either
        // way: the wait is announced with the failure and enforced on the next attempt.
        for (auto& [k, v] : r.headers)
            if (k == "Retry-After") return v;
        return std::string("-");
    };
    // Ten other clients fail once each: from the fourth failure on, each is told to wait
    // twice as long as the one before.
    const std::vector<std::string> waits = {"-", "-", "-", "2", "4", "8", "16", "32", "60", "60"};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(retry_after("10.0.0." + std::to_string(i)), waits[i]) << i;
    // A failing client that does not wait is refused, even with the right password ...
    auto early = sign_in("ada@example.com", "pw", "10.0.0.9");
    EXPECT_EQ(early.status, 429);
    EXPECT_EQ(early.body["error"], "Too many attempts. Please try again later.");
    // ... the owner, who has not failed, is not; nor in another letter case.
    EXPECT_EQ(sign_in("ada@example.com", "pw", "192.0.2.50").status, 200);
    EXPECT_EQ(sign_in("ADA@example.com", "pw", "192.0.2.51").status, 200);
    // Once its wait is over, a client that failed tries again.
    svc->advance(3s);
    // Three seconds have passed and this client's wait was two. The failures of the others still
    // count for the address, but they do not hold it back.
    EXPECT_EQ(sign_in("ada@example.com", "pw", "10.0.0.3").status, 200);

    // One client alone: three failures on one address, then refused on it, not on others.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sign_in("bob@example.com", "x", "192.0.2.9").status, 401);
    // The password is right this time, so the refusal is due to the three failures before it. The
    // next line shows that another client can still sign in to the same account.
    EXPECT_EQ(sign_in("bob@example.com", "pw", "192.0.2.9").status, 429);
    EXPECT_EQ(sign_in("bob@example.com", "pw", "192.0.2.10").status, 200);

    // Per client: five attempts in the window, whatever the addresses.
    for (int i = 0; i < 5; ++i)
        sign_in("probe" + std::to_string(i) + "@example.com", "x", "192.0.2.1");
    EXPECT_EQ(sign_in("bob@example.com", "pw", "192.0.2.1").status, 429);
    EXPECT_EQ(sign_in("bob@example.com", "pw", "192.0.2.2").status, 200);

    // A new window starts afresh.
    svc->advance(60s);
    // The first client had reached the limit per client, the second the one for its address. The
    // new window clears both.
    EXPECT_EQ(sign_in("ada@example.com", "pw", "192.0.2.1").status, 200);
    EXPECT_EQ(sign_in("bob@example.com", "pw", "192.0.2.9").status, 200);
}

TEST_P(AttemptLimitTest, AddressChecksAndResetsAreLimited) {
    register_user("ada@example.com", "pw");
    svc->set_now(std::chrono::sys_days{std::chrono::year{2024} / 1 / 1} + 1s);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(post("/api/check-email", {{"email", "ada@example.com"}}).status, 200);
    // The fourth check within the window. It goes through svc->call because the headers of the raw
    // answer are needed.
    auto r = svc->call("POST", "/api/check-email", Json{{"email", "ada@example.com"}}.dump());
    EXPECT_EQ(r.status, 429);
    ASSERT_EQ(r.headers.size(), 1u);
    // The clock stands one second into the minute, so 59 of the 60 seconds remain. The window
    // follows the clock and does not begin with the first attempt.
    EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"Retry-After", "59"}));

    // The checks above have used up the limit for this address, yet the first three resets are
    // still answered 403. The two kinds of calls are therefore counted apart.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(post("/api/change_password_by_email",
                       {{"email", "ada@example.com"}, {"new_password", "n"}})
                      .status,
                  403);
    EXPECT_EQ(
        post("/api/change_password_by_email", {{"email", "ada@example.com"}, {"new_password", "n"}})
            .status,
        429);
}

// Counters live in the store, so instances that share a database share the limits.
TEST_P(AttemptLimitTest, InstancesShareCountersAndTokens) {
    register_user("ada@example.com", "pw");
    // Takes the same options as the first instance, so both apply the same limits to the shared
    // counters.
    LocalService second(*svc, options());
    std::string t = token_of("ada@example.com", "pw");
    EXPECT_EQ(second.call("GET", "/api/user_data/ada@example.com", "", t).status, 200);
    // Together with the one for the token this makes four sign-ins, still within the five per
    // client. What refuses the next one is the limit of three failures on the address.
    for (int i = 0; i < 3; ++i) sign_in("ada@example.com", "x");
    auto r = second.call("POST", "/api/login",
                         Json{{"email", "ada@example.com"}, {"password", "pw"}}.dump());
    EXPECT_EQ(r.status, 429);
}

INSTANTIATE_TEST_SUITE_P(Backends, AttemptLimitTest,
                         ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

// Tokens slide: each accepted call renews the idle limit, up to the absolute one.
class TokenLifeTest : public ServiceTest {
  protected:
    // The idle limit is 3 seconds and the absolute one 20, short enough for steps of two seconds
    // to show both.
    stavora::server::ServiceOptions options() const override {
        stavora::server::ServiceOptions o;
        o.token_ttl_seconds = 3;
        o.token_max_age_seconds = 20;
        return o;
    }
};

TEST_P(TokenLifeTest, IdleAndAbsoluteLimits) {
    register_user("ada@example.com", "pw");
    std::string t = token_of("ada@example.com", "pw");
    // This is more than a check: each accepted call renews the idle limit, and the loop below
    // relies on that.
    auto seats = [&] { return call("GET", "/api/user_data/ada@example.com", nullptr, t).status; };
    // Used every two seconds, it outlives its three seconds many times over.
    for (int i = 0; i < 8; ++i) {
        // The loop ends 16 seconds after the sign-in. The next step reaches 18, which is still
        // accepted, and the one after it 20, where the token is refused although it was used two
        // seconds before.
        svc->advance(2s);
        EXPECT_EQ(seats(), 200) << i;
    }
    // Twenty seconds after the sign-in it ends, however busy.
    svc->advance(2s);
    EXPECT_EQ(seats(), 200);
    svc->advance(2s);
    EXPECT_EQ(seats(), 401);
    // Idle for longer than the limit: ended too.
    std::string u = token_of("ada@example.com", "pw");
    // Four seconds without a call exceed the idle limit of three, while the absolute limit is
    // still far off.
    svc->advance(4s);
    EXPECT_EQ(call("GET", "/api/user_data/ada@example.com", nullptr, u).status, 401);
}

INSTANTIATE_TEST_SUITE_P(Backends, TokenLifeTest,
                         ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

TEST_P(AttemptLimitTest, RegistrationsAreLimitedPerClientAndIPv6ClientsByTheir64) {
    svc->set_now(std::chrono::sys_days{std::chrono::year{2024} / 1 / 1} + 1s);
    // The number goes into the address, so every registration is for a new one and can only be
    // refused because of the client.
    auto reg = [&](int i, const std::string& client) {
        Json b = {{"first_name", "A"}, {"last_name", "B"},
                  {"gender", ""},      {"email", "r" + std::to_string(i) + "@example.com"},
                  {"password", "pw"},  {"account_type", "Individual"}};
        return post("/api/register", b, "", client).status;
    };
    // Five different IPv6 addresses that share their first 64 bits, 2001:db8:1:2. Together they
    // use up the five attempts of one client.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(reg(i, "2001:db8:1:2::" + std::to_string(i + 1)), 201) << i;
    // Another address of the same /64 is the same client.
    EXPECT_EQ(reg(5, "2001:db8:1:2:ffff::9"), 429);
    // The fourth group differs, so this is another /64 and another client. The IPv4 client after
    // it is not affected either.
    EXPECT_EQ(reg(6, "2001:db8:1:3::1"), 201);
    EXPECT_EQ(reg(7, "192.0.2.7"), 201);
}

TEST_P(AttemptLimitTest, ARefusedClientSprayingAddressesAddsNoRows) {
    svc->set_now(std::chrono::sys_days{std::chrono::year{2024} / 1 / 1} + 1s);
    // Counts the rows in the store itself, since no answer shows them. The lease lives only for
    // this one expression, so no connection is held between the calls.
    auto rows = [&] {
        return as_int(svc->database().acquire()->query("SELECT COUNT(*) FROM attempts")[0][0]);
    };
    // Uses up the limit of the client first; the rows these five leave are part of the starting
    // count.
    for (int i = 0; i < 5; ++i) sign_in("p" + std::to_string(i) + "@example.com", "x", "192.0.2.1");
    const long long before = rows();
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(sign_in("q" + std::to_string(i) + "@example.com", "x", "192.0.2.1").status, 429);
    // Fifty new addresses could have added fifty rows. The refusal for the client has to come
    // before anything is written for the address, or one client could fill the table at will.
    EXPECT_EQ(rows(), before);
}

TEST_P(ServiceTest, NamesWithANulAreRefusedSoBothStoresKeepTheSame) {
    // The explicit lengths keep the NUL and what follows it: 7 bytes for the name and 5 for the
    // password. A plain literal would end at the NUL.
    Json b = {{"first_name", std::string("Ada\0Eve", 7)},
              {"last_name", "B"},
              {"gender", ""},
              {"email", "ada@example.com"},
              {"password", std::string("pw\0pw", 5)},
              {"account_type", "Individual"}};
    auto r = post("/api/register", b);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body["error"], "Field must not contain NUL: first_name");
    // Only the name is corrected. The password keeps its NUL, so the 201 shows that it was not
    // part of the problem.
    b["first_name"] = "Ada";
    EXPECT_EQ(post("/api/register", b).status, 201);  // a password may hold any byte
    EXPECT_EQ(sign_in("ada@example.com", std::string("pw\0pw", 5)).status, 200);
    // "pw" is the part before the NUL. Were the password cut there when it is hashed, this sign-in
    // would succeed.
    EXPECT_EQ(sign_in("ada@example.com", "pw").status, 401);
}

TEST(Addresses, BrokenUtf8IsNoAddress) {
    using stavora::server::normalise_address;
    // 0xC3 begins a sequence of two bytes, but the @ after it is no continuation byte. 0xC0 0xAF
    // in the next line is a slash written in two bytes, which UTF-8 does not allow.
    EXPECT_FALSE(normalise_address("bad\xC3@x.com"));
    EXPECT_FALSE(normalise_address("over\xC0\xAFlong@x.com"));
    // Valid non-ASCII letters are kept byte for byte; only the blank and the tab around the
    // address go.
    EXPECT_EQ(normalise_address(" j\xC3\xB6rg@x.com\t"), "j\xC3\xB6rg@x.com");
}

// A database from before addresses had keys and tokens an end is brought up to date at start.
TEST(StoreMigration, OlderDatabasesGetAddressKeysAndTokenEnds) {
    stavora::test::TempWorkdir tmp;
    const std::string file = (tmp.path() / "accounts.db").string();
    {
        // The older database is built in a block of its own, so that this connection is closed
        // before the file is opened again below.
        stavora::server::Database db(stavora::server::sqlite_factory(file), 1);
        // The two addresses differ only in case, which the old UNIQUE rule allows because SQLite
        // compares text case-sensitively by default. The token belongs to account 1, the first
        // row, and its expiry lies far in the future.
        db.acquire()->exec_script(R"(
CREATE TABLE accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL, first_name TEXT NOT NULL DEFAULT '', last_name TEXT NOT NULL DEFAULT '',
  gender TEXT NOT NULL DEFAULT '', account_type TEXT NOT NULL, employees_number INTEGER,
  corporate_id INTEGER REFERENCES accounts(id) ON DELETE CASCADE, elapsed_time REAL, last_signed_in INTEGER,
  created_at INTEGER NOT NULL);
CREATE TABLE tokens (token_hash TEXT PRIMARY KEY, account_id INTEGER NOT NULL, expires_at INTEGER NOT NULL);
INSERT INTO accounts (email, password_hash, account_type, created_at) VALUES ('Alice@x.com', 'h', 'individual', 1);
INSERT INTO accounts (email, password_hash, account_type, created_at) VALUES ('alice@x.com', 'h', 'individual', 2);
INSERT INTO tokens VALUES ('t', 1, 4000000000);
)");
    }
    stavora::server::Database db(stavora::server::sqlite_factory(file), 2);
    // Building the store is what brings the tables up to date, so it has to come before any
    // lookup.
    stavora::server::AccountStore store(db);
    auto a = store.find_by_email("ALICE@x.com");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->email, "Alice@x.com");  // the first keeps the address
    // The token was written under the old table layout and must still lead to its account, so an
    // update of the database does not sign users out.
    auto owner = store.token_owner("t", 100, 3600);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->id, 1);
    // A second start finds nothing to do.
    stavora::server::AccountStore again(db);
    EXPECT_TRUE(again.find_by_email("alice@x.com"));
}
