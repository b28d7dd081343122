// One account per address under racing instances, older duplicates, the reset rules, sign-out
// on the service and the paged employee list, on both stores.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/platform/curl_http_client.h"
#include "core/platform/smtp_delivery.h"
#include "lib/addresses.h"
#include "local_service.h"
#include "service_test_util.h"

using namespace stavora;
using namespace stavora::test;
using namespace std::chrono_literals;

namespace {

// Each TEST_P on this fixture runs once per backend. The fixture starts nothing itself: a test
// builds its own LocalService or TestDatabase from GetParam(), so it decides how many instances
// share one database.
class BackendTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so no PostgreSQL test gets as far as
        // opening a database with an empty URL. SQLite runs do not depend on the variable.
        if (GetParam() == Backend::postgres && postgres_url().empty())
            GTEST_SKIP() << "STAVORA_TEST_DATABASE_URL is not set: PostgreSQL tests skipped";
    }
};

// Without `seats` the employees_number key is still sent, as null. The address goes in exactly as
// given, so a test can register any spelling or a malformed one.
Json registration(const std::string& email, const std::string& type = "Individual",
                  std::optional<long long> seats = std::nullopt) {
    return {{"first_name", "Ada"},
            {"last_name", "Byron"},
            {"gender", ""},
            {"email", email},
            {"password", "pw"},
            {"account_type", type},
            {"employees_number", seats ? Json(*seats) : Json(nullptr)}};
}

// Returns only the status and hands the parsed body to `out` when the caller asks for it. It has
// no gtest checks, so it can run on the threads of at_once().
int post(CurlHttpClient& http, const std::string& url, const Json& body,
         const std::string& token = "", Json* out = nullptr) {
    HttpHeaders headers;
    // Registering and signing in go without an Authorization header; an empty token means no
    // header, not an empty bearer value.
    if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
    auto r = http.request("POST", url, body.dump(), headers);
    // With exceptions turned off, a body that is not JSON gives a discarded value instead of a
    // throw, and the status is still returned.
    if (out) *out = Json::parse(r.body, nullptr, false);
    return static_cast<int>(r.status);
}

// Runs `n` calls at once, each on a thread of its own; the statuses they got.
std::vector<int> at_once(int n, const std::function<int(int)>& call) {
    // Sized before the first thread starts and never resized after that. Each thread writes only
    // its own element, so the results need no lock.
    std::vector<int> status(n);
    std::vector<std::thread> threads;
    // The gate that makes the calls overlap: threads started early spin on it until the last one
    // exists. Without it the first calls could be over before the last thread is created.
    std::atomic<bool> go{false};
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            try {
                status[i] = call(i);
            } catch (const std::exception&) {
                // An exception that leaves a thread's function ends the whole process. -1 equals
                // no HTTP status, so a failed call shows up as a missing count in the test.
                status[i] = -1;
            }
        });
    go = true;
    // The lambdas hold references to `status`, `go` and `call`, so every thread has to end before
    // this function returns. The joins also make the written statuses visible here.
    for (auto& t : threads) t.join();
    return status;
}

long long count(const std::vector<int>& v, int status) {
    return std::count(v.begin(), v.end(), status);
}

}  // namespace

