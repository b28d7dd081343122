/*
 * Tests the two report pages by building the real application window over an app.db filled through
 * the store, then reading charts, canvas texts and dialogs back from the widgets. A test writes
 * the rows it needs, and sets the clock if it wants another day, before it calls start(); only
 * then does it ask for a page, because the pages work out their figures from what the store holds
 * at that time. The expected pie, weekday bars, totals and history all follow from those few rows
 * relative to the fixture's date. Several tests repeat the same checks on both pages, which have
 * to agree.
 */
#include <gtest/gtest.h>

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFontMetricsF>
#include <QLineSeries>
#include <QPieSeries>
#include <QPieSlice>
#include <QScatterSeries>
#include <QTest>
#include <QValueAxis>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "core/store/break_log.h"
#include "core/store/run_log.h"
#include "gui/reports/CorporateReportPage.h"
#include "gui/reports/IndividualReportPage.h"
#include "gui/ui/widgets.h"
#include "gui/window/application_window.h"
#include "report_db.h"
#include "support/app_fixture.h"
#include "support/capture_stdout.h"

using namespace stavora;

namespace {

// Binary mode keeps the bytes as they are, with no line-end translation. The export test calls
// this before and after the refused exports and compares the results. A file that cannot be opened
// gives an empty string.
std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The window with every registered page, over the rows a test puts into app.db first.
struct ReportWindow {
    // Declared before w and so destroyed after it: the window is built on f.services, which have
    // to outlive it.
    test::AppFixture f;
    std::unique_ptr<ApplicationWindow> w;

    // Pass false to run without the picture. The target path is relative, so the copy lands in the
    // current folder, and copy_file without options throws if a file of that name is already
    // there.
    explicit ReportWindow(bool with_picture = true) {
        if (with_picture) {
            std::filesystem::create_directories("captured_frames");
            std::filesystem::copy_file(test::program_dir() / "captured_frames" / "default.png",
                                       "captured_frames/default.png");
        }
    }
    // Kept apart from the constructor so that a test can write rows and set the clock in between.
    // Until this runs w is null, and ind() and cor() dereference it.
    void start() { w = std::make_unique<ApplicationWindow>(f.services); }
    // A button acts once the release that clicks it has been delivered.
    static void click(QWidget* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
    }
    IndividualReportPage& ind() {
        return *w->page_as<IndividualReportPage>(PageKind::IndividualReportPage);
    }
    CorporateReportPage& cor() {
        return *w->page_as<CorporateReportPage>(PageKind::CorporateReportPage);
    }

    // Saves the page as shown in the window when STAVORA_GRAB_DIR names a folder.
    void grab(PageKind kind, const char* name) {
        const char* dir = std::getenv("STAVORA_GRAB_DIR");
        if (!dir) return;
        w->show();
        // Showing a page also makes it read its figures again. A grab placed between a change to
        // the store and a check for the old figures would therefore alter the result of the test.
        w->show_frame(kind);
        QApplication::processEvents();
        w->grab().save(QString("%1/%2.png").arg(dir, name));
    }
};

// The casts here and in bars_of are unchecked: the pie, or the bar series, has to be the first
// series of its chart. Tests look the series up again after showing a page instead of keeping the
// pointer.
QPieSeries* pie_of(ReportPage& p) {
    return static_cast<QPieSeries*>(p.pie_view()->chart()->series().at(0));
}
// The set holds the bad counts with one value per weekday, Sunday at index 0, so at(3) is
// Wednesday.
QBarSet* bars_of(ReportPage& p) {
    return static_cast<QBarSeries*>(p.bar_view()->chart()->series().at(0))->barSets().at(0);
}

}  // namespace

