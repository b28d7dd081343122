/*
 * Tests the two logs that share one SQLite file with the posture tables: monitoring runs, added up
 * per account and per calendar day, and break reminders, counted over a range of dates. The store
 * tests write through the log's own calls, ask it for totals, then read the raw rows with SQL to
 * pin down the stored form.
 */
#include <gtest/gtest.h>

#include "core/store/break_log.h"
#include "core/store/posture_store.h"
#include "core/store/run_log.h"
#include "support/sql_file.h"
#include "support/temp_dir.h"

using namespace stavora;
using namespace stavora::store;

TEST(RunLog, RunsSplitAtMidnight) {
    struct Case {
        const char* started;
        double seconds;
        std::map<std::string, double> days;
    };
    // A run is cut at each midnight it crosses: 120 s from 23:59:00 gives 60 s to each day. The
    // 2028 case crosses two midnights and includes 29 February. A zero length or an unreadable
    // start gives an empty map, not a day with 0.
    const std::vector<Case> cases = {
        {"2026-12-20 10:00:00", 90, {{"2026-12-20", 90}}},
        {"2026-12-20 23:59:00", 120, {{"2026-12-20", 60}, {"2026-12-21", 60}}},
        {"2026-12-31 23:00:00", 7200, {{"2026-12-31", 3600}, {"2027-01-01", 3600}}},
        {"2028-02-28 12:00:00",
         2 * 86400.0,
         {{"2028-02-28", 43200}, {"2028-02-29", 86400}, {"2028-03-01", 43200}}},
        {"2026-12-20 10:00:00", 0, {}},
        {"not a time", 60, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.started);
        EXPECT_EQ(split_by_day(c.started, c.seconds), c.days);
    }
}

TEST(RunLog, KeepsRunsPerAccountAndAddsThemUpPerDay) {
    test::TempWorkdir dir;
    RunLog log = RunLog(dir.path() / kDatabaseFile);
    // Nothing recorded yet: zero, and the store is not touched.
    EXPECT_EQ(log.total_seconds("a@x").value, 0);
    EXPECT_TRUE(log.seconds_by_day("2026-12-01", "2026-12-31").value.empty());
    EXPECT_FALSE(std::filesystem::exists(kDatabaseFile));

    ASSERT_TRUE(PostureStore::in(dir.path()).create_tables());
    EXPECT_EQ(log.total_seconds("a@x").value, 0);  // a store without the table
    // The first record has to add its own table, since create_tables made the posture tables only.
    ASSERT_TRUE(log.record("a@x", "2026-12-19 23:30:00", 3600));
    ASSERT_TRUE(log.record("b@x", "2026-12-20 08:00:00", 600.5));
    ASSERT_TRUE(log.record("a@x", "2026-12-20 09:00:00", 60));
    EXPECT_DOUBLE_EQ(log.total_seconds("a@x").value, 3660);
    EXPECT_DOUBLE_EQ(log.total_seconds("b@x").value, 600.5);
    // Both bounds are inclusive and both accounts are summed. The run begun at 23:30 on the 19th
    // still gives its 1800 s after midnight to the 20th, though it started before the range.
    EXPECT_EQ(log.seconds_by_day("2026-12-20", "2026-12-20").value,
              (std::map<std::string, double>{{"2026-12-20", 1800 + 600.5 + 60}}));
    // Days without a run are absent from the map, not present with zero.
    EXPECT_EQ(log.seconds_by_day("2026-12-19", "2026-12-26").value,
              (std::map<std::string, double>{{"2026-12-19", 1800}, {"2026-12-20", 2460.5}}));
    // Beside the posture tables, which keep their rows and form.
    test::SqlFile db(kDatabaseFile);
    EXPECT_EQ(db.rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{"monitoring_run", "posture_capture", "posture_percent"}));
    // A run stays one row with its full length; the split by day happens on reading.
    EXPECT_EQ(
        db.rows("SELECT started_at, seconds, account FROM monitoring_run ORDER BY id"),
        (std::vector<std::string>{"2026-12-19 23:30:00|3600.0|a@x", "2026-12-20 08:00:00|600.5|b@x",
                                  "2026-12-20 09:00:00|60.0|a@x"}));
}

TEST(BreakLog, OfferedRowsEndTakenOrSkippedAndCountPerDates) {
    test::TempWorkdir dir;
    BreakLog log = BreakLog(dir.path() / kDatabaseFile);
    EXPECT_EQ(log.between("2026-12-20", "2026-12-26").value, BreakCounts{});
    // These times sit on the edges of 20 to 26 December: the first and last are one second outside
    // it, and the third is in the last second of its final day.
    auto a = log.offered("2026-12-19 23:59:59");
    auto b = log.offered("2026-12-20 10:00:00");
    auto c = log.offered("2026-12-26 23:59:59");
    auto d = log.offered("2026-12-27 00:00:00");
    ASSERT_TRUE(a && b && c && d);
    EXPECT_NE(a.value, b.value);
    // Rows a and d are never ended, so they keep 0 seconds and not taken, yet still count as
    // offered.
    ASSERT_TRUE(log.ended(b.value, 180, true));
    ASSERT_TRUE(log.ended(c.value, 42.5, false));
    // The first number is reminders offered, the second those taken: b and c lie in the range, and
    // only b was taken.
    EXPECT_EQ(log.between("2026-12-20", "2026-12-26").value, (BreakCounts{2, 1}));
    EXPECT_EQ(log.between("2026-12-19", "2026-12-27").value, (BreakCounts{4, 1}));
    test::SqlFile db(kDatabaseFile);
    EXPECT_EQ(
        db.rows("SELECT offered_at, shown_seconds, taken FROM break_reminder ORDER BY id"),
        (std::vector<std::string>{"2026-12-19 23:59:59|0.0|0", "2026-12-20 10:00:00|180.0|1",
                                  "2026-12-26 23:59:59|42.5|0", "2026-12-27 00:00:00|0.0|0"}));
}
