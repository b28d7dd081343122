// The client against the real account service on an ephemeral loopback port.
#include "core/account/account_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>

#include "core/account/answers.h"
#include "core/platform/curl_http_client.h"
#include "every_call.h"
#include "local_service.h"
#include "recording_http.h"
#include "support/canned_service.h"
#include "support/capture_stdout.h"
#include "testing/memory_credential_store.h"
#include "testing/settable_clock.h"

using namespace stavora;
using namespace stavora::test;
using namespace std::chrono;

namespace {

// Sends requests from the client through the recorder and curl to a live service, so a test can
// check the outcome and what was sent. The order of the members matters: the recorder needs curl,
// and the client needs the recorder, the service's address and the clock.
class AccountClientTest : public ::testing::Test {
  protected:
    LocalService svc;
    CurlHttpClient curl{seconds(5), seconds(20)};
    RecordingHttp http{curl};
    SettableClock clock;
    AccountClient client{http, svc.url(), clock};

    // A failed ASSERT here ends only this helper, not the test that called it.
    void register_individual(const std::string& email, const std::string& password) {
        ASSERT_TRUE(client
                        .register_to_api("Ada", "Byron", "Female", email, password, "Individual",
                                         std::nullopt)
                        .ok());
    }
    // The service knows this account type as "Corporal", and the sign-in record gives it back in
    // lower case.
    void register_corporate(const std::string& email, const std::string& password,
                            long long seats) {
        ASSERT_TRUE(client
                        .register_to_api("Cora", "Porat", "Prefer not to say", email, password,
                                         "Corporal", seats)
                        .ok());
    }
};

// The register call's outcome as its flag and message.
std::pair<bool, std::string> as_pair(const Outcome<std::string>& o) {
    // The value on success and the message on failure are both text, so one comparison covers
    // either case.
    return {o.ok(), o.ok() ? o.value() : o.message()};
}

// A member of the answer's body as text, or nothing.
template <class T>
std::optional<std::string> answer_member(const Outcome<T>& o, const char* name) {
    // Reads the raw answer, so a test can reach members that the typed value does not carry. Text
    // that does not parse gives nothing, like a missing member.
    const auto j = parse_answer(o.answer_text());
    if (!j || !j->contains(name)) return std::nullopt;
    return text_member(*j, name);
}

}  // namespace

TEST_F(AccountClientTest, RegistersOnceAndTellsTheOutcome) {
    // The client prints the outcome of a registration; the capture collects all three lines for
    // the check at the end.
    CaptureStdout out;
    auto first = client.register_to_api("Ada", "Byron", "", "ada@example.com", "pw", "Individual",
                                        std::nullopt);
    EXPECT_EQ(as_pair(first), (std::pair<bool, std::string>{true, "User created successfully!"}));
    auto again = client.register_to_api("Ada", "Byron", "", "ada@example.com", "pw", "Individual",
                                        std::nullopt);
    EXPECT_EQ(as_pair(again), (std::pair<bool, std::string>{false, "That email already exists!"}));
    // The address is new, so this refusal comes from the account type and not from a duplicate.
    auto bad = client.register_to_api("Ada", "Byron", "", "new@example.com", "pw", "Premium",
                                      std::nullopt);
    EXPECT_EQ(as_pair(bad), (std::pair<bool, std::string>{false, "Invalid request"}));
    EXPECT_EQ(out.text(),
              "User created successfully!\nThat email already exists!\nInvalid request\n");
}

// The elapsed time since the previous sign-in, through the service's own dates.
TEST_F(AccountClientTest, SignInRewritesTheLastSignIn) {
    // The cases sit at the edges of the units: 59 min 59 s is still "59m", 5 h keeps its zero
    // minutes, 24 h turns into a day, and the last drops its 59 seconds.
    struct Case {
        seconds since;
        const char* text;
    } cases[] = {
        {45s, "0m ago"},
        {59min + 59s, "59m ago"},
        {5h, "5h 0m ago"},
        {hours(24), "1d 0h 0m ago"},
        {days{2} + 3h + 4min + 59s, "2d 3h 4m ago"},
    };
    int n = 0;
    for (auto& c : cases) {
        // A fresh account for each case, since the first sign-in must find no previous one.
        std::string email = "user" + std::to_string(n++) + "@example.com";
        register_individual(email, "pw");
        // Late on 27 February of a leap year, so the longer steps cross midnight and the last one
        // the leap day: 2 d 3 h 4 min 59 s later it is 1 March, 02:34:59.
        sys_seconds t = sys_days{year{2024} / 2 / 27} + 23h + 30min;
        svc.set_now(t);
        CaptureStdout out;
        auto first = client.login_to_api(email, "pw").value_or(nullptr);
        ASSERT_TRUE(first);
        EXPECT_EQ((*first)["last_signed_in"], "0m");
        EXPECT_EQ(out.text(), "Login successful! No previous sign-in recorded.\n");
        // Drops the first sign-in's line, so the last check sees the second one alone.
        out.clear();

        // The service's time and the client's clock move to the same instant, which keeps real
        // time out of the result.
        svc.set_now(t + c.since);
        clock.set(t + c.since);
        auto second = client.login_to_api(email, "pw").value_or(nullptr);
        ASSERT_TRUE(second);
        EXPECT_EQ((*second)["last_signed_in"], c.text);
        EXPECT_EQ(out.text(), std::string("Login successful! Last signed in: ") + c.text + "\n");
    }
}

