/*
 * Runs the SQLite posture store, the two forms of its daily counter and the one-line user data
 * file against real files in temporary folders. Most store tests create the tables, act through
 * the store or a counter, and then look at the database through a separate SqlFile, so they see
 * how a value is stored and not only what the store returns. The local date of a settable clock
 * picks the row a tick goes to, so moving the clock moves the counts to another day. Two tests
 * fork a child that kills itself, to see what is in the file when no clean-up has run.
 */
#include "core/store/posture_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/files.h"
#include "support/sql_file.h"
#include "support/temp_dir.h"
#include "testing/settable_clock.h"

using namespace stavora;
using namespace stavora::store;

namespace {

// Kinds and values of every row, in insertion order.
std::vector<std::string> percent_rows(const PostureStore& store) {
    // The typeof() columns tell a text '0' from an integer 0, which would both print as 0. A day
    // that was opened but not counted reads "text|0|text|0|date", a counted one
    // "integer|1|integer|0|date".
    return test::SqlFile(store.database())
        .rows(
            "SELECT typeof(good_count), good_count, typeof(bad_count), bad_count, captured_date "
            "FROM posture_percent ORDER BY rowid");
}

using stavora::test::read_file;

// Gives a test a store in its own temporary folder with the tables in place, and a clock to move
// by hand.
class PostureStoreTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // tables.
    void SetUp() override { ASSERT_TRUE(store.create_tables()); }
    // A separate reader sees committed rows and not what a counter still holds in memory; the
    // batching checks rest on that.
    test::SqlFile raw() const { return test::SqlFile(store.database()); }
    // The leading :: is needed: the member hides the free function of the same name, and a plain
    // call would find the version without parameters.
    std::vector<std::string> percent_rows() const { return ::percent_rows(store); }
    test::TempFolder dir;
    // Members are initialised in the order they are declared, so dir has to stand before store,
    // whose initialiser reads its path.
    PostureStore store = PostureStore::in(dir.path());
    SettableClock clock;
};

}  // namespace

// Pins the schema text itself. A column without a declared type keeps a value in the kind it was
// given; with INTEGER declared, SQLite would turn the text '0' of a new day into a number and the
// two states of a row could not be told apart.
TEST(PostureStoreTables, CreatesBothTablesUntypedAndIsRepeatable) {
    test::TempFolder dir;
    const PostureStore store = PostureStore::in(dir.path());
    // Making a store object touches no file; the database appears with create_tables().
    ASSERT_FALSE(std::filesystem::exists(store.database()));
    ASSERT_TRUE(store.create_tables());
    ASSERT_TRUE(store.create_tables());  // every start runs it again
    // sqlite_master holds the statements as text, so a changed column order, an added type or a
    // further table or index fails here. Sorted by name, the table posture_percent comes before
    // its index, whose name is longer.
    EXPECT_EQ(
        test::SqlFile(store.database()).rows("SELECT name, sql FROM sqlite_master ORDER BY name"),
        (std::vector<std::string>{
            "posture_capture|CREATE TABLE posture_capture(captured_type, captured_file, "
            "captured_date)",
            "posture_percent|CREATE TABLE posture_percent(good_count, bad_count, "
            "captured_date)",
            "posture_percent_by_date|CREATE INDEX posture_percent_by_date ON "
            "posture_percent(captured_date)"}));
}

// Follows one row from opened to counted: the zeros start as text and turn into integers with the
// first counts written.
TEST_F(PostureStoreTest, NewDayHoldsTextZerosUntilTheFirstCountedFrame) {
    clock.set_local(2024, 3, 5, 9);
    ASSERT_TRUE(store.open_day("2024-03-05"));
    EXPECT_EQ(percent_rows(), std::vector<std::string>{"text|0|text|0|2024-03-05"});
    auto day = store.look_up_day("2024-03-05");
    ASSERT_TRUE(day);
    ASSERT_TRUE(day.value.has_value());
    // The look-up converts the text zeros, so callers get numbers in either state.
    EXPECT_EQ(*day.value, (DayRow{0, 0, "2024-03-05"}));

    // Updates the day's row in place: the kinds change to integer and there is still one row.
    ASSERT_TRUE(store.store_day_counts(4, 2, "2024-03-05"));
    EXPECT_EQ(percent_rows(), std::vector<std::string>{"integer|4|integer|2|2024-03-05"});

    // A day without a row is a successful look-up with no value. That keeps it apart from a failed
    // read, where the result itself is false.
    auto missing = store.look_up_day("2024-03-06");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing.value.has_value());
}