// The three rows tell the periods apart: 24 June lies in last week, 29 June in this week but last
// month, and 1 July is today, in this week and this month. A figure that took in the wrong period
// would change a number below.
TEST(ReportPages, BothShowTheSameFiguresOfOneStart) {
    ReportWindow r;
    r.f.clock.set_local(2026, 7, 1, 9, 30);  // a Wednesday; the week began in June
    test::put_day(r.f.store, "2026-06-24", 11, 1);
    test::put_day(r.f.store, "2026-06-29", 20, 7);
    test::put_day(r.f.store, "2026-07-01", 3, 1);
    r.start();
    r.grab(PageKind::IndividualReportPage, "IndividualReportPage");
    r.grab(PageKind::CorporateReportPage, "CorporateReportPage");

    for (ReportPage* page :
         {static_cast<ReportPage*>(&r.ind()), static_cast<ReportPage*>(&r.cor())}) {
        SCOPED_TRACE(page->metaObject()->className());
        // The pie covers today alone: 3 good of 4 frames make 75.00%, 1 bad of 4 makes 25.00%.
        EXPECT_EQ(page->pie_texts(), (QStringList{"Good", "Bad", "75.00%", "25.00%"}));
        QPieSeries* pie = pie_of(*page);
        ASSERT_EQ(pie->count(), 2);
        EXPECT_EQ(pie->slices()[0]->label(), "Good");
        // The slices carry percentages, not frame counts, so these are 75 and 25 rather than 3 and
        // 1.
        EXPECT_DOUBLE_EQ(pie->slices()[0]->value(), 75.0);
        EXPECT_DOUBLE_EQ(pie->slices()[1]->value(), 25.0);
        EXPECT_EQ(pie->pieStartAngle(), 90);  // three o'clock, counter-clockwise
        EXPECT_EQ(pie->pieEndAngle(), -270);

        QBarSet* set = bars_of(*page);
        EXPECT_EQ(set->label(), "Bad Posture");
        std::vector<double> heights;
        for (int i = 0; i < set->count(); ++i) heights.push_back(set->at(i));
        // Monday 29 June gives the 7 and Wednesday 1 July the 1. 24 June was a Wednesday too, but
        // in last week; if its bad frame were added, the Wednesday bar would be 2.
        EXPECT_EQ(heights, (std::vector<double>{0, 7, 0, 1, 0, 0, 0}));
        auto* days =
            static_cast<QBarCategoryAxis*>(page->bar_view()->chart()->axes(Qt::Horizontal).at(0));
        EXPECT_EQ(days->categories(),
                  (QStringList{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}));
        EXPECT_EQ(days->titleText(), "Branch");

        QStringList summary;
        for (ui::ItemId id : page->summary_items()) summary << page->canvas()->text(id);
        // This week adds 29 June and 1 July: 20 + 3 = 23 good and 7 + 1 = 8 bad. This month has
        // only 1 July, although the week reaches back into June.
        EXPECT_EQ(summary.join(""), "Last week: 11/1   |   This week: 23/8   |   This Month: 3/1");

        EXPECT_EQ(page->pie_view()->geometry(), QRect(750, 115, 300, 300));
        EXPECT_EQ(page->picture_area()->geometry(), QRect(410, 142, 320, 250));
        EXPECT_EQ(page->bar_view()->geometry(), QRect(387, 480, 670, 230));
        EXPECT_NE(page->canvas()->find_text("Posture Detection Analystics & Report "), 0);
    }

    // Counts gathered after start-up show the next time a page is shown.
    r.f.store.daily_counter_step(store::kBadPosture, r.f.clock);
    // The step above raised today's bad count from 1 to 2 in the store, but the page keeps the
    // figures it has until it is shown.
    EXPECT_EQ(r.ind().pie_texts()[3], "25.00%");
    r.w->show();
    r.w->show_frame(PageKind::IndividualReportPage);
    // Now 2 bad of 5 frames: 40.00%.
    EXPECT_EQ(r.ind().pie_texts()[3], "40.00%");
    EXPECT_EQ(r.cor().pie_texts()[3], "25.00%");  // not shown yet
    r.w->show_frame(PageKind::CorporateReportPage);
    EXPECT_EQ(r.cor().pie_texts()[3], "40.00%");
    // The bars and the summary are refreshed together with the pie. The one new bad frame lifts
    // Wednesday from 1 to 2, the week from 8 to 9 and the month from 1 to 2, while last week stays
    // as it was.
    EXPECT_EQ(bars_of(r.cor())->at(3), 2);
    QStringList summary;
    for (ui::ItemId id : r.cor().summary_items()) summary << r.cor().canvas()->text(id);
    EXPECT_EQ(summary.join(""), "Last week: 11/1   |   This week: 23/9   |   This Month: 3/2");
}

