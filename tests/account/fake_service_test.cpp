// The client against a fake service that answers what a test sets: wire form of the requests,
// and answers that are malformed or of the wrong types.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "core/account/account_client.h"
#include "core/platform/curl_http_client.h"
#include "every_call.h"
#include "support/canned_service.h"
#include "support/capture_stdout.h"
#include "testing/settable_clock.h"

using namespace stavora;
using namespace stavora::test;

namespace {

using FakeService = CannedService;

// Members are built in the order they are declared, so the client has to stay last: it is
// constructed from the HTTP client, the fake's URL and the clock. GoogleTest builds a new fixture
// for each test, so no token, answer or feedback handler carries over from one test to another.
class FakeServiceTest : public ::testing::Test {
  protected:
    FakeService fake;
    CurlHttpClient curl{std::chrono::seconds(5), std::chrono::seconds(20)};
    // Nine o'clock on 2 March 2024. The "ago" texts expected in the sign-in table are counted from
    // this moment, so changing it changes those rows.
    SettableClock clock{std::chrono::sys_days{std::chrono::year{2024} / 3 / 2} +
                        std::chrono::hours(9)};
    AccountClient client{curl, fake.url(), clock};
};

}  // namespace

TEST_F(FakeServiceTest, RegisterSendsTheMembersInOrder) {
    // 201 is the status that registration takes as success; the checks that follow look only at
    // the request.
    fake.answer(201, "");
    client.register_to_api("Ada", "Byron", "Female", "ada@example.com", "pw", "Corporal", 12);
    auto s = fake.last();
    EXPECT_EQ(s.method, "POST");
    EXPECT_EQ(s.path, "/api/register");
    EXPECT_EQ(s.content_type, "application/json");
    EXPECT_EQ(s.authorization, "");
    // The body is compared as text, so the order of the members and the lack of spaces count too.
    // The seat count of 12 appears twice, as employees_number and as available, while active
    // starts at 0.
    EXPECT_EQ(
        s.body,
        R"({"first_name":"Ada","last_name":"Byron","gender":"Female","email":"ada@example.com",)"
        R"("password":"pw","account_type":"Corporal","employees_number":12,"active":0,"available":12})");

    // Without a seat count both number members are sent as null rather than left out, and an empty
    // gender is sent as an empty string.
    client.register_to_api("First name", "Last name", "", "Email", "Password", "Individual",
                           std::nullopt);
    EXPECT_EQ(
        fake.last().body,
        R"({"first_name":"First name","last_name":"Last name","gender":"","email":"Email",)"
        R"("password":"Password","account_type":"Individual","employees_number":null,"active":0,"available":null})");

    // A plain 200 is refused as well, even with well-formed JSON, because success depends on the
    // status being 201.
    for (int status : {200, 400, 500}) {
        fake.answer(status, "{}");
        const auto r = client.register_to_api("A", "B", "", "a@b", "p", "Individual", std::nullopt);
        EXPECT_TRUE(r.refused()) << status;
        EXPECT_EQ(r.message(), "Invalid request") << status;
    }
}