TEST_F(PostureStoreTest, LookUpOrOpenDayInsertsOnlyWhenMissing) {
    auto first = store.look_up_or_open_day("2024-03-05");
    ASSERT_TRUE(first);
    EXPECT_EQ(first.value, (DayRow{0, 0, "2024-03-05"}));
    ASSERT_TRUE(store.store_day_counts(3, 1, "2024-03-05"));
    // The row is found this time. Had it been opened again, the counts would be back at 0 and 0,
    // or a second row would show in the size check below.
    auto again = store.look_up_or_open_day("2024-03-05");
    EXPECT_EQ(again.value, (DayRow{3, 1, "2024-03-05"}));
    EXPECT_EQ(percent_rows().size(), 1u);
}

// Both forms of the counter step must leave the same rows behind.
class CounterStepTest : public PostureStoreTest, public ::testing::WithParamInterface<const char*> {
  protected:
    // Runs one tick through the form the parameter names: "kept" goes through the counter that
    // lives as long as the test, the other through the store's single call. Both give back the
    // day's row after the tick, so the tests below need no branches.
    Result<DayRow> step(const std::string& result) {
        if (std::string(GetParam()) == "kept") return counter.count(result, clock);
        return store.daily_counter_step(result, clock);
    }
    // Built with the test object, so before SetUp has created the tables. It exists in the
    // one_shot runs too, but is not called there.
    DayCounter counter{store.database()};
};

// An unknown posture opens the day without counting; good and bad add one to their own column.
TEST_P(CounterStepTest, UnknownOpensTheDayGoodAndBadStoreIntegers) {
    clock.set_local(2024, 3, 5, 10);
    auto r = step(kUnknownPosture);
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(r.value, (DayRow{0, 0, "2024-03-05"}));
    EXPECT_EQ(percent_rows(), std::vector<std::string>{"text|0|text|0|2024-03-05"});

    // The second unknown finds the row and must leave it alone: the zeros stay text and are not
    // rewritten as integers.
    step(kUnknownPosture);
    EXPECT_EQ(percent_rows(), std::vector<std::string>{"text|0|text|0|2024-03-05"});

    // The first counted frame writes both columns, so the bad count turns into an integer although
    // it is still 0.
    r = step(kGoodPosture);
    EXPECT_EQ(r.value, (DayRow{1, 0, "2024-03-05"}));
    EXPECT_EQ(percent_rows(), std::vector<std::string>{"integer|1|integer|0|2024-03-05"});

    // From 1 good and 0 bad, two bad ticks and one good give 2 and 2.
    step(kBadPosture);
    step(kBadPosture);
    r = step(kGoodPosture);
    EXPECT_EQ(r.value, (DayRow{2, 2, "2024-03-05"}));
    EXPECT_EQ(percent_rows(), std::vector<std::string>{"integer|2|integer|2|2024-03-05"});
}

// Uses a leap day, so the new date has to come from the calendar: two seconds after 23:59:59 on 29
// February is 1 March. The bad tick after midnight starts at 0 good and 1 bad and takes nothing
// over from the 1 and 1 before it.
TEST_P(CounterStepTest, MidnightStartsANewRowAndLeavesYesterdayAlone) {
    clock.set_local(2024, 2, 29, 23, 59, 59);
    step(kGoodPosture);
    step(kBadPosture);
    clock.advance(std::chrono::seconds(2));  // 2024-03-01 00:00:01
    step(kBadPosture);
    EXPECT_EQ(percent_rows(), (std::vector<std::string>{"integer|1|integer|1|2024-02-29",
                                                        "integer|0|integer|1|2024-03-01"}));
}