TEST(ReportPages, GoodIsGreenAndBadOrangeOnBothFamiliesPiesAndCharts) {
    ReportWindow r;
    // The fixture's own date is 2026-12-20, so this row is today's. Without counted frames the pie
    // would have a single slice, and slices()[1] below would not exist.
    test::put_day(r.f.store, "2026-12-20", 2, 1);
    r.start();
    auto colours = [](ReportPage& p) {
        QPieSeries* pie = pie_of(p);
        return std::pair{pie->slices()[0]->brush().color().name(),
                         pie->slices()[1]->brush().color().name()};
    };
    for (ReportPage* page :
         {static_cast<ReportPage*>(&r.ind()), static_cast<ReportPage*>(&r.cor())})
        EXPECT_EQ(colours(*page), (std::pair<QString, QString>{"#008000", "#ff7f0e"}));
    EXPECT_EQ(pie_of(r.ind())->slices()[0]->label(), "Good");
    EXPECT_EQ(bars_of(r.ind())->color().name(), "#ff7f0e");
    EXPECT_EQ(bars_of(r.cor())->color().name(), "#ff7f0e");
}

TEST(ReportPages, AnEmptyTableGetsOneRowForTodayAcrossBothPages) {
    ReportWindow r;
    r.start();
    // Both pages work on the same table, so this also shows that the second one does not add
    // another row for the same day.
    EXPECT_EQ(test::query_text(r.f.store, "SELECT count(*) FROM posture_percent"), "1");
    // typeof() is part of the query because 0 and "0" would look the same once joined into text;
    // the expected word "text" pins down how the count is stored.
    EXPECT_EQ(
        test::query_text(r.f.store,
                         "SELECT good_count || '/' || bad_count || ' ' || typeof(good_count) || "
                         "' ' || captured_date FROM posture_percent"),
        "0/0 text 2026-12-20");
    // No counts today: an empty pie that says so, not a whole good one.
    EXPECT_EQ(r.ind().pie_texts(), (QStringList{"No data yet today"}));
    EXPECT_EQ(r.cor().pie_texts(), r.ind().pie_texts());
    // The pie still holds one slice to draw, but it must not carry the label of a good share: with
    // no frames counted there is no percentage to give.
    ASSERT_EQ(pie_of(r.ind())->count(), 1);
    EXPECT_NE(pie_of(r.ind())->slices()[0]->label(), "Good");
    QStringList summary;
    for (ui::ItemId id : r.cor().summary_items()) summary << r.cor().canvas()->text(id);
    EXPECT_EQ(summary.join(""), "Last week: 0/0   |   This week: 0/0   |   This Month: 0/0");
}

// The summary is twelve canvas items, four for each of three periods: the label, the good count,
// the slash and the bad count. That is why the colours repeat with i % 4.
TEST(ReportPages, SummaryPiecesFollowEachOtherByTheirMeasuredWidth) {
    ReportWindow r;
    test::put_day(r.f.store, "2026-12-20", 123, 45);
    r.start();
    ui::Canvas& c = *r.ind().canvas();
    const auto& items = r.ind().summary_items();
    ASSERT_EQ(items.size(), 12u);
    const char* colours[] = {"#ffffff", "#008000", "#ffffff", "#ff0000"};
    double x = 440;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QFont font = c.font(items[i]);
        EXPECT_EQ(font.family(), "Arial");
        EXPECT_EQ(font.pointSizeF(), 14);
        EXPECT_DOUBLE_EQ(c.position(items[i]).x(), x) << i;
        EXPECT_EQ(c.position(items[i]).y(), 440);
        EXPECT_EQ(c.text_color(items[i]).name(), colours[i % 4]) << i;
        // The next piece starts 8 after the measured end of this one. Measuring with the item's
        // own font keeps the check valid whatever width the machine's Arial, or its substitute,
        // has.
        x += QFontMetricsF(font).horizontalAdvance(c.text(items[i])) + 8;
    }
    const ui::ItemId heading = c.find_text("Summary Of Good And Bad Posture Captured:");
    EXPECT_EQ(c.position(heading), QPointF(530, 415));
    EXPECT_EQ(c.font(heading).pixelSize(), 16);
}