TEST_F(AccountClientTest, SignInRecordAndRefusals) {
    register_corporate("corp@example.com", "pw", 3);
    CaptureStdout out;
    // A wrong password, a password with a leading blank and an unknown address are refused with
    // the same line. The second shows that passwords are not trimmed.
    EXPECT_TRUE(client.login_to_api("corp@example.com", "wrong").refused());
    EXPECT_TRUE(client.login_to_api("corp@example.com", " pw").refused());
    EXPECT_TRUE(client.login_to_api("nobody@example.com", "pw").refused());
    EXPECT_EQ(out.count_line("Invalid email or password"), 3);
    EXPECT_FALSE(client.has_token());

    auto r = client.login_to_api("corp@example.com", "pw").value_or(nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["email"], "corp@example.com");
    EXPECT_EQ((*r)["first_name"], "Cora");
    EXPECT_EQ((*r)["last_name"], "Porat");
    EXPECT_EQ((*r)["account_type"], "corporal");
    EXPECT_TRUE((*r)["account_id"].is_number());
    EXPECT_TRUE((*r)["elapsed_time"].is_null());
    // The token stays inside the client: not in the record, not on standard output.
    EXPECT_FALSE(r->contains("token"));
    ASSERT_TRUE(client.has_token());
    // Called only to send a request that carries the token, which the recorder then makes
    // readable.
    client.seat_counts("corp@example.com");
    std::string auth = http.last().header("Authorization");
    // rfind with position 0 tests for a prefix. "Bearer " has 7 characters, so substr(7) below is
    // the token alone.
    ASSERT_EQ(auth.rfind("Bearer ", 0), 0u);
    EXPECT_EQ(out.text().find(auth.substr(7)), std::string::npos);
    EXPECT_EQ(r->dump().find(auth.substr(7)), std::string::npos);
}

TEST_F(AccountClientTest, AddressCheck) {
    // Only this address is registered, so the two calls cover both answers.
    register_individual("ada@example.com", "pw");
    EXPECT_TRUE(client.check_email_exists("ada@example.com").value());
    EXPECT_FALSE(client.check_email_exists("eve@example.com").value());
}

TEST_F(AccountClientTest, CallsCarryTheTokenOfTheSignIn) {
    register_individual("ada@example.com", "old");
    // Without a sign-in the request still goes out, but with no Authorization header, and the
    // service answers 401.
    auto before = client.change_password("ada@example.com", "old", "new");
    EXPECT_EQ(before.status(), 401);  // not signed in
    EXPECT_EQ(http.last().header("Authorization"), "");

    ASSERT_TRUE(client.login_to_api("ada@example.com", "old"));
    // Signed in but with the wrong current password: 403, unlike the 401 for a missing token.
    auto wrong = client.change_password("ada@example.com", "guess", "new");
    EXPECT_EQ(wrong.status(), 403);
    EXPECT_EQ(wrong.message(), "Current password is incorrect");
    EXPECT_EQ(client.change_password("ada@example.com", "old", "new").status(), 200);

    // Signing in with the new password proves that the change took effect, and the record supplies
    // the account id for the profile calls.
    auto id = client.login_to_api("ada@example.com", "new").value_or(nullptr);
    ASSERT_TRUE(id);
    // The record holds the id as a number, while update_profile() takes text.
    std::string account_id = text_member(*id, "account_id");
    auto profile = client.update_profile("Augusta", "Ada King", "countess@example.com", account_id);
    EXPECT_EQ(profile.status(), 200);
    EXPECT_EQ(answer_member(profile, "message"), "Profile updated successfully");
    // 999 is not the id of the signed-in account, so the token does not allow the change.
    EXPECT_EQ(client.update_profile("Augusta", "King", "x@example.com", "999").status(), 403);

    // Unlike sign_out(), this is followed by no wait: the next call simply goes out without a
    // token.
    client.forget_token();
    EXPECT_EQ(client.seat_counts("countess@example.com").status(), 401);
    EXPECT_EQ(http.last().header("Authorization"), "");
}

