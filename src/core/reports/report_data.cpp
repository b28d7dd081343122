/*
 * Turns stored daily posture counts, breaks and run times into the figures and texts of a report.
 * Dates travel as year-month-day text and become sys_days for arithmetic, so month and year ends
 * need no special case. The compute functions take today from the clock and read the store; a read
 * that fails skips its figures, while a malformed date throws. The sharing and text functions then
 * work on those results alone. Weeks run from Sunday to Saturday.
 */
#include "core/reports/report_data.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "core/dashboard/format.h"
#include "core/store/break_log.h"
#include "core/store/posture_store.h"
#include "core/store/run_log.h"

namespace stavora::reports {
namespace {

using namespace std::chrono;

// Two checks are needed: sscanf only proves that three numbers are there, and ok() refuses days
// that do not exist, such as 2026-02-30.
sys_days parse_date(const std::string& date) {
    int y = 0;
    unsigned m = 0, d = 0;
    if (std::sscanf(date.c_str(), "%d-%u-%u", &y, &m, &d) != 3)
        throw std::invalid_argument("not a date: " + date);
    const year_month_day ymd{year{y}, month{m}, day{d}};
    if (!ymd.ok()) throw std::invalid_argument("not a date: " + date);
    return sys_days{ymd};
}

std::string format_date(sys_days t) {
    const year_month_day ymd{t};
    char buf[16];
    // Zero padding matters: compute_report() cuts the month out by position.
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()));
    return buf;
}

void add_row(PostureTotals& totals, const store::DayRow& row) {
    totals.good += row.good_count;
    totals.bad += row.bad_count;
}

}  // namespace

std::string add_days(const std::string& date, int n) {
    return format_date(parse_date(date) + days{n});
}

std::string week_start(const std::string& date) {
    const sys_days d = parse_date(date);
    // Wednesday 2026-12-23 has encoding 3, so the result is 2026-12-20. A Sunday gives itself.
    return format_date(d - days{weekday{d}.c_encoding()});  // c_encoding: Sunday is 0
}

// Includes the first day itself; a count of zero or less gives an empty list.
std::vector<std::string> consecutive_days(const std::string& first, int count) {
    std::vector<std::string> out;
    const sys_days d = parse_date(first);
    for (int i = 0; i < count; ++i) out.push_back(format_date(d + days{i}));
    return out;
}

ReportFigures compute_report(const store::PostureStore& store, const Clock& clock) {
    ReportFigures f;
    f.today = clock.local_date();

    if (auto today = store.look_up_or_open_day(f.today)) {
        f.today_good = today.value.good_count;
        f.today_bad = today.value.bad_count;
    }
    // An empty day keeps good 1 against a division by zero; the pages show it as empty.
    f.today_empty = f.today_good + f.today_bad == 0;
    // Together with no bad frames this makes pie_shares() return 100 and 0. Code that shows the
    // count has to look at today_empty first, as this 1 was never recorded.
    if (f.today_empty) f.today_good = 1;

    // This week's seven days, then last week's, over one connection.
    const std::string sunday = week_start(f.today);
    std::vector<std::string> dates = consecutive_days(sunday, 7);
    // Last week goes behind this week, so positions 0 to 6 are this week from Sunday and 7 to 13
    // are last week.
    for (auto& d : consecutive_days(add_days(sunday, -7), 7)) dates.push_back(d);
    // The size check protects the fixed positions used below; a result of another length is
    // ignored as a whole.
    if (auto rows = store.read_days(dates); rows && rows.value.size() == dates.size()) {
        for (int i = 0; i < 7; ++i) {
            // A day without a row is skipped and adds nothing to the totals.
            if (const auto& row = rows.value[i]) {
                f.week_bad[i] = row->bad_count;
                add_row(f.this_week, *row);
            }
        }
        for (int i = 7; i < 14; ++i)
            if (const auto& row = rows.value[i]) add_row(f.last_week, *row);
    }

    // The first eight characters of 2026-12-20 are "2026-12-", the part that all days of that
    // month share.
    if (auto month = store.read_month(f.today.substr(0, 8)))
        for (const auto& row : month.value) add_row(f.this_month, row);
    return f;
}