// With 1 good and 3 bad frames the good slice takes 90 of 360 degrees, so its middle lies at 45
// degrees. The bad slice takes the other 270 degrees, and its middle is directly opposite at 225.
TEST(ReportPages, PieTextsSitOutsideAndInsideTheirSlices) {
    ReportWindow r;
    test::put_day(r.f.store, "2026-12-20", 1,
                  3);  // good 25 %: its slice spans twelve to three o'clock
    r.start();
    r.w->show();
    r.w->show_frame(PageKind::IndividualReportPage);
    QApplication::processEvents();
    QChart* chart = r.ind().pie_view()->chart();
    const QPointF centre = chart->plotArea().center();
    // The pie's radius is 0.66 of half the plot area's shorter side. The window is shown and
    // events are processed first, because the plot area depends on the chart's layout.
    const double radius =
        std::min(chart->plotArea().width(), chart->plotArea().height()) / 2 * 0.66;
    QList<QGraphicsSimpleTextItem*> texts;
    for (auto* item : chart->childItems())
        if (auto* t = dynamic_cast<QGraphicsSimpleTextItem*>(item);
            t && r.ind().pie_texts().contains(t->text()))
            texts << t;
    // The four texts are taken in child order, which has to match pie_texts(): both labels first,
    // then both shares. The indexes below rely on it.
    ASSERT_EQ(texts.size(), 4);
    auto centre_of = [](QGraphicsSimpleTextItem* t) {
        return t->mapToParent(t->boundingRect().center());
    };
    // Used for the shares, whose own centre has to sit at a given distance from the pie's centre.
    // The labels are checked by the edge facing the pie instead, as their width must grow away
    // from it.
    auto distance = [&](QPointF p) { return std::hypot(p.x() - centre.x(), p.y() - centre.y()); };
    // "Good" at 45 degrees up-right, leaning right; "Bad" at 225 degrees, leaning left.
    EXPECT_GE(texts[0]->pos().x(), centre.x() + radius * 1.1 * std::cos(M_PI / 4) - 0.5);
    // Scene y grows downwards, so a smaller y means above the centre.
    EXPECT_LT(centre_of(texts[0]).y(), centre.y());
    EXPECT_LE(texts[1]->mapToParent(texts[1]->boundingRect().topRight()).x(),
              centre.x() - radius * 1.1 * std::cos(M_PI / 4) + 0.5);
    EXPECT_GT(centre_of(texts[1]).y(), centre.y());
    // Shares centred at 0.6 radius.
    EXPECT_NEAR(distance(centre_of(texts[2])), radius * 0.6, 1.0);
    EXPECT_NEAR(distance(centre_of(texts[3])), radius * 0.6, 1.0);
    EXPECT_EQ(texts[2]->text(), "25.00%");
}

// There is one picture in the list, so a click has to come round to position 0 and show the same
// image again. Each page keeps a position of its own, and both are clicked.
TEST(ReportPages, PictureAreaShowsTheSuppliedPictureOnEveryClick) {
    ReportWindow r;
    r.start();
    IndividualReportPage& page = r.ind();
    ASSERT_EQ(page.image_list().size(), 1);
    EXPECT_EQ(page.picture_area()->pixmap().size(), QSize(320, 250));
    // A copy taken before the clicks, compared pixel by pixel at the end.
    const QImage first = page.picture_area()->pixmap().toImage();
    QTest::mouseClick(page.picture_area(), Qt::LeftButton);
    QTest::mouseClick(r.cor().picture_area(), Qt::LeftButton);
    EXPECT_EQ(page.picture_position(), 0);
    EXPECT_EQ(r.cor().picture_position(), 0);
    EXPECT_EQ(page.picture_area()->pixmap().toImage(), first);
}

TEST(ReportPages, AMissingPictureLeavesTheAreaEmpty) {
    ReportWindow r(false);
    r.start();
    std::ostringstream err;
    // The message goes to std::cerr, so its buffer is swapped for err's while the page is fetched.
    // The old buffer has to be put back before err goes out of scope, or std::cerr would keep a
    // dangling pointer.
    auto* old = std::cerr.rdbuf(err.rdbuf());
    r.ind();  // told as the page is built
    std::cerr.rdbuf(old);
    EXPECT_TRUE(r.ind().image_list().isEmpty());
    EXPECT_TRUE(r.ind().picture_area()->pixmap().isNull());
    r.ind().on_label_click();  // nothing to show, nothing to break
    EXPECT_NE(err.str().find("captured_frames/default.png"), std::string::npos);
}