TEST_F(FakeServiceTest, EveryCallHasItsMethodPathAndMembers) {
    // Expected wire form of one call. The rows also fix that sign-in sends the spaces around
    // address and password untouched, and that changing a password by email without a proof sends
    // no member for it.
    struct Case {
        std::function<void()> call;
        const char* method;
        const char* path;
        const char* body;
    } cases[] = {
        {[&] { client.login_to_api(" a@b ", " pw "); }, "POST", "/api/login",
         R"({"email":" a@b ","password":" pw "})"},
        {[&] { client.check_email_exists("a@b"); }, "POST", "/api/check-email",
         R"({"email":"a@b"})"},
        {[&] { client.change_password_by_email("a@b", "n"); }, "POST",
         "/api/change_password_by_email", R"({"email":"a@b","new_password":"n"})"},
        {[&] { client.change_password("a@b", "c", "n"); }, "PUT", "/api/change_password",
         R"({"email":"a@b","current_password":"c","new_password":"n"})"},
        {[&] { client.update_profile("F", "L M", "a@b", "A23KL2L"); }, "PUT", "/api/update_profile",
         R"({"first_name":"F","last_name":"L M","email":"a@b","account_id":"A23KL2L"})"},
        {[&] { client.get_employee_data("c@b"); }, "POST", "/api/get_employee_data",
         R"({"corporate_email":"c@b"})"},
        {[&] { client.delete_employee("e@b", "c@b"); }, "POST", "/api/delete_employee",
         R"({"email":"e@b","corporate_email":"c@b"})"},
        {[&] { client.create_employee("e@b", "p", "c@b"); }, "POST", "/api/create_employee",
         R"({"email":"e@b","password":"p","corporate_email":"c@b"})"},
        {[&] { client.delete_employees("c@b"); }, "POST", "/api/delete_employees",
         R"({"corporate_email":"c@b"})"},
        {[&] { client.seat_counts("c@b"); }, "GET", "/api/user_data/c@b", ""},
    };
    // One answer serves all the rows. Some calls cannot use an empty list and fail on it, which
    // does not matter here because their outcomes are ignored and only the recorded request is
    // examined.
    fake.answer(200, "[]");
    CaptureStdout quiet;
    for (auto& c : cases) {
        c.call();
        auto s = fake.last();
        EXPECT_EQ(s.method, c.method) << c.path;
        EXPECT_EQ(s.path, c.path);
        EXPECT_EQ(s.body, c.body) << c.path;
        // Tests the first character of the expected body: the GET row has an empty one, so that
        // request must carry no content type.
        EXPECT_EQ(s.content_type, *c.body ? "application/json" : "") << c.path;
    }
}

// Sign-in answers that are broken or carry members of the wrong types.
TEST_F(FakeServiceTest, SignInAnswersTable) {
    // One sign-in answer with the record and output it must lead to. In the successful rows a null
    // text member is dropped, a number becomes text, and elapsed_time is kept as a number or read
    // from numeric text ("30" gives 30.0), with null for true or "soon". A missing, null or empty
    // last_signed_in becomes "0m".
    struct Case {
        int status;
        const char* body;
        const char* record;  // nullptr: the failure value
        // The complete output of the call. Answers with another status print the refusal, while a
        // 200 whose body is not an object prints nothing.
        const char* printed;
    } cases[] = {
        {401, R"({"error":"no"})", nullptr, "Invalid email or password\n"},
        {404, "", nullptr, "Invalid email or password\n"},
        {500, "<html>", nullptr, "Invalid email or password\n"},
        {200, "not json", nullptr, ""},
        {200, "[1,2]", nullptr, ""},
        {200, "\"text\"", nullptr, ""},
        {200, "null", nullptr, ""},
        {200, R"({"email":"a@b","account_type":"individual","elapsed_time":12.5})",
         R"({"email":"a@b","account_type":"individual","elapsed_time":12.5,"last_signed_in":"0m"})",
         "Login successful! No previous sign-in recorded.\n"},
        {200,
         R"({"first_name":null,"last_name":7,"account_id":null,"elapsed_time":"30","last_signed_in":""})",
         R"({"last_name":"7","elapsed_time":30.0,"last_signed_in":"0m"})",
         "Login successful! No previous sign-in recorded.\n"},
        {200,
         R"({"account_id":"A23","elapsed_time":true,"account_type":["x"],"last_signed_in":null})",
         R"({"account_id":"A23","elapsed_time":null,"account_type":"[\"x\"]","last_signed_in":"0m"})",
         "Login successful! No previous sign-in recorded.\n"},
        {200, R"({"last_signed_in":"yesterday","elapsed_time":"soon"})",
         R"({"last_signed_in":"yesterday","elapsed_time":null})",
         "Error parsing last_signed_in date: time data 'yesterday' does not match format "
         "'%a, %d %b %Y %H:%M:%S %Z'\n"},
        {200, R"({"last_signed_in":1709370000,"elapsed_time":null})",
         R"({"last_signed_in":"1709370000","elapsed_time":null})",
         "Error parsing last_signed_in date: expected a date text, got 1709370000\n"},
        {200, R"({"last_signed_in":"Sat, 02 Mar 2024 07:58:30 GMT","elapsed_time":0,"token":5})",
         R"({"last_signed_in":"1h 1m ago","elapsed_time":0})",
         "Login successful! Last signed in: 1h 1m ago\n"},
        {200, R"({"last_signed_in":"Sat, 02 Mar 2024 09:30:00 GMT","elapsed_time":0})",
         R"({"last_signed_in":"0m ago","elapsed_time":0})",
         "Login successful! Last signed in: 0m ago\n"},
    };
    // Worked from the fixture's clock at 09:00:00: a last sign-in at 07:58:30 lies 1h 1m 30s back
    // and gives "1h 1m ago", while one at 09:30:00 lies ahead and gives "0m ago". A date that
    // cannot be read keeps its text in the record and prints the parse error, but the sign-in
    // still succeeds.
    for (auto& c : cases) {
        fake.answer(c.status, c.body);
        CaptureStdout out;
        auto answer = client.login_to_api("a@b", "pw");
        // A refusal has no value, so the fallback null pointer stands for it below.
        auto r = answer.value_or(nullptr);
        if (!c.record) {
            EXPECT_TRUE(answer.refused()) << c.body;
        } else {
            // Has to stop the test here, since the next line dereferences the record.
            ASSERT_TRUE(r) << c.body;
            EXPECT_EQ(*r, Json::parse(c.record)) << c.body << " gave " << r->dump();
        }
        EXPECT_EQ(out.text(), c.printed) << c.body;
        // Holds for the successful rows too: none has a token in text form, and the number 5 is
        // not accepted as one.
        EXPECT_FALSE(client.has_token()) << c.body;
    }
}

