// Seat counts kept with the corporate account: they follow every creation and deletion, hold
// under racing creations over HTTP from two instances, and are counted once for older files.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/platform/curl_http_client.h"
#include "local_service.h"
#include "service_test_util.h"

using namespace stavora;
using namespace stavora::test;

namespace {

// Each test runs once per backend. A skip in SetUp keeps the test body from running, so without a
// PostgreSQL server only the SQLite round does any work.
class SeatCountTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        if (GetParam() == Backend::postgres && postgres_url().empty())
            GTEST_SKIP() << "STAVORA_TEST_DATABASE_URL is not set: PostgreSQL tests skipped";
    }
};

// Returns the parsed body and puts the HTTP status in `status`. Parsing is told not to throw, so a
// body that is not JSON comes back as a discarded value; a TransportError from the request itself
// still reaches the caller.
Json post(CurlHttpClient& http, const std::string& url, const Json& body, int& status,
          const std::string& token = "") {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
    auto r = http.request("POST", url, body.dump(), headers);
    status = r.status;
    return Json::parse(r.body, nullptr, false);
}

}  // namespace

// 50 creations race for the one free seat: half over real connections to one instance, half
// into a second instance on the same database.
TEST_P(SeatCountTest, FiftyCreationsForTheLastSeatMakeOneLogin) {
    LocalService first(GetParam());
    // `listen` defaults to false here, so this instance has no port and is reached through call()
    // only.
    LocalService second_store(first, {});
    CurlHttpClient http;
    int status = 0;
    post(http, first.url() + "/api/register",
         {{"first_name", "C"},
          {"last_name", "O"},
          {"gender", ""},
          {"email", "corp@example.com"},
          {"password", "pw"},
          {"account_type", "Corporal"},
          {"employees_number", 3},
          {"active", 0},
          {"available", 3}},
         status);
    ASSERT_EQ(status, 201);
    // The token comes from the first instance but is used on both, which works because sign-ins
    // are held in the shared store.
    std::string token = post(http, first.url() + "/api/login",
                             {{"email", "corp@example.com"}, {"password", "pw"}}, status)["token"];
    // Two of the three seats are filled up front, which leaves exactly one for the race.
    for (int i = 0; i < 2; ++i) {
        post(http, first.url() + "/api/create_employee",
             {{"email", "early" + std::to_string(i) + "@example.com"},
              {"password", "p"},
              {"corporate_email", "corp@example.com"}},
             status, token);
        ASSERT_EQ(status, 201);
    }

    std::atomic<int> created{0}, no_seat{0}, other{0};
    std::vector<std::thread> threads;
    // Odd numbers go straight into the second instance and even ones over HTTP to the first, 25
    // each. Every thread uses its own email, so a refusal cannot come from a duplicate address.
    for (int i = 0; i < 50; ++i)
        threads.emplace_back([&, i] {
            CurlHttpClient client(std::chrono::seconds(10), std::chrono::seconds(60));
            Json b = {{"email", "e" + std::to_string(i) + "@example.com"},
                      {"password", "p"},
                      {"corporate_email", "corp@example.com"}};
            try {
                int st = 0;
                Json out;
                if (i % 2) {
                    auto r = second_store.call("POST", "/api/create_employee", b.dump(), token);
                    st = r.status;
                    out = Json::parse(r.body, nullptr, false);
                } else {
                    out = post(client, first.url() + "/api/create_employee", b, st, token);
                }
                // Only a 409 with this exact message counts as a lost race. A 409 for another
                // reason, or any other status, lands in `other` and fails the test.
                if (st == 201)
                    ++created;
                else if (st == 409 && out.value("error", "") == "No available seats")
                    ++no_seat;
                else
                    ++other;
            } catch (const TransportError&) {
                // An exception that left the thread function would end the whole test program, so
                // a failed connection is counted instead and shows up in the check on `other`.
                ++other;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(created, 1);
    EXPECT_EQ(no_seat, 49);
    EXPECT_EQ(other, 0);
    // Counts the employee rows themselves, not the kept number: two early ones plus the single
    // winner make 3.
    EXPECT_EQ(second_store.store()
                  .list_employees(second_store.store().find_by_email("corp@example.com")->id)
                  .size(),
              3u);

    // Reads the seat numbers through the first instance, although the winning creation may have
    // gone through the second, so the count has to be shared through the database.
    auto seats = [&] {
        auto r = http.request("GET", first.url() + "/api/user_data/corp@example.com", std::nullopt,
                              {{"Authorization", "Bearer " + token}});
        return Json::parse(r.body, nullptr, false);
    };
    EXPECT_EQ(seats(), (Json{{"employees_number", 3}, {"existing_employees", 3}}));
    post(http, first.url() + "/api/delete_employee",
         {{"email", "early0@example.com"}, {"corporate_email", "corp@example.com"}}, status, token);
    EXPECT_EQ(status, 200);
    // Deleting an employee who does not exist must leave the count alone: it went from 3 to 2 with
    // early0 and is still 2 after this 404.
    post(http, first.url() + "/api/delete_employee",
         {{"email", "nobody@example.com"}, {"corporate_email", "corp@example.com"}}, status, token);
    EXPECT_EQ(status, 404);
    EXPECT_EQ(seats()["existing_employees"], 2);
    // The bulk deletion has to take off as many seats as it removes rows, here the remaining 2, to
    // end at 0.
    post(http, first.url() + "/api/delete_employees", {{"corporate_email", "corp@example.com"}},
         status, token);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(seats()["existing_employees"], 0);
}

// A database made before the count was kept: its employees are counted once at start.
TEST_P(SeatCountTest, OlderDatabasesGetTheirCountsOnce) {
    // Declared before the pools below, so it is destroyed after them and the data is removed only
    // once their connections are closed.
    TestDatabase data(GetParam());
    const bool pg = GetParam() == Backend::postgres;
    {
        // The inner scope hands back the connection and closes this pool before the store opens
        // the same data.
        auto db = data.open(1);
        auto c = db->acquire();
        // The old table layout: employees point to their corporate account through corporate_id,
        // and no column holds a count.
        c->exec_script(
            std::string("CREATE TABLE accounts (id ") +
            (pg ? "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"
                : "INTEGER PRIMARY KEY AUTOINCREMENT") +
            ", email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL, first_name TEXT NOT NULL "
            "DEFAULT '', "
            "last_name TEXT NOT NULL DEFAULT '', gender TEXT NOT NULL DEFAULT '', account_type "
            "TEXT NOT NULL, "
            "employees_number BIGINT, corporate_id BIGINT REFERENCES accounts(id) ON DELETE "
            "CASCADE, "
            "elapsed_time DOUBLE PRECISION, last_signed_in BIGINT, created_at BIGINT NOT NULL)");
        // Fresh tables: the two corporate accounts get the ids 1 and 2.
        c->query(
            "INSERT INTO accounts (email, password_hash, account_type, employees_number, "
            "created_at) "
            "VALUES ('a@x.io', 'h', 'corporal', 5, 0), ('b@x.io', 'h', 'corporal', 5, 0)");
        // Two employees belong to account 1 and one to account 2, so a count that mixed up the
        // accounts would show.
        c->query(
            "INSERT INTO accounts (email, password_hash, account_type, corporate_id, created_at) "
            "VALUES ('e1@x.io', 'h', 'employee', 1, 0), ('e2@x.io', 'h', 'employee', 1, 0), "
            "('e3@x.io', 'h', 'employee', 2, 0)");
    }
    auto db = data.open(2);
    server::AccountStore store(*db);
    EXPECT_EQ(store.count_employees(1), 2);
    EXPECT_EQ(store.count_employees(2), 1);
    // Account 1 has 5 seats and 2 employees, so this creation must succeed and raise the count to
    // 3.
    EXPECT_EQ(store.create_employee("a@x.io", "e4@x.io", "h", 0),
              server::AccountStore::EmployeeResult::created);
    // Opening again neither counts again nor loses the count.
    server::AccountStore again(*db);
    // The 2 older employees and e4 make 3; adding the rows to the kept count a second time would
    // give 6.
    EXPECT_EQ(again.count_employees(1), 3);
}

// The last argument builds the name suffix for each backend, so a failure tells which database it
// happened on.
INSTANTIATE_TEST_SUITE_P(Backends, SeatCountTest,
                         ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);