KeptFigures compute_kept(const store::PostureStore& store, const Clock& clock) {
    KeptFigures k;
    const auto& database = store.database();
    const std::string today = clock.local_date();
    const std::string sunday = week_start(today);
    // Six days after Sunday, so the range covers the whole week and not just the days up to today.
    const std::string saturday = add_days(sunday, 6);
    if (auto breaks = store::BreakLog(database).between(sunday, saturday)) {
        k.breaks_offered = breaks.value.offered;
        k.breaks_taken = breaks.value.taken;
    }
    if (auto runs = store::RunLog(database).seconds_by_day(sunday, saturday)) {
        double week = 0;
        for (const auto& [date, seconds] : runs.value) week += seconds;
        const auto it = runs.value.find(today);
        // The map may have no entry for today, which then counts as 0 seconds.
        k.seconds_today = it == runs.value.end() ? 0 : it->second;
        k.seconds_this_week = week;
    }
    return k;
}

std::string breaks_line(const KeptFigures& k) {
    return "Breaks this week: " + std::to_string(k.breaks_offered) + " offered, " +
           std::to_string(k.breaks_taken) + " taken";
}

std::string minutes_line(const KeptFigures& k) {
    // Whole minutes would read 0 after a run of 47 s: the tile's form of a time instead.
    return "Monitored today: " + format_elapsed_time(Json(k.seconds_today)) +
           ", this week: " + format_elapsed_time(Json(k.seconds_this_week));
}

std::vector<HistoryDay> compute_history(const store::PostureStore& store, const Clock& clock,
                                        int count) {
    std::vector<HistoryDay> out;
    const std::vector<std::string> dates =
        consecutive_days(add_days(clock.local_date(), 1 - count), count);
    auto rows = store.read_days(dates);
    for (std::size_t i = 0; i < dates.size(); ++i) {
        HistoryDay d{dates[i], std::nullopt};
        // Tested for each day, so a failed read or a missing row still gives an entry with its
        // date but no share. The list always has one entry per date.
        if (rows && i < rows.value.size() && rows.value[i]) {
            const auto& row = *rows.value[i];
            const long long total = row.good_count + row.bad_count;
            // A day with 3 good and 1 bad gets 75. A row with no counts stays without a share,
            // which keeps it apart from a day at 0 percent.
            if (total > 0) d.good_share = 100.0 * double(row.good_count) / double(total);
        }
        out.push_back(std::move(d));
    }
    return out;
}

PieShares pie_shares(const ReportFigures& f) {
    const double total = double(f.today_good + f.today_bad);
    // Avoids a division by zero for figures that did not come through compute_report().
    if (total <= 0) return {100.0, 0.0};
    return {100.0 * double(f.today_good) / total, 100.0 * double(f.today_bad) / total};
}

std::string format_share(double percent) {
    char buf[32];
    // Rounds to two decimals, and the doubled sign prints one percent sign: 66.6667 gives
    // "66.67%".
    std::snprintf(buf, sizeof buf, "%0.2f%%", percent);
    return buf;
}

std::vector<SummaryPiece> summary_pieces(const ReportFigures& f) {
    using C = PieceColour;
    // The separators are part of the labels, so the pieces joined in order read as one line, such
    // as "Last week: 12/3   |   This week: 8/1" and so on. The pointers refer to the caller's
    // figures and are used only within this call.
    const std::pair<const char*, const PostureTotals*> periods[] = {
        {"Last week: ", &f.last_week},
        {"   |   This week: ", &f.this_week},
        {"   |   This Month: ", &f.this_month},
    };
    std::vector<SummaryPiece> pieces;
    for (const auto& [label, totals] : periods) {
        pieces.push_back({label, C::White});
        pieces.push_back({std::to_string(totals->good), C::Green});
        pieces.push_back({"/", C::White});
        pieces.push_back({std::to_string(totals->bad), C::Red});
    }
    return pieces;
}

}  // namespace stavora::reports