// The counts go on from what the file holds, not from zero: 41 good and 7 bad become 42 and 7.
TEST_P(CounterStepTest, ContinuesFromARowWrittenElsewhere) {
    clock.set_local(2024, 3, 5, 10);
    // Yesterday's row, never counted, stands first in the table, so a step that took the first row
    // instead of matching the date would give 1 and 0.
    ASSERT_TRUE(raw().exec("INSERT INTO posture_percent VALUES ('0', '0', '2024-03-04')"));
    ASSERT_TRUE(raw().exec("INSERT INTO posture_percent VALUES (41, 7, '2024-03-05')"));
    auto r = step(kGoodPosture);
    EXPECT_EQ(r.value, (DayRow{42, 7, "2024-03-05"}));
}

// Names the runs after the form, so a failure says which one broke. Test names may hold letters,
// digits and underscores, hence "one_shot" without a hyphen.
INSTANTIATE_TEST_SUITE_P(BothForms, CounterStepTest, ::testing::Values("kept", "one_shot"),
                         [](const auto& info) { return std::string(info.param); });

// A counter that writes once a second: the ticks in between are added to the row the file
// holds then (a count by another connection meanwhile is kept), a day change writes the last
// day's counts to that day, and write_pending() and the end of the counter write the rest.
TEST_F(PostureStoreTest, BatchedCounterWritesEverySecondAtADayChangeAndAtItsEnd) {
    // Two seconds before midnight leaves room for a timed write at 23:59:59 and then the change of
    // day.
    clock.set_local(2024, 2, 29, 23, 59, 58);
    {
        // The inner block ends the counter's life before the last check, which looks at what its
        // destructor wrote.
        DayCounter counter(store.database(), std::chrono::seconds(1));
        auto r = counter.count(kGoodPosture, clock);  // the day's first tick opens its row
        EXPECT_EQ(r.value, (DayRow{1, 0, "2024-02-29"}));
        EXPECT_EQ(percent_rows(), std::vector<std::string>{"integer|1|integer|0|2024-02-29"});
        // No time has passed since the first write, so this tick and the next stay in memory: the
        // returned row says 2 and 1 while the file still holds 1 and 0.
        counter.count(kBadPosture, clock);
        r = counter.count(kGoodPosture, clock);
        EXPECT_EQ(r.value, (DayRow{2, 1, "2024-02-29"}));  // what the day holds with them
        EXPECT_EQ(percent_rows(), std::vector<std::string>{"integer|1|integer|0|2024-02-29"});
        // Takes the file from 1 and 0 to 1 and 1 while the counter still holds one good and one
        // bad of its own.
        ASSERT_TRUE(store.daily_counter_step(kBadPosture, clock));  // another connection
        clock.advance(std::chrono::seconds(1));  // 23:59:59: a second since the last write
        // The write adds the waiting ticks to the file's present row: 1 and 1, plus the held good
        // and bad, plus this good, gives 3 and 2. Writing the counter's own totals instead would
        // store 3 and 1 and lose the other connection's tick.
        r = counter.count(kGoodPosture, clock);
        EXPECT_EQ(r.value, (DayRow{3, 2, "2024-02-29"}));
        EXPECT_EQ(percent_rows(), std::vector<std::string>{"integer|3|integer|2|2024-02-29"});
        // This tick waits when the date changes, yet it belongs to 29 February, which has to end
        // at 3 and 3. The next tick opens 1 March and is written at once, as the first of its day.
        counter.count(kBadPosture, clock);
        clock.advance(std::chrono::milliseconds(1500));  // 2024-03-01 00:00:00.5
        r = counter.count(kGoodPosture, clock);
        EXPECT_EQ(r.value, (DayRow{1, 0, "2024-03-01"}));
        EXPECT_EQ(percent_rows(), (std::vector<std::string>{"integer|3|integer|3|2024-02-29",
                                                            "integer|1|integer|0|2024-03-01"}));
        // The clock stands still, so this tick would wait; write_pending() stores it without a
        // second having passed.
        counter.count(kGoodPosture, clock);
        ASSERT_TRUE(counter.write_pending());
        EXPECT_EQ(store.read_day("2024-03-01").value, (DayRow{2, 0, "2024-03-01"}));
        // The bad tick is held in memory, and the unknown one after it must neither count nor drop
        // it. The destructor then brings the row from 2 and 0 to 2 and 1.
        counter.count(kBadPosture, clock);
        counter.count(kUnknownPosture, clock);
    }
    EXPECT_EQ(store.read_day("2024-03-01").value, (DayRow{2, 1, "2024-03-01"}));
}