TEST_F(FakeServiceTest, TokenOfTheSignInIsSentAndNeverShown) {
    fake.answer(200, R"({"email":"a@b","token":"tok-7f3e9a51","elapsed_time":null})");
    CaptureStdout out;
    auto r = client.login_to_api("a@b", "pw").value_or(nullptr);
    ASSERT_TRUE(r);
    // The token is taken out of the record handed to the caller; from here on it shows only in the
    // header of later requests.
    EXPECT_FALSE(r->contains("token"));
    EXPECT_EQ(fake.last().authorization, "");  // the sign-in itself goes without one
    // The fake still gives the sign-in answer to this call and the next. Only the header they send
    // is of interest, once for a GET and once for a PUT.
    client.seat_counts("a@b");
    EXPECT_EQ(fake.last().authorization, "Bearer tok-7f3e9a51");
    client.change_password("a@b", "pw", "n");
    EXPECT_EQ(fake.last().authorization, "Bearer tok-7f3e9a51");
    // Covers what the sign-in and both later calls printed, as the capture has been running since
    // before the sign-in.
    EXPECT_EQ(out.text().find("tok-7f3e9a51"), std::string::npos);

    // A service without tokens: no header.
    fake.answer(200, R"({"email":"a@b","elapsed_time":null})");
    // This sign-in succeeds without a token and must clear the one held from before; otherwise the
    // next call would still send the old header.
    client.login_to_api("a@b", "pw");
    client.seat_counts("a@b");
    EXPECT_EQ(fake.last().authorization, "");
}

TEST_F(FakeServiceTest, EmployeeListAnswersTable) {
    // Five elements of which three survive: the number and the bare text are skipped because they
    // are not objects. An object stays even when its address is null, with both address members
    // filled in as text, and unknown members such as extra pass through.
    fake.answer(200, R"([{"email":"e1@b","corporate_email":"c@b","extra":1},{"email":null},3,"x",)"
                     R"({"email":"e2@b","corporate_email":7}])");
    auto list = client.get_employee_data("c@b").value();
    // Stops the test on a wrong size, because the indexes below would otherwise run past the end.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], Json::parse(R"({"email":"e1@b","corporate_email":"c@b","extra":1})"));
    EXPECT_EQ(list[1], Json::parse(R"({"email":"","corporate_email":""})"));
    EXPECT_EQ(list[2], Json::parse(R"({"email":"e2@b","corporate_email":"7"})"));

    for (int status : {201, 401, 403, 500}) {
        fake.answer(status, "[]");
        EXPECT_TRUE(client.get_employee_data("c@b").value_or({}).empty()) << status;
    }
    // With status 200 a body that is not a list ends as unreachable, so a broken answer cannot be
    // mistaken for a company without employees.
    for (const char* body : {"<html>", R"({"employees":[]})"}) {
        fake.answer(200, body);
        EXPECT_TRUE(client.get_employee_data("c@b").unreachable()) << body;
    }
    // Deleting one employee succeeds on 200 alone; a 201 with the same body does not count.
    for (auto [status, expected] : {std::pair{200, true}, {201, false}, {404, false}}) {
        fake.answer(status, "{}");
        EXPECT_EQ(client.delete_employee("e@b", "c@b").ok(), expected) << status;
    }
}

