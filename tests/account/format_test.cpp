// Time texts, the sign-in date, URLs and the answer helpers.
#include <gtest/gtest.h>

#include "core/account/account_client.h"
#include "core/account/answers.h"
#include "core/account/time_format.h"

using namespace stavora;
using namespace std::chrono;

// Whole minutes are counted and the rest is cut off. Hours appear from 1h and days from 24h, and
// once a larger unit is shown the smaller ones stay even at zero: 24h gives "1d 0h 0m".
TEST(FormatTimeDifference, Table) {
    struct Case {
        seconds d;
        const char* text;
    } cases[] = {
        {0s, "0m"},
        {45s, "0m"},
        {59s, "0m"},
        {60s, "1m"},
        {59min + 59s, "59m"},
        {1h, "1h 0m"},
        {5h, "5h 0m"},
        {23h + 59min + 59s, "23h 59m"},
        {24h, "1d 0h 0m"},
        {days{2} + 3h + 4min + 59s, "2d 3h 4m"},
        {days{400} + 1min, "400d 0h 1m"},
        {-90s, "0m"},  // a service clock ahead of ours
    };
    for (auto& c : cases) EXPECT_EQ(format_time_difference(c.d), c.text) << c.d.count();
    // Fractions of a second are dropped.
    EXPECT_EQ(format_time_difference(milliseconds(3'599'999)), "59m");
}

TEST(ParseSignInDate, AcceptsTheFormInAnyLetterCase) {
    sys_seconds expected = sys_days{year{2024} / 3 / 1} + 8h + 5min + 9s;
    // The last text names Monday although 1 March 2024 was a Friday: the weekday must be a name
    // but is not checked against the date. Single-digit fields and UTC are accepted too.
    for (const char* text : {"Fri, 01 Mar 2024 08:05:09 GMT", "fri, 01 mar 2024 08:05:09 gmt",
                             "FRI, 1 MAR 2024 08:05:09 UTC", "Mon, 01 Mar 2024 8:5:9 GMT"}) {
        auto r = parse_sign_in_date(text);
        // Stops before std::get would throw on the wrong alternative; the parser's own message is
        // read only when this fails.
        ASSERT_TRUE(std::holds_alternative<sys_seconds>(r))
            << text << ": " << std::get<std::string>(r);
        EXPECT_EQ(std::get<sys_seconds>(r), expected) << text;
    }
}

TEST(ParseSignInDate, RefusesOtherForms) {
    // Among the forms refused are a zone other than GMT or UTC, a missing zone or comma, a
    // two-digit year, hour 25 and text after the zone.
    for (const char* text : {"2024-03-01T08:05:09Z", "Fri, 01 Mar 2024 08:05:09 CET",
                             "Fri, 01 Mar 2024 08:05:09", "Fri 01 Mar 2024 08:05:09 GMT",
                             "Fri, 01 Mar 24 08:05:09 GMT", "Fri, 01 Mar 2024 25:05:09 GMT",
                             "Fri, 01 Mar 2024 08:05:09 GMT extra", "yesterday", ""}) {
        auto r = parse_sign_in_date(text);
        ASSERT_TRUE(std::holds_alternative<std::string>(r)) << text;
        // The message quotes the input unchanged, and the sign-in prints it behind its own prefix.
        EXPECT_EQ(std::get<std::string>(r),
                  std::string("time data '") + text +
                      "' does not match format '%a, %d %b %Y %H:%M:%S %Z'");
    }
    // The form fits, but February 2024 has 29 days, so the message differs from the one for a
    // wrong form.
    EXPECT_EQ(std::get<std::string>(parse_sign_in_date("Fri, 30 Feb 2024 08:05:09 GMT")),
              "day is out of range for month");
}