TEST_F(AccountClientTest, ResetByAddressWantsTheServicesProof) {
    register_individual("ada@example.com", "old");
    // Called without a code, so the body has no member for one and the service refuses with 403.
    auto bare = client.change_password_by_email("ada@example.com", "fresh");
    EXPECT_EQ(bare.status(), 403);
    EXPECT_EQ(bare.message(), "A valid reset code is required");
    EXPECT_EQ(http.last().body, R"({"email":"ada@example.com","new_password":"fresh"})");
    // This service has no mail server: the request for a code says so.
    auto asked = client.request_reset_code("ada@example.com");
    EXPECT_EQ(asked.status(), 503);
    EXPECT_EQ(http.last().body, R"({"email":"ada@example.com"})");
    // No code was ever issued for this address, because the request above failed.
    EXPECT_EQ(client.verify_reset_code("ada@example.com", "ABC123").status(), 400);
    EXPECT_EQ(http.last().body, R"({"email":"ada@example.com","code":"ABC123"})");
    // The old password still works, so the refused reset changed nothing.
    EXPECT_TRUE(client.login_to_api("ada@example.com", "old"));
}

TEST_F(AccountClientTest, EmployeesWithSeats) {
    register_corporate("corp@example.com", "pw", 2);
    ASSERT_TRUE(client.login_to_api("corp@example.com", "pw"));
    // Asks the service anew each time, so the counts below follow each creation and deletion.
    auto seats = [&] { return client.seat_counts("corp@example.com").value(); };
    EXPECT_EQ(seats().available(), 2);

    EXPECT_EQ(client.create_employee("e1@example.com", "staff", "corp@example.com").status(), 201);
    EXPECT_EQ(client.create_employee("e2@example.com", "staff", "corp@example.com").status(), 201);
    // Both of the 2 seats are taken by now, so the third employee is turned down and the counts
    // stay as they were.
    auto full = client.create_employee("e3@example.com", "staff", "corp@example.com");
    EXPECT_EQ(full.status(), 409);
    EXPECT_EQ(full.message(), "No available seats");
    EXPECT_EQ(seats().existing_employees, 2);
    EXPECT_EQ(seats().available(), 0);

    auto list = client.get_employee_data("corp@example.com").value();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["email"], "e1@example.com");
    EXPECT_EQ(list[0]["corporate_email"], "corp@example.com");
    EXPECT_EQ(list[1]["email"], "e2@example.com");

    // The first deletion frees a seat; repeating it finds no such employee and reads as false.
    EXPECT_TRUE(client.delete_employee("e1@example.com", "corp@example.com"));
    EXPECT_FALSE(client.delete_employee("e1@example.com", "corp@example.com"));
    EXPECT_EQ(seats().available(), 1);

    // Only e2 is left at this point, hence the count of 1 and the singular in the text.
    auto all = client.delete_employees("corp@example.com");
    EXPECT_EQ(all.status(), 200);
    EXPECT_EQ(all.value(), "1 employee login deleted");
    EXPECT_TRUE(client.get_employee_data("corp@example.com").value_or({}).empty());
    // Succeeds because deleting all employees gave their seats back.
    EXPECT_EQ(client.create_employee("e4@example.com", "staff", "corp@example.com").status(), 201);

    // The employee signs in through the same call and belongs to the individual family.
    auto staff = client.login_to_api("e4@example.com", "staff").value_or(nullptr);
    ASSERT_TRUE(staff);
    EXPECT_EQ((*staff)["account_type"], "employee");
    // Now signed in as the employee, the corporate list is out of reach.
    EXPECT_TRUE(client.get_employee_data("corp@example.com").value_or({}).empty());
}