// 40 registrations of one address (half of them in upper case) through three instances over
// real connections: one account. Then ten accounts move to one new address at once: one does.
TEST_P(BackendTest, OneAddressOneAccountUnderRacingInstances) {
    LocalService first(GetParam());
    // Both are built on `first` and, as later locals, are destroyed before it.
    LocalService second(first, {}, true), third(first, {}, true);
    const std::string urls[] = {first.url(), second.url(), third.url()};
    // i % 3 picks the instance and i % 2 the spelling. As 2 and 3 share no factor, each instance
    // gets both: calls 0 and 3 both go to the first one, in lower and in upper case.
    auto got = at_once(40, [&](int i) {
        // A client for each call, so the 40 threads share no HTTP state on the test's side.
        CurlHttpClient http(std::chrono::seconds(10), std::chrono::seconds(60));
        return post(http, urls[i % 3] + "/api/register",
                    registration(i % 2 ? "RACE@EXAMPLE.COM" : "race@example.com"));
    });
    EXPECT_EQ(count(got, 201), 1);
    // 1 + 39 makes up all 40 calls, which leaves no room for a server error or for the -1 of a
    // call that threw.
    EXPECT_EQ(count(got, 409), 39);
    // The statuses tell only what the clients heard, so the table is asked as well. The query goes
    // by the lower-case key, which finds the row whichever spelling won.
    auto rows = first.database().acquire()->query(
        "SELECT COUNT(*) FROM accounts WHERE email_key = 'race@example.com'");
    EXPECT_EQ(server::as_int(rows[0][0]), 1);

    CurlHttpClient http;
    // Account id and token of each mover, in order of i, so that call i below changes its own
    // account with its own session.
    std::vector<std::pair<long long, std::string>> movers;
    for (int i = 0; i < 10; ++i) {
        const std::string email = "mover" + std::to_string(i) + "@example.com";
        // The assertion stops the test at the first refused registration, before the sign-in's
        // fields are read.
        ASSERT_EQ(post(http, first.url() + "/api/register", registration(email)), 201);
        Json in;
        post(http, first.url() + "/api/login", {{"email", email}, {"password", "pw"}}, "", &in);
        movers.emplace_back(in["account_id"].get<long long>(), in["token"].get<std::string>());
    }
    got = at_once(10, [&](int i) {
        CurlHttpClient client(std::chrono::seconds(10), std::chrono::seconds(60));
        // Odd movers ask for the mixed-case spelling, even ones for lower case. Comparing exact
        // addresses would let one of each through; a single winner needs the comparison by key.
        Json b = {{"first_name", "M"},
                  {"last_name", "V"},
                  {"email", i % 2 ? "Target@Example.com" : "target@example.com"},
                  {"account_id", movers[i].first}};
        return static_cast<int>(client
                                    .request("PUT", urls[i % 3] + "/api/update_profile", b.dump(),
                                             {{"Authorization", "Bearer " + movers[i].second}})
                                    .status);
    });
    EXPECT_EQ(count(got, 200), 1);
    // The nine losers get the same 409 as a registration of a taken address, not a server error
    // from a failed write.
    EXPECT_EQ(count(got, 409), 9);
}