TEST_F(FakeServiceTest, AddressCheckAnswersTable) {
    // The address exists only if the status is 200 and the member is the JSON value true. The text
    // "yes", the number 1 and a list holding true all count as no, as does a true that arrives
    // with a 404.
    struct Case {
        int status;
        const char* body;
        bool exists;
    } cases[] = {
        {200, R"({"exists":true})", true},
        {200, R"({"exists":false})", false},
        {200, R"({"exists":"yes"})", false},
        {200, R"({"exists":1})", false},
        {200, "{}", false},
        {200, "[true]", false},
        {404, R"({"exists":true})", false},
        {500, "<html>", false},
    };
    // Reading value() directly works because even the 404 and 500 rows end as a success holding
    // false, not as a refusal.
    for (auto& c : cases) {
        fake.answer(c.status, c.body);
        EXPECT_EQ(client.check_email_exists("a@b").value(), c.exists) << c.status << " " << c.body;
    }
    // A malformed answer ends the action as a failed connection does.
    for (const char* body : {"<html>", ""}) {
        // The status decides here: the same HTML with a 500 in the table above gives false, while
        // with a 200 it gives no usable answer at all.
        fake.answer(200, body);
        EXPECT_TRUE(client.check_email_exists("a@b").unreachable()) << body;
    }
}

TEST_F(FakeServiceTest, DeepOrEndlessAnswersAreRefusedNotFollowed) {
    // The text comes to 600,000 characters, which stays below the 1 MiB limit, so it is the depth
    // and not the size that gets it turned away.
    const std::string deep = std::string(300000, '[') + std::string(300000, ']');
    fake.answer("/api/login", 200, R"({"first_name":)" + deep + "}");
    // Sign-in reports a 200 it cannot parse as a refusal, whereas the address check below reports
    // the same nesting as unreachable.
    EXPECT_TRUE(client.login_to_api("a@b.c", "p").refused());
    fake.answer("/api/check-email", 200, R"({"exists":)" + deep + "}");
    EXPECT_TRUE(client.check_email_exists("a@b.c").unreachable());
    // 64 levels are read.
    fake.answer("/api/login", 200,
                R"({"first_name":"A","x":)" + std::string(63, '[') + std::string(63, ']') + "}");
    // The object itself is the first level and the 63 arrays inside it make 64.
    EXPECT_TRUE(client.login_to_api("a@b.c", "p").ok());

    // Larger than 1 MiB: the transfer ends, as a failed connection.
    fake.answer("/api/login", 200,
                R"({"first_name":")" + std::string(2 * 1024 * 1024, 'a') + R"("})");
    // The body is flat, well-formed JSON of 2 MiB, so only its size can end the call, and it ends
    // as unreachable instead of refused.
    EXPECT_TRUE(client.login_to_api("a@b.c", "p").unreachable());
}