TEST_F(AccountClientTest, EmployeeListInPages) {
    register_corporate("corp@example.com", "pw", 5);
    ASSERT_TRUE(client.login_to_api("corp@example.com", "pw"));
    // Five employees in pages of 2 make pages of 2, 2 and 1, so the last page is a partly filled
    // one.
    for (int i = 1; i <= 5; ++i) {
        std::string address = "e";
        address += std::to_string(i);
        address += "@example.com";
        ASSERT_EQ(client.create_employee(address, "staff", "corp@example.com").status(), 201);
    }
    std::vector<std::string> seen;
    std::vector<std::size_t> sizes;
    // Empty for the first request; afterwards it holds the cursor that the previous page returned.
    std::optional<std::string> after;
    // Follows the cursors until a page has none. The limit of 10 pages ends the loop if the
    // cursors never run out.
    do {
        auto page = client.get_employee_page("corp@example.com", 2, after);
        ASSERT_TRUE(page.ok()) << page.message();
        sizes.push_back(page.value().entries.size());
        for (auto& e : page.value().entries) seen.push_back(e["email"]);
        after = page.value().next;
    } while (after && sizes.size() < 10);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, 1}));
    EXPECT_EQ(seen, (std::vector<std::string>{"e1@example.com", "e2@example.com", "e3@example.com",
                                              "e4@example.com", "e5@example.com"}));
    // The last page was asked for after the cursor of the one before.
    EXPECT_NE(http.last().body.value_or("").find(
                  R"({"corporate_email":"corp@example.com","limit":2,"after":")"),
              std::string::npos)
        << http.last().body.value_or("");
}

// Passes requests on, except the sign-out, which waits until the test lets it go: a service
// that does not answer it.
class StalledSignOut : public HttpClient {
  public:
    explicit StalledSignOut(HttpClient& inner) : inner_(inner) {}
    HttpResponse request(const std::string& method, const std::string& url,
                         const std::optional<std::string>& body,
                         const HttpHeaders& headers) override {
        // Sign-in and other calls must work as usual, since the test needs a real token before it
        // can sign out.
        if (url.find("/api/logout") == std::string::npos)
            return inner_.request(method, url, body, headers);
        asked = true;
        // A promise hands out its future only once, so one instance can hold back a single
        // sign-out.
        released.get_future().wait();
        // Once let go, the call ends as a failed connection and not with an answer.
        throw TransportError("connection timed out");
    }
    // Written by the thread that sends the sign-out and read by the test, hence atomic.
    std::atomic<bool> asked{false};
    std::promise<void> released;

  private:
    HttpClient& inner_;
};

TEST_F(AccountClientTest, SignOutEndsTheTokenOnTheServiceWithoutWaitingForIt) {
    register_individual("ada@example.com", "pw");
    ASSERT_TRUE(client.login_to_api("ada@example.com", "pw"));
    ASSERT_TRUE(client.seat_counts("ada@example.com").ok());
    // Kept before signing out, because the client drops its token and the test needs it to ask the
    // service afterwards.
    const std::string bearer = http.last().header("Authorization");
    ASSERT_EQ(bearer.substr(0, 7), "Bearer ");
    client.sign_out();
    EXPECT_FALSE(client.has_token());
    // The request goes out in the background, so http.last() is certain to show it only after this
    // wait.
    client.wait_for_sign_outs();
    EXPECT_EQ(http.last().method, "POST");
    EXPECT_EQ(http.last().url, svc.url() + "/api/logout");
    EXPECT_EQ(http.last().header("Authorization"), bearer);
    // Bypasses the client and presents the old token directly: the 401 shows that the service
    // ended it too.
    EXPECT_EQ(svc.call("GET", "/api/user_data/ada@example.com", "", bearer.substr(7)).status, 401);

    // A service that does not answer: the sign-out is over while its call still waits.
    StalledSignOut stalled(curl);
    AccountClient other(stalled, svc.url(), clock);
    CaptureStdout quiet;
    ASSERT_TRUE(other.login_to_api("ada@example.com", "pw"));
    // Returns although the request is held back, and the token is already gone on the next line.
    other.sign_out();
    EXPECT_FALSE(other.has_token());
    // Must come after the has_token() check, which is to run while the call still waits, and
    // before wait_for_sign_outs(), which would otherwise never return.
    stalled.released.set_value();
    other.wait_for_sign_outs();
    EXPECT_TRUE(stalled.asked);
}