TEST(Urls, PathSegmentAndBaseUrl) {
    // Encoding works byte by byte: the two UTF-8 bytes of the o with umlaut become %C3%B6. The
    // percent sign is encoded as well, so text that is already encoded would be encoded twice.
    struct Case {
        const char* in;
        const char* out;
    } segments[] = {
        {"ada@example.com", "ada@example.com"},
        {"o'hara+tag@ex-ample.co.uk", "o'hara+tag@ex-ample.co.uk"},
        {"j\xC3\xB6rg@example.com", "j%C3%B6rg@example.com"},
        {"a b/c?d#e%f@x", "a%20b%2Fc%3Fd%23e%25f@x"},
        {"\"q\"<>@x", "%22q%22%3C%3E@x"},
    };
    for (auto& c : segments) EXPECT_EQ(encode_path_segment(c.in), c.out) << c.in;

    // A missing scheme becomes http and a missing port 5000, placed before any path, and a
    // trailing slash goes. Colons inside the brackets of an IPv6 address do not count as a port.
    struct Base {
        const char* in;
        const char* out;
    } bases[] = {
        {"http://127.0.0.1:5000", "http://127.0.0.1:5000"},
        {"http://127.0.0.1:5000/", "http://127.0.0.1:5000"},
        {"127.0.0.1", "http://127.0.0.1:5000"},
        {"accounts.example.com", "http://accounts.example.com:5000"},
        {"https://accounts.example.com:8443", "https://accounts.example.com:8443"},
        {"http://[::1]", "http://[::1]:5000"},
        {"http://[::1]:7000", "http://[::1]:7000"},
        {"http://host/prefix/", "http://host:5000/prefix"},
    };
    for (auto& b : bases) EXPECT_EQ(normalise_base_url(b.in), b.out) << b.in;
}

TEST(Answers, ErrorMessageSeatsAndText) {
    // A number is turned into text; a null or absent member, or a body that is not a JSON object,
    // gives the fallback.
    struct ErrorCase {
        const char* body;
        const char* text;
    } errors[] = {
        {R"({"error":"No available seats"})", "No available seats"},
        {R"({"error":null})", "Unknown error"},
        {R"({"error":404})", "404"},
        {R"({"message":"ok"})", "Unknown error"},
        {"<html>oops</html>", "Unknown error"},
        {R"(["error"])", "Unknown error"},
    };
    for (auto& e : errors) EXPECT_EQ(error_member({400, e.body}), e.text) << e.body;
    EXPECT_EQ(message_member({200, R"({"message":"3 employee logins deleted"})"}),
              "3 employee logins deleted");
    // An absent message gives no value rather than a fallback text, unlike the error member.
    EXPECT_EQ(message_member({200, "{}"}), std::nullopt);

    // Available is the number minus the existing, without a floor at zero: 10 and 12 give -2. A
    // number in quotes counts as 0, while 4.0 is read as 4.
    struct SeatCase {
        const char* body;
        long long number, existing, available;
    } seats[] = {
        {R"({"employees_number":10,"existing_employees":3})", 10, 3, 7},
        {"{}", 0, 0, 0},
        {R"({"employees_number":10,"existing_employees":12})", 10, 12, -2},
        {R"({"employees_number":"10","existing_employees":null})", 0, 0, 0},
        {R"({"employees_number":4.0})", 4, 0, 4},
    };
    for (auto& s : seats) {
        auto c = parse_seat_counts(s.body);
        ASSERT_TRUE(c) << s.body;
        EXPECT_EQ(c->employees_number, s.number) << s.body;
        EXPECT_EQ(c->existing_employees, s.existing) << s.body;
        EXPECT_EQ(c->available(), s.available) << s.body;
    }
    // Here there are no counts at all, which differs from the empty object above, whose counts are
    // zeros.
    EXPECT_FALSE(parse_seat_counts("not json"));
    EXPECT_FALSE(parse_seat_counts("[]"));

    // Numbers read as text, while a null member and an absent one both read as empty.
    Json record = {
        {"first_name", "Ada"}, {"account_id", 42}, {"elapsed_time", 12.5}, {"last_name", nullptr}};
    EXPECT_EQ(text_member(record, "first_name"), "Ada");
    EXPECT_EQ(text_member(record, "account_id"), "42");
    EXPECT_EQ(text_member(record, "last_name"), "");
    EXPECT_EQ(text_member(record, "email"), "");
}

TEST(TooManyAttempts, MinutesFromRetryAfterRoundedUp) {
    // 61 seconds round up to 2 minutes and 299 to 5. Zero still gives one minute, and one minute
    // takes the singular.
    const std::pair<const char*, const char*> cases[] = {
        {"299", "Too many attempts. Please try again in 5 minutes."},
        {"60", "Too many attempts. Please try again in 1 minute."},
        {"61", "Too many attempts. Please try again in 2 minutes."},
        {"0", "Too many attempts. Please try again in 1 minute."},
        // Absent or in the date form: one minute.
        {"", "Too many attempts. Please try again in 1 minute."},
        {"Wed, 21 Oct 2026 07:28:00 GMT", "Too many attempts. Please try again in 1 minute."},
    };
    for (auto [header, text] : cases) EXPECT_EQ(too_many_attempts_text(header), text) << header;
}
