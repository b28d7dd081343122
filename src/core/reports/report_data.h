#pragma once
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/clock.h"

namespace stavora::store {
class PostureStore;
}

namespace stavora::reports {

// Good and bad frames added over some days.
struct PostureTotals {
    long long good = 0;
    long long bad = 0;
    bool operator==(const PostureTotals&) const = default;
};

// Everything the report pages show, read from posture_percent once at construction.
struct ReportFigures {
    std::string today;         // "%Y-%m-%d"
    long long today_good = 0;  // as the pie uses them: an empty day counts good 1
    long long today_bad = 0;
    bool today_empty = true;              // nothing counted today yet: the pie has nothing to show
    std::array<long long, 7> week_bad{};  // Sunday to Saturday of the current week
    PostureTotals last_week;
    PostureTotals this_week;
    PostureTotals this_month;
};

// The four reads in order: today (its row opened when missing), this week's seven days,
// last week's seven days, this month's rows. A failed read leaves its figures at zero; the
// store has already said why on stderr.
ReportFigures compute_report(const store::PostureStore& store, const Clock& clock);

// What the report shows beside the posture counts, from the tables kept beside them.
struct KeptFigures {
    long long breaks_offered = 0;  // this week, Sunday to Saturday
    long long breaks_taken = 0;
    double seconds_today = 0;  // monitored, every account
    double seconds_this_week = 0;
};
KeptFigures compute_kept(const store::PostureStore& store, const Clock& clock);
// "Breaks this week: N offered, M taken"
std::string breaks_line(const KeptFigures& kept);
// "Monitored today: T, this week: W", each as the dashboard's tile shows a time ("47s",
// "1min", "1h 2min").
std::string minutes_line(const KeptFigures& kept);

// One day of the history: its date and its good share in percent, none when the day has no
// row or no counted frame (a gap).
struct HistoryDay {
    std::string date;
    std::optional<double> good_share;
};
inline constexpr int kHistoryDays = 30;
// The last `days` days up to today, oldest first, from the store.
std::vector<HistoryDay> compute_history(const store::PostureStore& store, const Clock& clock,
                                        int days = kHistoryDays);

// The Sunday that begins the week of a "%Y-%m-%d" date (the date itself on a Sunday).
std::string week_start(const std::string& date);
// `count` consecutive dates from `first` on.
std::vector<std::string> consecutive_days(const std::string& first, int count);
// The date `days` calendar days after (negative: before) the given one.
std::string add_days(const std::string& date, int days);

// The pie's two shares in percent, good first.
struct PieShares {
    double good = 0;
    double bad = 0;
};
PieShares pie_shares(const ReportFigures& figures);
// A share with two decimals and a percent sign ("75.00%").
std::string format_share(double percent);

// The twelve pieces of the summary line, in order.
enum class PieceColour { White, Green, Red };
struct SummaryPiece {
    std::string text;
    PieceColour colour;
};
std::vector<SummaryPiece> summary_pieces(const ReportFigures& figures);

}  // namespace stavora::reports