// What each call answers, by the status and body it gets: its value, a refusal with the text
// the page shows, or unreachable (a 200 of the wrong form, too many attempts).
TEST_F(FakeServiceTest, EveryAnswerIsOneOfThreeOutcomes) {
    using S = Seen::State;
    // One answer and the outcome it must give. Calls differ on a 200 of the wrong form: sign-in
    // and the change by email refuse, while the address check, both lists of employees and the
    // seat counts become unreachable. Changing a password accepts an empty body with 200.
    struct Case {
        const char* path;
        int status;
        const char* body;
        // Written without a status; the loop below fills it in from the row.
        Seen expected;
    } cases[] = {
        {"/api/register", 201, "", {S::Ok, ""}},
        {"/api/register", 409, "{}", {S::Refused, "That email already exists!"}},
        {"/api/register", 500, "<html>", {S::Refused, "Invalid request"}},
        {"/api/login", 200, R"({"elapsed_time":null})", {S::Ok, ""}},
        {"/api/login", 401, R"({"error":"no"})", {S::Refused, "Invalid email or password"}},
        {"/api/login", 200, "[1]", {S::Refused, "the sign-in answer is not a JSON object"}},
        {"/api/check-email", 200, R"({"exists":true})", {S::Ok, ""}},
        {"/api/check-email", 500, "<html>", {S::Ok, ""}},  // the address counts as unknown
        {"/api/check-email",
         200,
         "<html>",
         {S::Unreachable, "address check: the answer is not JSON"}},
        {"/api/get_employee_data", 200, "[]", {S::Ok, ""}},
        {"/api/get_employee_data", 403, R"({"error":"Not yours"})", {S::Refused, "Not yours"}},
        {"/api/get_employee_data",
         200,
         "{}",
         {S::Unreachable, "employee list: the answer is not a JSON list"}},
        {"/api/delete_employee", 200, "{}", {S::Ok, ""}},
        {"/api/delete_employee", 404, "", {S::Refused, "Unknown error"}},
        {"/api/change_password_by_email", 200, "{}", {S::Ok, ""}},
        {"/api/change_password_by_email",
         403,
         R"({"error":"Bad proof"})",
         {S::Refused, "Bad proof"}},
        {"/api/change_password_by_email",
         200,
         "<html>",
         {S::Refused, "Invalid response from server"}},
        {"/api/change_password_by_email", 502, "", {S::Refused, "Invalid response from server"}},
        {"/api/request_reset_code", 200, "{}", {S::Ok, ""}},
        {"/api/request_reset_code", 404, "", {S::Ok, ""}},  // the service offers no reset calls
        {"/api/request_reset_code", 503, R"({"error":"No mail"})", {S::Refused, "No mail"}},
        {"/api/verify_reset_code", 200, R"({"reset_token":"t"})", {S::Ok, ""}},
        {"/api/verify_reset_code", 200, "{}", {S::Refused, "The code you entered is incorrect."}},
        {"/api/verify_reset_code",
         400,
         R"({"error":"Wrong"})",
         {S::Refused, "The code you entered is incorrect."}},
        {"/api/verify_reset_code", 410, R"({"error":"Expired"})", {S::Refused, "Expired"}},
        {"/api/change_password", 200, "", {S::Ok, ""}},
        {"/api/change_password", 403, R"({"error":7})", {S::Refused, "7"}},
        {"/api/update_profile", 200, "{}", {S::Ok, ""}},
        {"/api/update_profile", 502, "<html>", {S::Refused, "Unknown error"}},
        {"/api/create_employee", 201, "", {S::Ok, ""}},
        {"/api/create_employee", 200, "{}", {S::Refused, "Unknown error"}},
        {"/api/delete_employees", 200, "{}", {S::Ok, ""}},
        {"/api/delete_employees", 500, R"({"error":null})", {S::Refused, "Unknown error"}},
        {"/api/delete_employees",
         200,
         "done",
         {S::Unreachable, "the delete-all answer is not JSON"}},
        {"/api/user_data/", 200, "{}", {S::Ok, ""}},
        {"/api/user_data/", 401, R"({"error":"Sign in first"})", {S::Refused, "Sign in first"}},
        {"/api/user_data/",
         200,
         "[1, 2]",
         {S::Unreachable, "the seat-count answer is not a JSON object"}},
    };
    // Keyed by the same paths as the table above, so a row finds its call by its path.
    auto calls = every_call();
    CaptureStdout quiet;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.status) + " " + c.body);
        fake.answer(c.path, c.status, c.body);
        // A copy, because the row is const and the status still has to be set.
        Seen expected = c.expected;
        expected.status = c.status;  // the answer stays readable in every state it came in
        // at() throws for a path that has no call, so a misspelt row fails instead of inserting an
        // empty function.
        EXPECT_EQ(calls.at(c.path)(client), expected);
    }

    // Too many attempts: the client tells the user and every call ends unreachable, told.
    std::vector<std::string> told;
    // Collects the notices in a local vector held by reference, so no call may run into this
    // handler after the test body ends.
    client.feedback().too_many_attempts = [&](const std::string& text) { told.push_back(text); };
    for (auto& [path, call] : calls) {
        SCOPED_TRACE(path);
        fake.answer(path, 429, "{}");
        // The expected status is the default 0, not 429, unlike in the rows above where the status
        // received is kept.
        EXPECT_EQ(call(client), (Seen{Seen::Unreachable, "too many attempts", true}));
    }
    // Each call was made once, so equal sizes mean the notices match the calls in number.
    EXPECT_EQ(told.size(), calls.size());
}
