/*
 * Checks the figures behind the report pages, from date arithmetic to finished text. The
 * store-backed tests put rows for chosen days in a temporary database, set a clock to a chosen
 * local date and compare what compute_report returns for today, the week and the month. The other
 * tests need no store: they call the date helpers directly, or fill in a figures struct by hand
 * and check the pie shares, the coloured summary pieces and the monitored-time line made from it.
 */
#include <gtest/gtest.h>

#include "core/reports/report_data.h"
#include "report_db.h"
#include "support/temp_dir.h"
#include "testing/settable_clock.h"

using namespace stavora;
using namespace stavora::reports;
using test::put_day;

namespace {

struct ReportData : ::testing::Test {
    // Must stay declared above store: members are built in declaration order, and store's
    // initializer reads dir.path(). Destruction runs in reverse, so the store goes before its
    // folder.
    test::TempFolder dir;
    store::PostureStore store = store::PostureStore::in(dir.path());
    SettableClock clock;
    void SetUp() override { store.create_tables(); }
};

// Drops the colours and keeps only the text in order, so a whole line can be compared at once;
// colours need their own check.
std::string joined(const std::vector<SummaryPiece>& pieces) {
    std::string s;
    for (const auto& p : pieces) s += p.text;
    return s;
}

}  // namespace

TEST(ReportDates, WeeksBeginOnSunday) {
    struct Case {
        const char* date;
        const char* sunday;
    } cases[] = {
        {"2026-12-20", "2026-12-20"},  // a Sunday is its own week's first day
        {"2026-12-26", "2026-12-20"},  // Saturday
        {"2026-07-01", "2026-06-28"},  // a week over a month end
        {"2027-01-02", "2026-12-27"},  // and over a year end
        {"2028-03-01", "2028-02-27"},  // after a leap day
    };
    for (const auto& c : cases) EXPECT_EQ(week_start(c.date), c.sunday) << c.date;
    // Crosses 29 February: one day back from 1 March 2028 is the 29th, so seven days back is the
    // 23rd. Without the leap day it would be the 22nd.
    EXPECT_EQ(add_days("2028-03-01", -7), "2028-02-23");
    EXPECT_EQ(consecutive_days("2026-12-29", 4),
              (std::vector<std::string>{"2026-12-29", "2026-12-30", "2026-12-31", "2027-01-01"}));
}

// With no row for today, today_good is reported as 1 so that the pie has a non-zero whole. That 1
// stays out of the week and month totals and out of the table, where both counts are stored as 0.
TEST_F(ReportData, AnEmptyTableGetsTodaysZeroRowAndAWholeGoodPie) {
    clock.set_local(2026, 12, 23);
    const ReportFigures f = compute_report(store, clock);
    EXPECT_EQ(f.today, "2026-12-23");
    EXPECT_EQ(f.today_good, 1);
    EXPECT_EQ(f.today_bad, 0);
    EXPECT_EQ(f.week_bad, (std::array<long long, 7>{}));
    EXPECT_EQ(f.last_week, PostureTotals{});
    EXPECT_EQ(f.this_week, PostureTotals{});
    EXPECT_EQ(f.this_month, PostureTotals{});
    EXPECT_EQ(joined(summary_pieces(f)),
              "Last week: 0/0   |   This week: 0/0   |   This Month: 0/0");

    // The inserted row holds the text "0" twice; a second reading finds it instead of adding one.
    EXPECT_EQ(test::query_text(store,
                               "SELECT typeof(good_count) || typeof(bad_count) || good_count || "
                               "bad_count FROM posture_percent WHERE captured_date='2026-12-23'"),
              "texttext00");
    compute_report(store, clock);
    EXPECT_EQ(test::query_text(store, "SELECT count(*) FROM posture_percent"), "1");
}