TEST(ReportPages, CorporateBarKeepsItsOwnLogoAndAnIdleReportItem) {
    ReportWindow r;
    r.start();
    CorporateReportPage& page = r.cor();
    ui::Canvas& c = *page.canvas();
    // The logo is found by position, as the topmost item at that point, so an item drawn over it
    // would fail the comparison of images.
    const ui::ItemId top = c.topmost_at(145.87, 71.20);
    EXPECT_EQ(c.image(top).toImage(), page.load_asset("logo.png").toImage());

    r.w->show_frame(PageKind::CorporateReportPage);
    // Captures from here on, so the same object shows silence for the corporate item first and
    // then the line printed by the individual page's item.
    test::CaptureStdout out;
    c.press(100, 372);  // "Report Page"
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(r.w->current_page(), PageKind::CorporateReportPage);

    // The individual page's own item shows it again, with its line.
    r.ind().canvas()->press(100, 383);
    EXPECT_TRUE(out.contains("redirecting to report"));
    EXPECT_EQ(r.w->current_page(), PageKind::IndividualReportPage);
}

// Summary pieces are laid out as in the width test above, but the font may drop below 14 points so
// that the last piece ends inside the panel. The first case fits and must stay at 14.
TEST(ReportPages, LongTotalsShrinkTheSummaryToItsPanelInOrderAndColour) {
    struct Case {
        long long good, bad;
        bool shrinks;
    };
    for (const Case& k : {Case{123, 45, false}, Case{33763, 2104, true}, Case{345678, 123456, true},
                          Case{9999999, 9999999, true}}) {
        SCOPED_TRACE(k.good);
        ReportWindow r;
        test::put_day(r.f.store, "2026-12-20", k.good, k.bad);
        r.start();
        ReportPage& page = r.ind();
        ui::Canvas& c = *page.canvas();
        const auto& items = page.summary_items();
        ASSERT_EQ(items.size(), 12u);
        const char* colours[] = {"#ffffff", "#008000", "#ffffff", "#ff0000"};
        double x = 440;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const QFont font = c.font(items[i]);
            EXPECT_EQ(font.pointSizeF(), page.summary_point_size());
            EXPECT_DOUBLE_EQ(c.position(items[i]).x(), x) << i;
            EXPECT_EQ(c.text_color(items[i]).name(), colours[i % 4]) << i;
            x += QFontMetricsF(font).horizontalAdvance(c.text(items[i])) + 8;
        }
        // The row is dated today, so this week and this month both carry the long numbers while
        // last week shows 0/0. The last item is this month's bad count.
        EXPECT_EQ(c.text(items[11]), QString::number(k.bad));
        const double end = c.position(items[11]).x() +
                           QFontMetricsF(c.font(items[11])).horizontalAdvance(c.text(items[11]));
        EXPECT_LE(end, ReportPage::kSummaryRight);
        EXPECT_EQ(page.summary_point_size() < 14, k.shrinks);
        // Just enough: a quarter point more would run past the panel.
        if (k.shrinks) {
            QFont bigger = c.font(items[0]);
            bigger.setPointSizeF(page.summary_point_size() + 0.25);
            // Adds up all twelve advances with the gap of 8 after each. The last gap is taken off
            // again below, since no piece follows it.
            double w = 0;
            for (ui::ItemId id : items)
                w += QFontMetricsF(bigger).horizontalAdvance(c.text(id)) + 8;
            EXPECT_GT(440 + w - 8 + 5, ReportPage::kSummaryRight);
        }
        // Every number has its own ground beneath it.
        EXPECT_EQ(c.find_tag("summary_chip").size(), 6u);
    }
}

// The top is the bad count rounded up to a multiple of the step: 7 with step 2 gives 8, and 1234
// with step 500 gives 1500. A count of 0 still gets a top of 1, so the axis has a range to draw.
TEST(ReportPages, CountAxisTicksAreWholeNumbers) {
    struct Case {
        long long bad;
        double top, step;
    };
    for (const Case& k : {Case{0, 1, 1}, Case{3, 3, 1}, Case{7, 8, 2}, Case{1500, 1500, 500},
                          Case{1234, 1500, 500}}) {
        SCOPED_TRACE(k.bad);
        ReportWindow r;
        test::put_day(r.f.store, "2026-12-20", 1, k.bad);
        r.start();
        auto* counts =
            static_cast<QValueAxis*>(r.ind().bar_view()->chart()->axes(Qt::Vertical).at(0));
        EXPECT_EQ(counts->labelFormat(), "%d");
        // Dynamic ticks are placed from the anchor at each interval. With anchor 0 and a whole
        // step, the "%d" labels match the values they stand at.
        EXPECT_EQ(counts->tickType(), QValueAxis::TicksDynamic);
        EXPECT_EQ(counts->tickAnchor(), 0);
        EXPECT_EQ(counts->min(), 0);
        EXPECT_EQ(counts->max(), k.top);
        EXPECT_EQ(counts->tickInterval(), k.step);
    }
}