// A kill loses at most the counts since the last write: what was written stays.
TEST_F(PostureStoreTest, BatchedCounterKilledKeepsWhatItWrote) {
    // Set before the fork, so the child starts with a copy of the same time. Its later advance
    // does not move the parent's clock.
    clock.set_local(2024, 3, 5, 10);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The counter is made inside the child because an SQLite connection must not be carried
        // across a fork.
        DayCounter counter(store.database(), std::chrono::seconds(1));
        // The first tick is written at once as 1 and 0; the other four wait until the bad tick a
        // second later, which stores 1 + 4 = 5 good and 1 bad.
        for (int i = 0; i < 5; ++i) counter.count(kGoodPosture, clock);
        clock.advance(std::chrono::seconds(1));
        counter.count(kBadPosture, clock);  // written with the four before it
        counter.count(kBadPosture, clock);  // not yet
        // SIGKILL cannot be caught, so no destructor gets to write the waiting tick. The _exit()
        // is reached only if the kill fails, and keeps the child from running on into the rest of
        // the test program.
        kill(getpid(), SIGKILL);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Shows that the child died by the signal; an ordinary exit would say nothing about a kill.
    ASSERT_TRUE(WIFSIGNALED(status));
    // The second bad tick is gone: 5 and 1, not 5 and 2.
    EXPECT_EQ(store.read_day("2024-03-05").value, (DayRow{5, 1, "2024-03-05"}));
}

// Without an interval the counter holds nothing back. All six ticks are in the file after the
// kill, although the clock never moved between them.
TEST_F(PostureStoreTest, KeptCounterCommitsEveryTickBeforeAKill) {
    clock.set_local(2024, 3, 5, 10);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DayCounter counter(store.database());
        for (int i = 0; i < 5; ++i) counter.count(kGoodPosture, clock);
        counter.count(kBadPosture, clock);
        kill(getpid(), SIGKILL);  // no destructor, no close, no checkpoint
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The parent reads the file just as the child left it. Committed transactions outlive the
    // process, so the sixth tick has to be there too.
    auto day = store.read_day("2024-03-05");
    ASSERT_TRUE(day);
    ASSERT_TRUE(day.value.has_value());
    EXPECT_EQ(*day.value, (DayRow{5, 1, "2024-03-05"}));
}