// Accounts that an older database holds twice under one key: listed at start, each signs in
// by its exact address, the first also in any case, and the key stays taken.
TEST_P(BackendTest, OlderDuplicateAddressesAreListedAndKeepTheirExactAddress) {
    TestDatabase data(GetParam());
    const bool pg = GetParam() == Backend::postgres;
    // The same hasher makes the stored hashes here and checks them in the service below, so pw1 to
    // pw3 can really be used to sign in.
    server::PasswordHasher hasher(server::HashCost::test());
    {
        // The inner block gives back the connection and closes this handle before the store opens
        // the database on its own.
        auto db = data.open(1);
        auto c = db->acquire();
        // As such a database was left: the key column without an index of its own.
        c->exec_script(std::string("CREATE TABLE accounts (id ") +
                       (pg ? "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"
                           : "INTEGER PRIMARY KEY AUTOINCREMENT") +
                       ", email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL, first_name "
                       "TEXT NOT NULL DEFAULT '', last_name TEXT NOT NULL DEFAULT '', gender TEXT "
                       "NOT NULL DEFAULT '', account_type TEXT NOT NULL, employees_number BIGINT, "
                       "corporate_id BIGINT REFERENCES accounts(id) ON DELETE CASCADE, "
                       "elapsed_time DOUBLE PRECISION, last_signed_in BIGINT, created_at BIGINT "
                       "NOT NULL, email_key TEXT)");
        // Raised before each use, so the passwords are pw1 to pw4 in the order of insertion. The
        // table is new, so the ids run from 1 to 4 alongside them.
        int n = 0;
        for (const char* email : {"Alice@x.com", "alice@x.com", "ALICE@X.COM", "bob@x.com"})
            c->query(
                "INSERT INTO accounts (email, password_hash, account_type, created_at, email_key) "
                "VALUES ($1, $2, 'individual', 0, $3)",
                {std::string(email), hasher.hash("pw" + std::to_string(++n)),
                 server::address_key(email)});
    }
    auto db = data.open(4);
    server::AccountStore store(*db);
    std::vector<std::string> log;
    // The constructor does the listing: the log is checked below before any request has been
    // handled.
    server::AccountService svc(store, hasher, {}, nullptr,
                               [&](const std::string& l) { log.push_back(l); });
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("account 2 (alice@x.com)"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("account 3 (ALICE@X.COM)"), std::string::npos) << log[1];

    // Gives the account id on success and the negated status otherwise. Ids here are positive, so
    // a single number tells which account signed in or why none did.
    auto sign_in = [&](const std::string& email, const std::string& pw) {
        server::Request r{
            "POST", "/api/login", {}, Json{{"email", email}, {"password", pw}}.dump(), "127.0.0.1"};
        auto a = svc.handle(r);
        return a.status == 200 ? Json::parse(a.body)["account_id"].get<long long>() : -a.status;
    };
    EXPECT_EQ(sign_in("Alice@x.com", "pw1"), 1);
    EXPECT_EQ(sign_in("alice@x.com", "pw2"), 2);
    EXPECT_EQ(sign_in("ALICE@X.COM", "pw3"), 3);
    // No account has this exact spelling, so the lookup falls back to the key and finds account 1.
    EXPECT_EQ(sign_in("aLiCe@x.com", "pw1"), 1);
    // pw2 is right for account 2, but this spelling leads to account 1 alone. The service must not
    // try the password on each account that shares the key.
    EXPECT_EQ(sign_in("aLiCe@x.com", "pw2"), -401);
    server::Request reg{
        "POST", "/api/register", {}, registration("ALICE@x.com").dump(), "127.0.0.1"};
    // A further spelling is no way round the clash: the key counts as taken although no row holds
    // this exact address.
    EXPECT_EQ(svc.handle(reg).status, 409);
    // The next start lists them again and changes nothing.
    server::AccountStore again(*db);
    EXPECT_EQ(again.address_clashes().size(), 2u);
    // An exact match goes before the key. By the key alone this would be account 1.
    EXPECT_EQ(again.find_by_email("alice@x.com")->id, 2);
    // The store refuses the taken key by itself, without the service's checks in front of it.
    EXPECT_FALSE(again.create_account({"aLICE@x.com", "h", "", "", "", "individual", {}}, 0));
}

// A TEST_P body runs only for the values given here. backend_name turns each value into the suffix
// of the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, BackendTest,
                         ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

namespace {

// The reset calls with the mail kept instead of sent, and the usual attempt limits.
class ResetRulesTest : public ServiceTest {
  protected:
    // options() copies this pointer into the mail function, so the fixture and the service look at
    // one list, and the list lives as long as either still holds it.
    std::shared_ptr<std::vector<std::string>> bodies = std::make_shared<std::vector<std::string>>();
    server::ServiceOptions options() const override {
        server::ServiceOptions o;
        o.attempts = {3, 100, 60};
        // Only the third argument, the text of the mail, is kept; code() reads the reset code from
        // it.
        o.send_mail = [m = bodies](const std::string&, const std::string&, const std::string& b) {
            m->push_back(b);
            return std::string();
        };
        return o;
    }
    // Each from a client of its own unless one is named.
    Answer request(const std::string& email, std::string client = "") {
        if (client.empty()) client = "10.5.0." + std::to_string(++clients);
        return post("/api/request_reset_code", {{"email", email}}, "", client);
    }
    int clients = 0;
    Answer verify(const std::string& email, const std::string& code,
                  const std::string& client = "127.0.0.1") {
        return post("/api/verify_reset_code", {{"email", email}, {"code", code}}, "", client);
    }
    // Takes what follows the fixed opening of the newest mail, so the code must be the last thing
    // in it. Call it after a request for an address with an account: with no mail yet back() has
    // nothing to return, and a later mail replaces the earlier one here.
    std::string code() { return bodies->back().substr(std::string("Your reset code is: ").size()); }
    // Goes the whole way from request to verify and gives the proof that reset() spends. It checks
    // with EXPECT, as ASSERT cannot be used in a function that returns a value.
    std::string proof(const std::string& email) {
        request(email);
        auto a = verify(email, code());
        EXPECT_EQ(a.status, 200) << a.body.dump();
        return a.body.value("reset_token", "");
    }
    // The new password is always "reset pw", which a test can use afterwards to see whether the
    // reset took effect.
    int reset(const std::string& email, const std::string& proof) {
        return post("/api/change_password_by_email",
                    {{"email", email}, {"new_password", "reset pw"}, {"reset_token", proof}})
            .status;
    }
    // An empty result means the header is absent, which lets a test compare refusals with and
    // without a waiting time.
    std::string retry_after(const server::Response& r) {
        for (auto& [k, v] : r.headers)
            if (k == "Retry-After") return v;
        return "";
    }
};

}  // namespace