// A sign-in whose answer nobody took is signed out, at the service too; one signed in since
// stays signed in.
TEST_F(AccountClientTest, SigningOutASessionLeavesALaterOne) {
    register_individual("ada@example.com", "pw");
    ASSERT_TRUE(client.login_to_api("ada@example.com", "pw"));
    // Names this particular sign-in, so that it can be signed out later without touching another
    // one.
    const unsigned dropped = client.session_number();
    // The sign-in was the last request so far; its address is checked at the end of the test.
    const std::string first = http.last().url;
    ASSERT_TRUE(client.seat_counts("ada@example.com").ok());
    const std::string bearer = http.last().header("Authorization").substr(7);
    // The number is still that of the current sign-in, so the client loses its token and the
    // service is told.
    client.sign_out_session(dropped);
    EXPECT_FALSE(client.has_token());
    client.wait_for_sign_outs();
    EXPECT_EQ(http.last().url, svc.url() + "/api/logout");
    EXPECT_EQ(svc.call("GET", "/api/user_data/ada@example.com", "", bearer).status, 401);

    ASSERT_TRUE(client.login_to_api("ada@example.com", "pw"));
    const unsigned kept = client.session_number();
    // A second sign-in replaces the first, which leaves `kept` as the number of an older session.
    ASSERT_TRUE(client.login_to_api("ada@example.com", "pw"));
    EXPECT_NE(client.session_number(), kept);
    // The number is out of date, so the token of the later sign-in stays and goes on working, as
    // the next two checks show.
    client.sign_out_session(kept);
    EXPECT_TRUE(client.has_token());
    EXPECT_TRUE(client.seat_counts("ada@example.com").ok());
    EXPECT_EQ(first, svc.url() + "/api/login");
}

TEST_F(AccountClientTest, SeatCountPathEncodesTheAddress) {
    // The bytes C3 BC are "ü" in UTF-8. In the path they become %C3%BC, the percent sign %25 and
    // the slash %2F, which would otherwise split the path; the apostrophe, plus and at sign stay
    // as they are.
    const std::string email = "o'hara+\xC3\xBC%x/1@example.com";
    register_corporate(email, "pw", 5);
    ASSERT_TRUE(client.login_to_api(email, "pw"));
    auto r = client.seat_counts(email);
    EXPECT_EQ(r.status(), 200);
    EXPECT_EQ(r.value().employees_number, 5);
    EXPECT_EQ(http.last().method, "GET");
    EXPECT_EQ(http.last().url, svc.url() + "/api/user_data/o'hara+%C3%BC%25x%2F1@example.com");
    EXPECT_FALSE(http.last().body);
}

TEST(AccountClientTransport, RefusedConnectionIsUnreachable) {
    CurlHttpClient curl(milliseconds(500), milliseconds(1000));
    SettableClock clock;
    AccountClient client(curl, "http://127.0.0.1:" + std::to_string(closed_port()), clock);
    EXPECT_TRUE(client.login_to_api("a@b.c", "pw").unreachable());
    EXPECT_TRUE(client.register_to_api("A", "B", "", "a@b.c", "pw", "Individual", std::nullopt)
                    .unreachable());
    EXPECT_TRUE(client.seat_counts("a@b.c").unreachable());
}

// No service to answer: every call is unreachable and nobody has been told, so the sign-in and
// registration pages show their "Connection Error" box.
TEST(AccountClientTransport, WithoutAServiceEveryCallIsUnreachable) {
    CurlHttpClient curl(milliseconds(500), milliseconds(1000));
    SettableClock clock;
    AccountClient closed(curl, "http://127.0.0.1:" + std::to_string(closed_port()), clock);
    // Built without a transport or an address, so its calls have to end before anything is sent.
    AccountClient unconfigured;
    // An address of one blank counts as no address, although this client does have a transport.
    AccountClient blank(curl, " ", clock);
    int busy = 0;
    // Counts how often a call asks for a busy cursor. The empty pointer is enough, as the test has
    // no cursor to hold.
    unconfigured.feedback().busy = [&] {
        ++busy;
        return std::shared_ptr<void>();
    };
    for (auto& [path, call] : every_call()) {
        // Adds the call's path to a failure's output, since all calls share the same checks.
        SCOPED_TRACE(path);
        const Seen refused = call(closed);
        EXPECT_EQ(refused.state, Seen::Unreachable);
        EXPECT_FALSE(refused.told);
        // The wording of a failed connection is left open here; it only must not be empty.
        EXPECT_NE(refused.message, "");
        EXPECT_EQ(call(unconfigured), (Seen{Seen::Unreachable, "no account service configured"}));
        EXPECT_EQ(call(blank), (Seen{Seen::Unreachable, "no account service configured"}));
    }
    EXPECT_EQ(busy, 0);  // nothing was sent, so no busy cursor either
    EXPECT_EQ(unconfigured.base_url(), "");
}