// The columns have no type, so a row may hold text, a float or NULL. Each case here pins how a
// reader turns one of them into a count.
TEST_F(PostureStoreTest, ReadersConvertWhateverKindACountHas) {
    test::SqlFile db = raw();
    ASSERT_TRUE(db.exec("INSERT INTO posture_percent VALUES ('0', '0', '2024-01-01')"))
        << db.error();
    // Text is read as a number even with a space in front of it.
    ASSERT_TRUE(db.exec("INSERT INTO posture_percent VALUES ('12', ' 7', '2024-01-02')"))
        << db.error();
    // Text that is no number, and NULL, both count as 0 and do not fail the read.
    ASSERT_TRUE(db.exec("INSERT INTO posture_percent VALUES ('abc', NULL, '2024-01-03')"))
        << db.error();
    // Fractions are cut off, not rounded: '5.9' gives 5.
    ASSERT_TRUE(db.exec("INSERT INTO posture_percent VALUES (3.0, '5.9', '2024-01-04')"))
        << db.error();
    ASSERT_TRUE(db.exec("INSERT INTO posture_percent VALUES (1, 1, '2024-01-05')")) << db.error();
    ASSERT_TRUE(db.exec("INSERT INTO posture_percent VALUES (9, 9, '2024-01-05')"))
        << db.error();  // a stray second row

    auto days = store.read_days(
        {"2024-01-01", "2024-01-02", "2024-01-03", "2024-01-04", "2024-01-05", "2024-01-06"});
    ASSERT_TRUE(days);
    // The answer has one place for each date asked for, in the order asked. Of the two rows for 5
    // January the earlier one counts, and 6 January has no row, so its place is empty and the
    // later places would not shift.
    std::vector<std::optional<DayRow>> expected{
        DayRow{0, 0, "2024-01-01"}, DayRow{12, 7, "2024-01-02"}, DayRow{0, 0, "2024-01-03"},
        DayRow{3, 5, "2024-01-04"}, DayRow{1, 1, "2024-01-05"},  std::nullopt};
    EXPECT_EQ(days.value, expected);
}

TEST_F(PostureStoreTest, RecentDaysAreTheSevenLatestRowsLatestFirst) {
    test::SqlFile db = raw();
    // The rows go in out of order, so insertion order cannot pass for date order. The good count
    // repeats the day number, which ties each returned count to its date.
    for (int d : {3, 1, 9, 2, 8, 4, 7, 5, 6})
        ASSERT_TRUE(db.exec("INSERT INTO posture_percent VALUES (" + std::to_string(d) +
                            ", 0, '2024-01-0" + std::to_string(d) + "')"))
            << db.error();
    auto recent = store.read_recent_days();
    ASSERT_TRUE(recent);
    ASSERT_EQ(recent.value.size(), 7u);
    // Runs from day 9 down to day 3; days 1 and 2 are the two of nine that fall outside the limit.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(recent.value[i].captured_date, "2024-01-0" + std::to_string(9 - i));
        EXPECT_EQ(recent.value[i].good_count, 9 - i);
    }
}

TEST_F(PostureStoreTest, MonthPrefixSelectsOnlyThatMonth) {
    test::SqlFile db = raw();
    // Has the day before and the day after February, and a February of another year, so a match on
    // the month number alone would fail.
    for (const char* d : {"2024-01-31", "2024-02-01", "2024-02-29", "2024-03-01", "2023-02-15"})
        ASSERT_TRUE(db.exec(std::string("INSERT INTO posture_percent VALUES (1, 2, '") + d + "')"))
            << db.error();
    auto feb = store.read_month("2024-02-");
    ASSERT_TRUE(feb);
    EXPECT_EQ(feb.value, (std::vector<DayRow>{{1, 2, "2024-02-01"}, {1, 2, "2024-02-29"}}));
    // The prefix is compared as text: wildcard characters match nothing here.
    EXPECT_TRUE(store.read_month("%").value.empty());
    // Read as a LIKE pattern, this would match the four rows of 2024.
    EXPECT_TRUE(store.read_month("2024-0_-").value.empty());
}