// Each case: the clock, the rows, and what the pages must show.
TEST_F(ReportData, TotalsFollowTheCalendar) {
    struct Row {
        const char* date;
        long long good, bad;
    };
    struct Case {
        const char* name;
        int y, m, d;
        std::vector<Row> rows;
        // Bad counts by weekday, index 0 for Sunday to 6 for Saturday. In the first case 30 June
        // 2026 is a Tuesday, so its 8 sits at index 2.
        std::array<long long, 7> week_bad;
        // Each pair is good then bad. A week runs from Sunday to Saturday even across a month end,
        // while the month follows the calendar: in the first case this week is 5+7+9 = 21 good,
        // June days included, but the month is 9+1000 = 1009, leaving June out and counting the
        // later 5 July row.
        PostureTotals last_week, this_week, this_month;
        long long today_good, today_bad;
    };
    const Case cases[] = {
        {"week over a month end (Wednesday 1 July)",
         2026,
         7,
         1,
         {{"2026-06-20", 100, 100},  // the Saturday before last week: nowhere
          {"2026-06-21", 1, 2},      // last week's Sunday
          {"2026-06-27", 3, 4},      // last week's Saturday
          {"2026-06-28", 5, 6},      // this Sunday, still June
          {"2026-06-30", 7, 8},
          {"2026-07-01", 9, 10},       // today
          {"2026-07-05", 1000, 1000},  // next week, this month
          {"2026-08-01", 50, 50},
          {"2025-07-01", 70, 70}},  // the same month of another year
         {6, 0, 8, 10, 0, 0, 0},
         {4, 6},
         {21, 24},
         {1009, 1010},
         9,
         10},
        {"started on a Sunday",
         2026,
         12,
         20,
         {{"2026-12-12", 100, 100},
          {"2026-12-13", 4, 5},
          {"2026-12-19", 6, 7},
          {"2026-12-20", 2, 3}},
         {3, 0, 0, 0, 0, 0, 0},
         {10, 12},
         {2, 3},
         {112, 115},
         2,
         3},
        {"started on a Saturday",
         2026,
         12,
         26,
         {{"2026-12-19", 3, 3}, {"2026-12-20", 1, 1}, {"2026-12-26", 2, 2}},
         {1, 0, 0, 0, 0, 0, 2},
         {3, 3},
         {3, 3},
         {6, 6},
         2,
         2},
        {"week over a year end",
         2027,
         1,
         2,
         {{"2026-12-26", 5, 6}, {"2026-12-27", 1, 2}, {"2027-01-02", 3, 4}},
         {2, 0, 0, 0, 0, 0, 4},
         {5, 6},
         {4, 6},
         {3, 4},
         3,
         4},
        {"today bad only",
         2026,
         12,
         22,
         {{"2026-12-22", 0, 5}},
         {0, 0, 5, 0, 0, 0, 0},
         {0, 0},
         {0, 5},
         {0, 5},
         0,
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own folder and tables, because the cases share dates such as
        // 2026-12-20 and leftover rows would change the sums.
        test::TempFolder fresh;
        const auto fresh_store = store::PostureStore::in(fresh.path());
        fresh_store.create_tables();
        for (const auto& r : c.rows) put_day(fresh_store, r.date, r.good, r.bad);
        // The last second of the local day, so a date that slipped into the next day would move
        // today's figures and possibly the week or month.
        clock.set_local(c.y, c.m, c.d, 23, 59, 59);
        const ReportFigures f = compute_report(fresh_store, clock);
        EXPECT_EQ(f.week_bad, c.week_bad);
        EXPECT_EQ(f.last_week, c.last_week);
        EXPECT_EQ(f.this_week, c.this_week);
        EXPECT_EQ(f.this_month, c.this_month);
        EXPECT_EQ(f.today_good, c.today_good);
        EXPECT_EQ(f.today_bad, c.today_bad);
    }
}

// The 21st, a Monday, has a row but adds nothing: index 1 stays 0 and the week's 2/1 comes from
// the 22nd alone.
TEST_F(ReportData, UncountedDaysReadAsZero) {
    clock.set_local(2026, 12, 23);
    test::put_unc_day(store, "2026-12-21");
    put_day(store, "2026-12-22", 2, 1);
    const ReportFigures f = compute_report(store, clock);
    EXPECT_EQ(f.week_bad, (std::array<long long, 7>{0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(f.this_week, (PostureTotals{2, 1}));
}

// Shares are rounded to two decimals, not cut: 2 of 3 is 66.666…, shown as 66.67%, and 1 of 3 as
// 33.33%.
TEST(ReportPie, SharesWithTwoDecimals) {
    struct Case {
        long long good, bad;
        const char* good_text;
        const char* bad_text;
    } cases[] = {
        {1, 0, "100.00%", "0.00%"},  // what an empty day becomes
        {3, 1, "75.00%", "25.00%"},
        {0, 5, "0.00%", "100.00%"},
        {1, 2, "33.33%", "66.67%"},
    };
    for (const auto& c : cases) {
        ReportFigures f;
        f.today_good = c.good;
        f.today_bad = c.bad;
        const PieShares s = pie_shares(f);
        EXPECT_EQ(format_share(s.good), c.good_text);
        EXPECT_EQ(format_share(s.bad), c.bad_text);
    }
}

TEST(ReportSummary, TwelvePiecesInTheirColours) {
    ReportFigures f;
    f.last_week = {12, 3};
    f.this_week = {4, 56};
    f.this_month = {789, 10};
    const auto pieces = summary_pieces(f);
    // ASSERT stops the test here on a wrong size, which keeps the fixed indexes 4 and 8 below
    // within range.
    ASSERT_EQ(pieces.size(), 12u);
    EXPECT_EQ(joined(pieces), "Last week: 12/3   |   This week: 4/56   |   This Month: 789/10");
    const PieceColour want[] = {PieceColour::White, PieceColour::Green, PieceColour::White,
                                PieceColour::Red};
    // Colours repeat every four pieces: white label, green good count, white slash, red bad count.
    // The separator belongs to the next group's label, which is why pieces 4 and 8 start with it.
    for (std::size_t i = 0; i < pieces.size(); ++i)
        EXPECT_EQ(pieces[i].colour, want[i % 4]) << pieces[i].text;
    EXPECT_EQ(pieces[4].text, "   |   This week: ");
    EXPECT_EQ(pieces[8].text, "   |   This Month: ");
}

// Fractions of a second are cut, so 47.6 gives 47s. From a minute up the seconds disappear: 3599
// is 59min, not 1h. Zero units are left out too, as 90000 = 86400 + 3600 reads 1d 1h.
TEST(ReportKept, MonitoredTimeInTheDashboardsForm) {
    struct Case {
        double today, week;
        const char* line;
    };
    for (const Case& k : {Case{0, 0, "Monitored today: 0s, this week: 0s"},
                          Case{47.6, 47.6, "Monitored today: 47s, this week: 47s"},
                          Case{60, 3720, "Monitored today: 1min, this week: 1h 2min"},
                          Case{3599, 90000, "Monitored today: 59min, this week: 1d 1h"}}) {
        KeptFigures kept;
        kept.seconds_today = k.today;
        kept.seconds_this_week = k.week;
        EXPECT_EQ(minutes_line(kept), k.line);
    }
}