// Five verifies of the right code at once: one proof.
TEST_P(ResetRulesTest, ParallelVerifiesOfTheRightCodeGiveOneProof) {
    register_user("ada@example.com", "pw");
    request("ada@example.com");
    // Read once before the threads start, so that they share a plain constant and not the list of
    // mails.
    const std::string right = code();
    std::vector<std::string> proofs(5);
    auto got = at_once(5, [&](int i) {
        auto r = svc->call("POST", "/api/verify_reset_code",
                           Json{{"email", "ada@example.com"}, {"code", right}}.dump(), "",
                           "10.0.0." + std::to_string(i));
        // Each thread fills only its own slot; the losers' slots stay empty and are passed over
        // below.
        if (r.status == 200) proofs[i] = Json::parse(r.body)["reset_token"];
        return r.status;
    });
    EXPECT_EQ(count(got, 200), 1);
    EXPECT_EQ(count(got, 400), 4);
    int accepted = 0;
    for (auto& p : proofs)
        if (!p.empty()) accepted += reset("ada@example.com", p) == 200;
    // Counting the 200s is not enough: the proof that was handed out must also work, and work for
    // one reset.
    EXPECT_EQ(accepted, 1);
}

// A changed password, by the profile or by a reset, drops the codes and proofs asked before.
TEST_P(ResetRulesTest, APasswordChangeDropsCodesAndProofs) {
    register_user("ada@example.com", "pw");
    auto me = sign_in("ada@example.com", "pw").body;
    const std::string t = me["token"];
    const long long id = me["account_id"];
    // Both changes below use the same token, so the session that changes the password has to go on
    // after the first change.
    auto change = [&](const std::string& from, const std::string& to) {
        return call(
                   "PUT", "/api/change_password",
                   {{"email", "ada@example.com"}, {"current_password", from}, {"new_password", to}},
                   t)
            .status;
    };
    // First the later stage, a proof already earned, then further down a code that is still
    // waiting. They are dropped separately and refused differently: 403 for the proof, 400 for the
    // code.
    const std::string early = proof("ada@example.com");
    ASSERT_EQ(change("pw", "second pw"), 200);
    EXPECT_EQ(reset("ada@example.com", early), 403);
    request("ada@example.com");
    const std::string pending = code();
    ASSERT_EQ(change("second pw", "third pw"), 200);
    EXPECT_EQ(verify("ada@example.com", pending).status, 400);

    // A reset spends its proof and drops whatever else stands for the account.
    const std::string one = proof("ada@example.com");
    // The spare proof and the spare code are written straight to storage, as digest and as hash,
    // so the account has a second of each beside the proof being spent.
    svc->store().add_reset_proof(server::token_digest("spare proof"), id, 4'000'000'000);
    svc->database().acquire()->query(
        "INSERT INTO reset_codes (account_id, code_hash, expires_at, tries_left) VALUES ($1, $2, "
        "4000000000, 5)",
        {id, svc->hasher().hash("SPARE1")});
    // This reset has to come first: the two refusals after it show that it cleared the spares, and
    // the last sign-in that it set the password.
    EXPECT_EQ(reset("ada@example.com", one), 200);
    EXPECT_EQ(reset("ada@example.com", "spare proof"), 403);
    EXPECT_EQ(verify("ada@example.com", "SPARE1").status, 400);
    EXPECT_EQ(sign_in("ada@example.com", "reset pw").status, 200);
}

// Both reset calls answer an address without an account as one with, after the same number
// of hashes; the mails of a day are limited alike.
TEST_P(ResetRulesTest, KnownAndUnknownAddressesLookTheSame) {
    register_user("ada@example.com", "pw");
    const auto& hasher = svc->hasher();
    // Hash operations stand in for the time an answer takes. They can be compared exactly, where
    // measured times would vary from run to run.
    struct Seen {
        Answer answer;
        unsigned long long hashes;
    };
    auto seen = [&](const std::function<Answer()>& f) {
        // The counter belongs to the service's one hasher, so the difference is right only while
        // nothing else hashes. The calls here therefore run one after the other.
        const auto before = hasher.operations();
        Answer a = f();
        return Seen{a, hasher.operations() - before};
    };
    // The second round meets an address that already has a code and one that still has no account;
    // the answers must match then too.
    for (const std::string client : {"10.0.0.1", "10.0.0.2"}) {
        auto known = seen([&] { return request("ada@example.com", client); });
        auto unknown = seen([&] { return request("nobody@example.com", client); });
        EXPECT_EQ(known.answer.status, 200);
        EXPECT_EQ(known.answer.status, unknown.answer.status);
        EXPECT_EQ(known.answer.body, unknown.answer.body);
        EXPECT_EQ(known.hashes, unknown.hashes);
        // Equality alone would also hold if neither call hashed anything, so the number itself is
        // fixed.
        EXPECT_EQ(known.hashes, 1u);
        // A wrong code for an address with a code, and any code for one without.
        known = seen([&] { return verify("ada@example.com", "WRONG1", client); });
        unknown = seen([&] { return verify("nobody@example.com", "WRONG1", client); });
        EXPECT_EQ(known.answer.status, 400);
        EXPECT_EQ(known.answer.status, unknown.answer.status);
        EXPECT_EQ(known.answer.body, unknown.answer.body);
        EXPECT_EQ(known.hashes, 1u);
        EXPECT_EQ(unknown.hashes, 1u);
    }
    // No code at all: the answer of a wrong one.
    register_user("bob@example.com", "pw");
    // bob has an account but never asked for a code, a third case beside a wrong code and an
    // unknown address. It costs one hash as well.
    auto none = seen([&] { return verify("bob@example.com", "ABC123", "10.0.0.3"); });
    EXPECT_EQ(none.answer.status, 400);
    EXPECT_EQ(none.answer.body["error"], "The code you entered is incorrect.");
    EXPECT_EQ(none.hashes, 1u);

    // Five mails a day per address, then 429 until the day ends.
    svc->set_now(std::chrono::sys_days{std::chrono::year{2024} / 3 / 1} + 23h);
    for (const std::string email : {"ada@example.com", "nobody@example.com"}) {
        // Five different clients, and a sixth for the refused request, so it is the limit of the
        // address that is reached and not that of a client.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(request(email, "10.0.1." + std::to_string(i)).status, 200) << email << i;
        // svc->call gives the response with its headers, which retry_after() needs.
        auto r = svc->call("POST", "/api/request_reset_code", Json{{"email", email}}.dump(), "",
                           "10.0.2.1");
        EXPECT_EQ(r.status, 429) << email;
        EXPECT_EQ(retry_after(r), "3600") << email;
    }
    // Exactly midnight, the first moment of the new day, already has to count as the new day.
    svc->advance(1h);
    EXPECT_EQ(request("ada@example.com", "10.0.3.1").status, 200);
}

// Reset codes tried by other clients do not keep the owner from the right one.
TEST_P(ResetRulesTest, OthersTriesDoNotRefuseTheOwnersCode) {
    register_user("ada@example.com", "pw");
    // The wait expected below is an exact number of seconds, so the test sets the time itself.
    svc->set_now(std::chrono::sys_days{std::chrono::year{2024} / 1 / 1} + 1s);
    request("ada@example.com");
    const std::string right = code();
    // Codes are not known beforehand. Should the right one happen to be AAAAAA, the other is used,
    // so this is wrong in every run.
    const std::string wrong = right == "AAAAAA" ? "BBBBBB" : "AAAAAA";
    std::vector<std::string> told;
    for (int i = 0; i < 4; ++i) {
        auto r = svc->call("POST", "/api/verify_reset_code",
                           Json{{"email", "ada@example.com"}, {"code", wrong}}.dump(), "",
                           "10.9.0." + std::to_string(i));
        EXPECT_EQ(r.status, 400);
        told.push_back(retry_after(r));
    }
    // Three wrong tries are answered plainly. The fourth is still checked and gets its 400, but
    // now with a wait of two seconds.
    EXPECT_EQ(told, (std::vector<std::string>{"", "", "", "2"}));
    // The client of the fourth try has to wait, so even the right code is refused. This refusal
    // must not use up the code, because the next line needs it.
    EXPECT_EQ(verify("ada@example.com", right, "10.9.0.3").status, 429);
    // A client that has not tried yet is let in at once, which also shows that the code outlived
    // four wrong tries.
    EXPECT_EQ(verify("ada@example.com", right, "192.0.2.77").status, 200);
}

// The characters are ones with a meaning in a mail header: brackets and separators of addresses,
// and the line breaks that end a header. The last two cases put them behind the domain.
TEST_P(ResetRulesTest, NewAddressesThatWouldBreakAMailAreRefused) {
    for (const char* bad : {"a<b@x.com", "a>b@x.com", "a,b@x.com", "a;b@x.com", "a\rb@x.com",
                            "a\nb@x.com", "a@x.com>", "a@x.com,b@y.com"}) {
        auto r = post("/api/register", registration(bad));
        EXPECT_EQ(r.status, 400) << bad;
        EXPECT_EQ(r.body["error"], "Invalid email address") << bad;
    }
    register_user("ada@example.com", "pw");
    auto me = sign_in("ada@example.com", "pw").body;
    // A profile change is the other way for a new address to reach an account, so it has to keep
    // the same rule.
    auto moved = call("PUT", "/api/update_profile",
                      {{"first_name", "A"},
                       {"last_name", "B"},
                       {"email", "a,b@example.com"},
                       {"account_id", me["account_id"]}},
                      me["token"]);
    EXPECT_EQ(moved.status, 400);
}

// An address kept from before goes into the envelope quoted.
TEST(MailboxAddress, QuotesWhatIsNoPlainLocalPart) {
    // Quoting can help only the part before the @. A comma or a leading dot there gets quotes, an
    // inner quote also a backslash, and UTF-8 letters stay bare. The same characters in the domain
    // cannot be mended and give an empty result.
    const std::pair<std::string, std::string> cases[] = {
        {"ada@example.com", "ada@example.com"},
        {"a.b+c@example.com", "a.b+c@example.com"},
        {"a,b@x.com", "\"a,b\"@x.com"},
        {"a<b>c@x.com", "\"a<b>c\"@x.com"},
        {"a;b@x.com", "\"a;b\"@x.com"},
        {"a\"b@x.com", "\"a\\\"b\"@x.com"},
        {".a@x.com", "\".a\"@x.com"},
        {"j\xC3\xB6rg@x.com", "j\xC3\xB6rg@x.com"},
        {"a@x.com>", ""},
        {"a@x,y.com", ""},
    };
    for (auto& [in, out] : cases) EXPECT_EQ(mailbox_address(in), out) << in;
}

INSTANTIATE_TEST_SUITE_P(Backends, ServiceTest,
                         ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);
// Parameters go by suite, so the instantiation of the base ServiceTest does not cover the tests of
// this derived fixture.
INSTANTIATE_TEST_SUITE_P(Backends, ResetRulesTest,
                         ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

// Sign-out ends the token on every instance; the paged list walks all employees once.
TEST_P(ServiceTest, SignOutEndsTheTokenEverywhere) {
    register_user("ada@example.com", "pw");
    // A second instance on the first one's data. What it knows of a sign-out can reach it only
    // through what the two share.
    LocalService second(*svc, {});
    // Two sign-ins of one account give two sessions; only the first is ended, the second is there
    // to show that the other goes on.
    const std::string t = token_of("ada@example.com", "pw");
    const std::string other = token_of("ada@example.com", "pw");
    EXPECT_EQ(call("POST", "/api/logout", nullptr).status, 401);
    auto out = call("POST", "/api/logout", nullptr, t);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.body["message"], "Logged out successfully");
    // The token was never used on this instance before, and it must be refused here as well as
    // where the sign-out happened.
    EXPECT_EQ(second.call("GET", "/api/user_data/ada@example.com", "", t).status, 401);
    EXPECT_EQ(call("POST", "/api/logout", nullptr, t).status, 401);
    // The account's other session goes on.
    EXPECT_EQ(second.call("GET", "/api/user_data/ada@example.com", "", other).status, 200);
}

TEST_P(ServiceTest, EmployeeListInPages) {
    register_user("corp@example.com", "pw", "Corporal", 250);
    const std::string t = token_of("corp@example.com", "pw");
    auto& store = svc->store();
    // Written straight to the store with "h" in place of a real hash, which spares 250 password
    // hashes. None of these employees signs in.
    for (int i = 0; i < 250; ++i)
        ASSERT_EQ(
            store.create_employee("corp@example.com", "e" + std::to_string(i) + "@x.com", "h", 0),
            server::AccountStore::EmployeeResult::created);
    // Takes the body by value, so each call can add the company's address without changing the
    // caller's object.
    auto list = [&](Json body) {
        body["corporate_email"] = "corp@example.com";
        return post("/api/get_employee_data", body, t);
    };
    // Without a limit: the whole list, as before.
    auto all = list(Json::object());
    ASSERT_EQ(all.status, 200);
    // Without a limit the body is the bare array. With one it is an object holding "employees" and
    // "next", so the two forms are read differently below.
    ASSERT_TRUE(all.body.is_array());
    EXPECT_EQ(all.body.size(), 250u);

    std::vector<std::string> walked;
    // Null stands for the start: the first page sends it as it is, and each later page sends back
    // the "next" of the page before.
    Json after = nullptr;
    std::vector<std::size_t> sizes;
    // Three pages are expected. The bound of five ends the walk even if "next" never became null,
    // and the sizes below would then show it.
    for (int page = 0; page < 5; ++page) {
        auto a = list({{"limit", 100}, {"after", after}});
        ASSERT_EQ(a.status, 200) << a.body.dump();
        sizes.push_back(a.body["employees"].size());
        for (auto& e : a.body["employees"]) {
            walked.push_back(e["email"]);
            EXPECT_EQ(e["corporate_email"], "corp@example.com");
        }
        after = a.body["next"];
        if (after.is_null()) break;
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50}));
    std::vector<std::string> expected;
    for (auto& e : all.body) expected.push_back(e["email"]);
    // Equal lists mean the same order too, with nobody skipped or listed twice where two pages
    // meet.
    EXPECT_EQ(walked, expected);
    // A last page that is full still says there is no next one.
    auto exact = list({{"limit", 250}});
    // 250 of 250 fill the page completely. Judging by a full page alone would offer one more page,
    // and that would be empty.
    EXPECT_TRUE(exact.body["next"].is_null());
    // A limit above the number of employees is accepted and gives them all; it is not one of the
    // refused values.
    EXPECT_EQ(list({{"limit", 5000}}).body["employees"].size(), 250u);

    // In turn: a limit of zero, a limit that is no number, a cursor that cannot be read, and a
    // cursor sent without a limit.
    for (const Json& bad : {Json{{"limit", 0}}, Json{{"limit", "ten"}},
                            Json{{"limit", 10}, {"after", "x1"}}, Json{{"after", "3"}}}) {
        auto a = list(bad);
        EXPECT_EQ(a.status, 400) << bad.dump();
    }
}