// A database from before the date index: the next start adds it, the rows stay as they were,
// and the day look-ups, the month and the recent days are read through it.
TEST(PostureStoreIndex, AnOldFileGetsTheDateIndexWithItsRowsUnchanged) {
    test::TempFolder dir;
    const PostureStore store = PostureStore::in(dir.path());
    {
        // The block closes this connection before create_tables() opens the file and changes its
        // schema.
        test::SqlFile db(store.database());
        ASSERT_TRUE(db.exec("CREATE TABLE posture_percent(good_count, bad_count, captured_date)"))
            << db.error();
        ASSERT_TRUE(db.exec("INSERT INTO posture_percent VALUES ('0', '0', '2024-02-01')"))
            << db.error();
        ASSERT_TRUE(db.exec("INSERT INTO posture_percent VALUES (5, 7, '2024-02-02')"))
            << db.error();
        ASSERT_TRUE(db.exec("INSERT INTO posture_percent VALUES (1, 1, '2024-02-02')"))
            << db.error();  // a second row
    }
    const auto before = percent_rows(store);
    ASSERT_TRUE(store.create_tables());
    EXPECT_EQ(percent_rows(store), before);
    test::SqlFile db(store.database());
    EXPECT_EQ(db.rows("SELECT name FROM sqlite_master WHERE type = 'index'"),
              std::vector<std::string>{"posture_percent_by_date"});
    // The month is asked for as a range of text: '.' follows '-' directly in ASCII, so '2024-02.'
    // sorts right after anything that starts with '2024-02-'. The index can serve such a range
    // without a scan of the whole table.
    for (const char* q : {"SELECT * FROM posture_percent WHERE captured_date = '2024-02-02'",
                          "SELECT * FROM posture_percent WHERE captured_date >= '2024-02-' AND "
                          "captured_date < '2024-02.' ORDER BY captured_date",
                          "select * from posture_percent order by captured_date desc limit 7"}) {
        const auto plan = db.rows(std::string("EXPLAIN QUERY PLAN ") + q);
        ASSERT_FALSE(plan.empty());
        // The last line of the plan is the one to check: a separate sorting step would come after
        // the table access and does not name the index, so it fails here as well.
        EXPECT_NE(plan.back().find("posture_percent_by_date"), std::string::npos) << q;
    }
    // With two rows for the day, the look-up still gives the earlier one, now that it goes through
    // the index.
    EXPECT_EQ(store.look_up_day("2024-02-02").value, (DayRow{5, 7, "2024-02-02"}));
    // The month is not merged by day: both rows of 2 February count, beside the one of the 1st.
    EXPECT_EQ(store.read_month("2024-02-").value.size(), 3u);
}

TEST_F(PostureStoreTest, ReferenceFrameRowsTakeTheClockPerRow) {
    clock.set_local(2024, 3, 5, 14, 7, 9);
    ASSERT_TRUE(store.record_reference_frame("Bad", "bad_posture_frame_0.png", clock));
    // Two half seconds have to add up to a whole one, from :09 to :10 in the second row.
    clock.advance(std::chrono::milliseconds(500));
    clock.advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(store.record_reference_frame("Good", "good_posture_frame_0.png", clock));
    EXPECT_EQ(raw().rows("SELECT typeof(captured_type), captured_type, captured_file, "
                         "captured_date FROM posture_capture ORDER BY rowid"),
              (std::vector<std::string>{"text|Bad|bad_posture_frame_0.png|2024-03-05 14:07:09",
                                        "text|Good|good_posture_frame_0.png|2024-03-05 14:07:10"}));
}

TEST(PostureStoreErrors, UnusableDatabaseIsReportedAsAValue) {
    test::TempFolder dir;
    const PostureStore store = PostureStore::in(dir.path());
    // A directory in the database's place cannot be opened as a file, so every operation below
    // meets the same failure.
    std::filesystem::create_directory(store.database());  // something that is not a database file
    SettableClock clock;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(store.create_tables());
    EXPECT_FALSE(store.record_reference_frame("Good", "good_posture_frame_0.png", clock));
    EXPECT_FALSE(store.look_up_day("2024-03-05"));
    EXPECT_FALSE(store.look_up_or_open_day("2024-03-05"));
    EXPECT_FALSE(store.read_recent_days());
    EXPECT_FALSE(store.read_month("2024-03-"));
    auto step = store.daily_counter_step(kGoodPosture, clock);
    EXPECT_FALSE(step);
    // The caller's error names the file, as the line on stderr checked at the end does.
    EXPECT_NE(step.error.find("app.db"), std::string::npos);
    // The constructor does not throw on a file it cannot open; the failure shows in is_open() and
    // again in the result of count().
    DayCounter counter(store.database());
    EXPECT_FALSE(counter.is_open());
    EXPECT_FALSE(counter.count(kGoodPosture, clock));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Posture store error: app.db"), std::string::npos) << err;
}