TEST(ReportPages, LastThirtyDaysExportAndKeptFigures) {
    ReportWindow r;                                // Sunday 2026-12-20, 12:00
    test::put_day(r.f.store, "2026-11-20", 9, 9);  // a day before the thirty
    test::put_day(r.f.store, "2026-11-21", 1, 1);  // the first of them
    test::put_day(r.f.store, "2026-12-01", 3, 1);
    test::put_day(r.f.store, "2026-12-02", 1, 3);
    test::put_day(r.f.store, "2026-12-10", 2, 0);
    test::put_unc_day(r.f.store, "2026-12-19");  // a row without counted frames is a gap too
    test::put_day(r.f.store, "2026-12-20", 0, 5);
    const auto db = r.f.workdir.path() / store::kDatabaseFile;
    const store::BreakLog breaks(db);
    // This break was offered on a Saturday. The week starts on Sunday, so it does not count in
    // "this week" below, which has two offered and one taken.
    breaks.ended(breaks.offered("2026-12-19 15:00:00").value, 180, true);  // last week
    breaks.ended(breaks.offered("2026-12-20 09:00:00").value, 180, true);
    breaks.ended(breaks.offered("2026-12-20 10:00:00").value, 12, false);
    const store::RunLog runs(db);
    // The run lasts 1200 seconds from 23:50, so midnight splits it: 600 seconds fall on the 19th
    // and 600 on the 20th.
    runs.record("ada@example.org", "2026-12-19 23:50:00", 1200);  // ten minutes in each week
    runs.record("bob@example.org", "2026-12-20 09:00:00", 1530);
    r.start();
    r.w->show();

    for (ReportPage* page :
         {static_cast<ReportPage*>(&r.ind()), static_cast<ReportPage*>(&r.cor())}) {
        SCOPED_TRACE(page->metaObject()->className());
        r.w->show_frame(page == &r.ind() ? PageKind::IndividualReportPage
                                         : PageKind::CorporateReportPage);
        EXPECT_EQ(page->breaks_text(), "Breaks this week: 2 offered, 1 taken");
        // Runs of both accounts are added: 600 + 1530 = 2130 seconds, or 35.5 minutes, shown as
        // 35. Today is Sunday, the first day of the week, so both figures are equal.
        EXPECT_EQ(page->minutes_text(), "Monitored today: 35min, this week: 35min");

        EXPECT_FALSE(page->showing_history());
        EXPECT_TRUE(page->bar_view()->isVisible());
        r.click(page->history_button());
        EXPECT_TRUE(page->showing_history());
        EXPECT_FALSE(page->bar_view()->isVisible());
        ASSERT_TRUE(page->history_view()->isVisible());
        EXPECT_EQ(page->history_view()->geometry(), QRect(387, 480, 670, 230));

        const auto& days = page->history();
        // The history has an entry for each of the thirty days, with or without a row. Today is
        // the last one, which makes 21 November the first and leaves 20 November out.
        ASSERT_EQ(days.size(), 30u);
        EXPECT_EQ(days.front().date, "2026-11-21");
        EXPECT_EQ(days.back().date, "2026-12-20");
        std::map<std::string, double> shares;
        for (const auto& d : days)
            if (d.good_share) shares[d.date] = *d.good_share;
        // Days without a share are missing from this map. 20 December is in it with 0, because
        // five bad frames are a real share of 0 percent, whereas 19 December has a row but no
        // frames and so no share.
        EXPECT_EQ(shares, (std::map<std::string, double>{{"2026-11-21", 50},
                                                         {"2026-12-01", 75},
                                                         {"2026-12-02", 25},
                                                         {"2026-12-10", 100},
                                                         {"2026-12-20", 0}}));
        // Drawn: a dot for each of those days, lines only between days that follow each other.
        int dots = 0, joined = 0;
        // A line series with a single point joins nothing, so only those with more than one are
        // counted.
        for (QAbstractSeries* s : page->history_view()->chart()->series()) {
            if (auto* scatter = qobject_cast<QScatterSeries*>(s)) {
                dots += scatter->count();
                EXPECT_EQ(scatter->color().name(), "#008000");  // the good share is green
            } else if (auto* line = qobject_cast<QLineSeries*>(s); line && line->count() > 1) {
                ++joined;
                EXPECT_EQ(line->pen().color().name(), "#008000");
            }
        }
        EXPECT_EQ(dots, 5);
        EXPECT_EQ(joined, 1);  // 1 and 2 December

        r.click(page->week_button());
        EXPECT_FALSE(page->showing_history());
        EXPECT_TRUE(page->bar_view()->isVisible());
        EXPECT_FALSE(page->history_view()->isVisible());
    }
    r.grab(PageKind::IndividualReportPage, "IndividualReportPage-kept");
    r.click(r.ind().history_button());
    r.grab(PageKind::IndividualReportPage, "IndividualReportPage-30-days");

    // Export: the save dialog offers today's name; the file holds every stored day.
    const auto file = r.f.workdir.path() / "mine.csv";
    r.f.dialogs.choose_file_next(file.string());
    r.click(r.ind().export_button());
    // Two boxes are recorded in order: the save dialog with its proposed name, then the message
    // about the result.
    auto boxes = r.f.dialogs.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].kind, "save_file");
    EXPECT_EQ(boxes[0].text, "stavora-2026-12-20.csv");
    EXPECT_EQ(boxes[1].kind, "info");
    EXPECT_EQ(boxes[1].text, "Exported 7 days to " + file.string() + ".");
    std::ifstream in(file, std::ios::binary);
    std::stringstream csv;
    csv << in.rdbuf();
    // Unlike the history, the export goes back beyond thirty days, so 20 November is in it. The
    // uncounted 19 December keeps its row with an empty share, while 20 December has 0.0000.
    EXPECT_EQ(csv.str(),
              "date,good_frames,bad_frames,good_share\r\n2026-11-20,9,9,0.5000\r\n"
              "2026-11-21,1,1,0.5000\r\n2026-12-01,3,1,0.7500\r\n2026-12-02,1,3,0.2500\r\n"
              "2026-12-10,2,0,1.0000\r\n2026-12-19,0,0,\r\n2026-12-20,0,5,0.0000\r\n");

    // Cancelled: nothing written, nothing said. Unwritable: an error box.
    r.f.dialogs.clear();
    // No file was chosen for this dialog, which stands for cancelling. The count of one is the
    // save dialog itself.
    r.click(r.cor().export_button());
    ASSERT_EQ(r.f.dialogs.count(), 1u);
    r.f.dialogs.choose_file_next((r.f.workdir.path() / "no" / "x.csv").string());
    r.click(r.cor().export_button());
    EXPECT_EQ(r.f.dialogs.last().kind, "error");
    EXPECT_EQ(r.f.dialogs.last().title, "Export failed");
    // The page's export refuses what the command refuses, and its box says why.
    std::filesystem::create_directory(r.f.workdir.path() / "folder.csv");
    // Taken just before the refused exports, one of which names the database as its target; the
    // bytes have to be the same afterwards.
    const std::string db_bytes = read_all(r.f.workdir.path() / "app.db");
    for (const auto& [target, why] :
         {std::pair{std::string("folder.csv"), std::string("is a folder")},
          std::pair{std::string("app.db"), std::string("the database itself")}}) {
        r.f.dialogs.choose_file_next((r.f.workdir.path() / target).string());
        r.click(r.ind().export_button());
        EXPECT_EQ(r.f.dialogs.last().title, "Export failed");
        EXPECT_NE(r.f.dialogs.last().text.find(why), std::string::npos) << r.f.dialogs.last().text;
    }
    EXPECT_EQ(read_all(r.f.workdir.path() / "app.db"), db_bytes);

    // Kept figures are read again whenever the page is shown.
    breaks.ended(breaks.offered("2026-12-20 11:00:00").value, 180, true);
    // Another page is shown in between, so that the individual page is really shown anew. The
    // break added above was offered today and taken, which raises both numbers by one.
    r.w->show_frame(PageKind::StartPage);
    r.w->show_frame(PageKind::IndividualReportPage);
    EXPECT_EQ(r.ind().breaks_text(), "Breaks this week: 3 offered, 2 taken");
}