// A socket that listens but never accepts or answers: the time limit ends the call.
TEST(AccountClientTransport, TimeOutIsUnreachable) {
    // The port stays 0, so the system picks a free one and getsockname() reads it back. The system
    // completes connections to a listening socket by itself, so connecting succeeds and the client
    // is left waiting for an answer.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(s, 8), 0);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);

    CurlHttpClient curl(milliseconds(200), milliseconds(300));
    SettableClock clock;
    // sin_port is in network byte order and has to be converted before it goes into the address.
    AccountClient client(curl, "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)), clock);
    const auto answer = client.check_email_exists("a@b.c");
    ASSERT_TRUE(answer.unreachable()) << "no time-out";
    // The message has to name the time-out, which tells this case from a refused connection.
    EXPECT_NE(answer.message().find("timed out"), std::string::npos) << answer.message();
    close(s);
}

namespace {

// Tokens last 3 seconds, so the steps of 5 seconds in the test below go past their end.
server::ServiceOptions short_tokens() {
    server::ServiceOptions o;
    o.token_ttl_seconds = 3;
    return o;
}

}  // namespace

TEST(AccountSession, AnEndedTokenIsRenewedFromTheCredentialStoreOnce) {
    LocalService svc(Backend::sqlite, short_tokens());
    CurlHttpClient curl{seconds(5), seconds(20)};
    RecordingHttp http{curl};
    SettableClock clock;
    AccountClient client{http, svc.url(), clock};
    MemoryCredentialStore store;
    client.set_credentials(&store);
    std::vector<std::string> told;
    // Collects each text meant for the user, so the test can check both that nothing was said and
    // what was said.
    client.feedback().session_ended = [&](const std::string& text) { told.push_back(text); };

    ASSERT_TRUE(
        client.register_to_api("Ada", "B", "", "ada@example.com", "pw", "Corporal", 3).ok());
    // The client renews from this store, so it must hold the password before the token ends.
    store.set("ada@example.com", "pw");
    ASSERT_TRUE(client.login_to_api("ada@example.com", "pw"));
    svc.advance(seconds(5));
    // Past its idle limit: one sign-in with the stored password, then the call again.
    const std::size_t before = http.calls.size();
    auto r = client.seat_counts("ada@example.com");
    EXPECT_EQ(r.status(), 200);
    // Three requests for one call: the one turned down for its ended token, the sign-in at before
    // + 1, and the call repeated with the new token.
    ASSERT_EQ(http.calls.size(), before + 3);
    EXPECT_NE(http.calls[before + 1].url.find("/api/login"), std::string::npos);
    EXPECT_TRUE(told.empty());

    // A password changed elsewhere: the renewal is refused, the user is told, the call ends.
    svc.advance(seconds(5));
    // The service still has "pw", so the renewal with the stored password is refused.
    store.set("ada@example.com", "no longer");
    // The outcome is marked as already told, so a caller knows that the user has had a message and
    // needs no second one.
    EXPECT_TRUE(client.seat_counts("ada@example.com").already_told());
    EXPECT_EQ(told, (std::vector<std::string>{"Your session has ended. Please sign in again."}));
    EXPECT_FALSE(client.has_token());
}

TEST(AccountSession, TooManyAttemptsIsToldWithTheMinutesToWait) {
    server::ServiceOptions o;
    o.attempts = {1, 0, 300};
    LocalService svc(Backend::sqlite, o);
    // A fixed service time keeps the waiting time, and with it the minutes in the text, the same
    // on each run.
    svc.set_now(std::chrono::sys_days{std::chrono::year{2024} / 1 / 1} + seconds(1));
    CurlHttpClient curl{seconds(5), seconds(20)};
    SettableClock clock;
    AccountClient client{curl, svc.url(), clock};
    std::vector<std::string> told;
    client.feedback().too_many_attempts = [&](const std::string& text) { told.push_back(text); };
    // The first wrong guess is an ordinary refusal and does not reach the too_many_attempts
    // callback.
    EXPECT_FALSE(client.login_to_api("ada@example.com", "guess"));
    EXPECT_TRUE(told.empty());
    // The same guess again goes over the limit: the callback gets the text, and the outcome says
    // that the user has been told.
    EXPECT_TRUE(client.login_to_api("ada@example.com", "guess").already_told());
    // Retry-After 299 s: five minutes, rounded up.
    EXPECT_EQ(told,
              (std::vector<std::string>{"Too many attempts. Please try again in 5 minutes."}));
}