// A counter that failed to open is not lost: a later tick tries again, so a running program needs
// no new counter.
TEST(PostureStoreErrors, KeptCounterRecoversOnceTheDatabaseIsUsable) {
    test::TempFolder dir;
    const PostureStore store = PostureStore::in(dir.path());
    std::filesystem::create_directory(store.database());
    SettableClock clock;
    clock.set_local(2024, 3, 5, 10);
    ::testing::internal::CaptureStderr();
    DayCounter counter(store.database());
    EXPECT_FALSE(counter.count(kGoodPosture, clock));
    ::testing::internal::GetCapturedStderr();
    std::filesystem::remove(store.database());
    // Nobody called create_tables() here, so the counter has to bring the table itself. The tick
    // that failed is not made up for: the count is 1, not 2.
    auto r = counter.count(kGoodPosture, clock);
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(r.value, (DayRow{1, 0, "2024-03-05"}));
}

// Expected texts are what a JSON writer with ASCII escaping and ", "/": " separators gives.
TEST(UserDataFile, FormatsOneAsciiLineInMemberOrder) {
    // The names are added out of alphabetical order, so a writer that sorts its members would fail
    // the comparison.
    Json rec = Json::object();
    rec["first_name"] = "Zo\u00eb";
    rec["last_name"] = "O'Brien \"Jr\"\\";
    // Lies above U+FFFF, so it takes two escapes, the surrogate pair d83d and de00, where the ë
    // above needs one.
    rec["emoji"] = "\U0001F600";
    // Tab and newline have short escapes, 0x01 needs the long form, and 0x7f is escaped as well
    // although it is ASCII.
    rec["note"] = "tab\there\nnew\x01\x7f";
    rec["elapsed_time"] = 60.0;
    rec["streak"] = nullptr;
    rec["active"] = true;
    rec["ids"] = Json::array({1, 2.5, "x"});
    rec["address"] = Json::object();
    rec["address"]["city"] = "K\u00f6ln";
    rec["address"]["zip"] = "";
    rec["empty"] = Json::object();
    rec["none"] = Json::array();
    EXPECT_EQ(format_user_data(rec),
              R"({"first_name": "Zo\u00eb", "last_name": "O'Brien \"Jr\"\\", "emoji": )"
              R"("\ud83d\ude00", "note": "tab\there\nnew\u0001\u007f", "elapsed_time": 60.0, )"
              R"("streak": null, "active": true, "ids": [1, 2.5, "x"], "address": {"city": )"
              R"("K\u00f6ln", "zip": ""}, "empty": {}, "none": []})");
}

TEST(UserDataFile, NumbersKeepTheirShortestForm) {
    struct Case {
        Json value;
        const char* text;
    };
    // The pairs sit on both sides of the switch to an exponent: 1e15 is written out and 1e16 is
    // not, 0.00012 is written out and 1e-5 is not. Exponents have at least two digits, whole
    // floats keep ".0", the sign of -0.0 stays, and the integer 7 stays bare.
    for (const Case& c : std::vector<Case>{{0.1 + 0.2, "0.30000000000000004"},
                                           {1e16, "1e+16"},
                                           {1e15, "1000000000000000.0"},
                                           {1e-5, "1e-05"},
                                           {12.5, "12.5"},
                                           {123456789.125, "123456789.125"},
                                           {-0.0, "-0.0"},
                                           {0.00012, "0.00012"},
                                           {-2.5e-7, "-2.5e-07"},
                                           {1.5e300, "1.5e+300"},
                                           {7, "7"}}) {
        Json rec = Json::object();
        rec["v"] = c.value;
        EXPECT_EQ(format_user_data(rec), std::string("{\"v\": ") + c.text + "}");
    }
    // The run's seconds are a float even when whole, or when the record came with an integer.
    Json rec = Json::object();
    // The rule goes by the member's name: the integer 7 under "v" stays 7, while 90 under this
    // name becomes 90.0.
    rec["elapsed_time"] = 90;
    EXPECT_EQ(format_user_data(rec), R"({"elapsed_time": 90.0})");
}

TEST(UserDataFile, EachWriteReplacesTheWholeFile) {
    test::TempFolder dir;
    const PostureStore store = PostureStore::in(dir.path());
    // The first record is longer and has a member the second lacks. Leftover bytes from writing
    // over it, or a merge of the two, would both show in the final text.
    Json first = Json::object();
    first["email"] = "long.name@example.com";
    first["first_name"] = "Anna-Lena";
    first["elapsed_time"] = 1234.75;
    ASSERT_TRUE(store.write_elapsed_time_file(first));
    Json second = Json::object();
    second["first_name"] = "J\u00fcrgen";
    second["elapsed_time"] = 12.5;
    ASSERT_TRUE(store.write_elapsed_time_file(second));
    EXPECT_EQ(read_file(store.user_data_file()),
              R"({"first_name": "J\u00fcrgen", "elapsed_time": 12.5})");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);  // nothing left beside it
}

TEST(UserDataFile, UnwritableFileIsReportedAsAValue) {
    test::TempFolder dir;
    const PostureStore store = PostureStore::in(dir.path());
    // The file's path becomes a directory with something in it, which can be neither opened for
    // writing nor replaced by a file.
    std::filesystem::create_directories(store.user_data_file() / "occupied");
    ::testing::internal::CaptureStderr();
    Status s = store.write_elapsed_time_file(Json::object());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(s);
    EXPECT_NE(err.find(".user_data.json"), std::string::npos);
}

// Every operation works on the store's own folder, wherever the process stands.
TEST(PostureStoreFolders, TwoStoresInTwoFoldersKeepTheirOwnRowsAndFiles) {
    test::TempFolder a_dir, b_dir;
    const PostureStore a = PostureStore::in(a_dir.path()), b = PostureStore::in(b_dir.path());
    SettableClock clock;
    clock.set_local(2024, 3, 5, 10);
    ASSERT_TRUE(a.create_tables());
    ASSERT_TRUE(b.create_tables());
    // One store counts through single calls and the other through a kept counter, so both forms
    // are held to their own folder.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(a.daily_counter_step(kGoodPosture, clock));
    {
        DayCounter counter(b.database());
        ASSERT_TRUE(counter.count(kBadPosture, clock));
    }
    ASSERT_TRUE(a.record_reference_frame("Good", "good_posture_frame_0.png", clock));
    Json record = Json::object();
    record["elapsed_time"] = 5.5;
    ASSERT_TRUE(b.write_elapsed_time_file(record));

    EXPECT_EQ(a.look_up_day("2024-03-05").value, (DayRow{3, 0, "2024-03-05"}));
    EXPECT_EQ(b.look_up_day("2024-03-05").value, (DayRow{0, 1, "2024-03-05"}));
    EXPECT_EQ(test::SqlFile(a.database()).rows("SELECT count(*) FROM posture_capture"),
              std::vector<std::string>{"1"});
    EXPECT_EQ(test::SqlFile(b.database()).rows("SELECT count(*) FROM posture_capture"),
              std::vector<std::string>{"0"});
    // Only the second store wrote a record, so the first must not have the file at all.
    EXPECT_FALSE(std::filesystem::exists(a.user_data_file()));
    EXPECT_EQ(read_file(b.user_data_file()), R"({"elapsed_time": 5.5})");
    // Nothing landed in the working directory.
    EXPECT_FALSE(std::filesystem::exists(kDatabaseFile));
    EXPECT_FALSE(std::filesystem::exists(kUserDataFile));
}
