/*
 * Tests the reward page: its count of good days in a row, where its back button leads, and its
 * texts and layout. RewardWindow sets the date and writes the rows before it builds the
 * application window, because the page computes its streak at construction and again when it is
 * shown. Tests that change the store later therefore show the page again before reading the
 * number. The choice of the fact can be fixed through a picker handed to the page's factory.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/store/posture_store.h"
#include "gui/monitor/RewardPage.h"
#include "gui/window/application_window.h"
#include "gui/window/page_factory.h"
#include "support/app_fixture.h"

using namespace stavora;

namespace {

struct Date {
    int y, m, d;
};

// A row of posture_percent: by default a day of mostly good posture.
struct Day {
    std::string date;
    long long good = 5;
    long long bad = 2;
    Day(const char* d) : date(d) {}  // NOLINT: a date alone is a good day
    Day(const char* d, long long g, long long b) : date(d), good(g), bad(b) {}
};

// The real window over a real app.db, with the rows and the date of each case written before
// the pages are built (the streak is computed once, at construction).
struct RewardWindow {
    test::AppFixture f;
    std::unique_ptr<ApplicationWindow> w;

    // The clock and the rows come before the window on purpose: written after it, they would not
    // be in the first streak. Given a picker, the reward page's entry in the page list is replaced
    // by a factory that passes it on; other pages keep theirs.
    explicit RewardWindow(Date today, const std::vector<Day>& rows = {},
                          RewardPage::ParagraphPicker pick = {}) {
        f.clock.set_local(today.y, today.m, today.d, 9, 30, 0);
        EXPECT_TRUE(f.store.create_tables());
        for (const auto& d : rows) put(d);
        ApplicationWindow::Options opt;
        if (pick)
            for (auto& e : opt.pages)
                if (e.kind == PageKind::RewardPage)
                    e.make = [pick](QWidget* p, Controller& c, Services& s,
                                    const UserRecord& map) -> Page* {
                        return new RewardPage(p, c, s, map, pick);
                    };
        w = std::make_unique<ApplicationWindow>(f.services, std::move(opt));
    }
    // Also called on a window that is already built. It expects open_day to succeed for a day that
    // has a row, as today's does once the report pages have opened it.
    void put(const Day& d) {
        EXPECT_TRUE(f.store.open_day(d.date) && f.store.store_day_counts(d.good, d.bad, d.date))
            << d.date;
    }
    RewardPage& page() { return *w->page_as<RewardPage>(PageKind::RewardPage); }
    ui::Canvas& c() { return *page().canvas(); }
    QString streak() { return c().text(page().streak_text()); }
    QString heading() { return c().text(page().heading_text()); }
};

UserRecord record_of(const char* account_type) {
    auto r = make_record();
    (*r)["account_type"] = account_type;
    (*r)["streak"] = 42;  // the page shows its own count, never this
    return r;
}

}  // namespace

// A day counts if it has frames and at least half of them are good: 5/5 counts, 1/3 and 0/0 do
// not. The run is followed back from today, or from yesterday if today does not count, and stops
// at the first day that fails or is missing. With 1/3 today and good rows on the 19th and 18th the
// result is 2.
TEST(RewardPage, StreakCountsDaysOfMostlyGoodPostureInARowEndingTodayOrYesterday) {
    struct Case {
        const char* name;
        Date today;
        std::vector<Day> rows;
        int streak;
    };
    // A bare date stands for a day with 5 good and 2 bad frames; rows that need other counts spell
    // them out.
    const std::vector<Case> cases = {
        {"empty table", {2026, 12, 20}, {}, 0},
        {"today and two days before",
         {2026, 12, 20},
         {"2026-12-20", "2026-12-19", "2026-12-18"},
         3},
        {"the same three days and a row four days back",
         {2026, 12, 20},
         {"2026-12-20", "2026-12-19", "2026-12-18", "2026-12-16"},
         3},
        {"ten days ending today: no limit of seven",
         {2026, 12, 20},
         {"2026-12-20", "2026-12-19", "2026-12-18", "2026-12-17", "2026-12-16", "2026-12-15",
          "2026-12-14", "2026-12-13", "2026-12-12", "2026-12-11"},
         10},
        {"nine days ending yesterday, today's row still empty",
         {2026, 12, 20},
         {{"2026-12-20", 0, 0},
          "2026-12-19",
          "2026-12-18",
          "2026-12-17",
          "2026-12-16",
          "2026-12-15",
          "2026-12-14",
          "2026-12-13",
          "2026-12-12",
          "2026-12-11"},
         9},
        {"over a month boundary", {2026, 3, 2}, {"2026-03-02", "2026-03-01", "2026-02-28"}, 3},
        {"over a year boundary", {2027, 1, 1}, {"2027-01-01", "2026-12-31"}, 2},
        {"yesterday missing", {2026, 12, 20}, {"2026-12-20", "2026-12-18"}, 1},
        {"neither today nor yesterday", {2026, 12, 20}, {"2026-12-18", "2026-12-17"}, 0},
        {"only a day a month old", {2026, 12, 20}, {"2026-11-20"}, 0},
        {"a day of all bad posture", {2026, 12, 20}, {{"2026-12-20", 0, 40}}, 0},
        {"only today's empty row", {2026, 12, 20}, {{"2026-12-20", 0, 0}}, 0},
        {"exactly half good counts", {2026, 12, 20}, {{"2026-12-20", 5, 5}}, 1},
        {"a bad day ends the run",
         {2026, 12, 20},
         {"2026-12-20", {"2026-12-19", 1, 9}, "2026-12-18"},
         1},
        {"today mostly bad so far: the run ending yesterday",
         {2026, 12, 20},
         {{"2026-12-20", 1, 3}, "2026-12-19", "2026-12-18"},
         2},
    };
    // Each case gets a fresh window over its own rows. The number is checked both as the page's
    // value and as the text on the canvas, which have to agree.
    for (const auto& k : cases) {
        RewardWindow rw(k.today, k.rows);
        EXPECT_EQ(rw.page().total_login(), k.streak) << k.name;
        EXPECT_EQ(rw.streak(), QString::number(k.streak)) << k.name;
        // No praise for no streak.
        EXPECT_EQ(rw.heading(), k.streak > 0 ? "Good Job!" : "Start a streak today") << k.name;
    }
}

TEST(RewardPage, UnreadableStoreCountsAsNoDays) {
    test::AppFixture f;
    // app.db is a folder here: the store cannot open it.
    std::filesystem::create_directory(f.workdir.path() / store::kDatabaseFile);
    Services& s = f.services;
    // The page only needs some controller to be built, so this one does nothing and has no pages.
    // It is declared before the page and so outlives it.
    struct NoController : Controller {
        void show_frame(PageKind) override {}
        Page* page(PageKind) const override { return nullptr; }
        PageKind current_page() const override { return PageKind::StartPage; }
        QWidget* root() override { return nullptr; }
        void bring_to_front() override {}
    } controller;
    // Built directly, without the application window, so that nothing but the reward page meets
    // the unreadable store. The failure has to end as a plain 0.
    RewardPage page(nullptr, controller, s, make_record());
    EXPECT_EQ(page.total_login(), 0);
    EXPECT_EQ(page.canvas()->text(page.streak_text()), "0");
}

TEST(RewardPage, StreakIsReadAgainEachTimeThePageIsShown) {
    RewardWindow rw({2026, 12, 20}, {"2026-12-19", "2026-12-18"});
    // Nothing recorded yet today: the run ending yesterday.
    EXPECT_EQ(rw.streak(), "2");
    // Neither this call nor the record's own streak of 42 may change the number shown.
    rw.page().update_user_data(record_of("individual"));
    EXPECT_EQ(rw.streak(), "2");  // a record alone reads nothing
    rw.w->show();
    rw.w->show_frame(PageKind::RewardPage);
    EXPECT_EQ(rw.streak(), "2");  // today's empty row, opened by the report pages, counts nothing
    // Shown again after today's frames were counted: today joins the run.
    rw.w->show_frame(PageKind::MonitorPage);
    // Today at 30 good of 40 frames now counts, and the 17th joins on at the other end: 17, 18, 19
    // and 20 December make 4.
    rw.put({"2026-12-20", 30, 10});
    rw.put("2026-12-17");
    rw.w->show_frame(PageKind::RewardPage);
    EXPECT_EQ(rw.streak(), "4");
    EXPECT_EQ(rw.page().total_login(), 4);
    EXPECT_EQ(rw.heading(), "Good Job!");
}

TEST(RewardPage, BackButtonFollowsTheFamilyOfTheLatestRecord) {
    RewardWindow rw({2026, 12, 20}, {"2026-12-20"});
    ui::RoundedButton* back = rw.page().back_button();
    // Shows the reward page first each time, since the click before has led away from it, and
    // returns the page that the button opened.
    auto back_leads_to = [&] {
        rw.w->show_frame(PageKind::RewardPage);
        back->click();
        return rw.w->current_page();
    };
    EXPECT_EQ(back_leads_to(), PageKind::MonitorPage);  // before any sign-in

    const auto cor = record_of("corporal");
    rw.page().update_user_data(cor);
    EXPECT_EQ(back_leads_to(), PageKind::CorporateMonitorPage);
    EXPECT_EQ(rw.page().user_data(), cor);
    EXPECT_EQ(rw.streak(), "1");

    // Signed out, then an individual account in the same run.
    rw.page().update_user_data(record_of("individual"));
    EXPECT_EQ(back_leads_to(), PageKind::MonitorPage);
    // Two records arrive with no click in between: the later one decides, and an employee's leads
    // to the individual monitor page, not the corporate one.
    rw.page().update_user_data(record_of("corporal"));
    rw.page().update_user_data(record_of("employee"));
    EXPECT_EQ(back_leads_to(), PageKind::MonitorPage);
    // A record without an account type is not corporate.
    rw.page().update_user_data(make_record());
    EXPECT_EQ(back_leads_to(), PageKind::MonitorPage);
}

TEST(RewardPage, ShowsTheChosenFactAndTheLayout) {
    for (std::size_t pick = 0; pick < 3; ++pick) {
        // The picker is told how many facts there are and returns the index of the one to show.
        // Fixing it lets each of the three be checked, where the default choice could be any of
        // them.
        RewardWindow rw({2026, 12, 20}, {}, [pick](std::size_t count) {
            EXPECT_EQ(count, 3u);
            return pick;
        });
        auto& c = rw.c();
        const ui::ItemId fact = rw.page().paragraph_text();
        EXPECT_EQ(c.text(fact), RewardPage::paragraphs[pick]);
        EXPECT_EQ(c.position(fact), QPointF(350, 635));
        EXPECT_EQ(c.font(fact).pixelSize(), 12);
        EXPECT_EQ(c.font(fact).weight(), QFont::Normal);
        // Only the chosen fact may be on the canvas, not all three with two of them covered.
        EXPECT_EQ(c.find_tag("paragraph").size(), 1u);
        // Every fact fits beside the trophy and above the bottom edge.
        const QRectF trophy = c.bounds(c.topmost_at(1000, 600));
        const QRectF box = c.bounds(fact);
        EXPECT_FALSE(box.intersects(trophy)) << pick;
        EXPECT_LE(box.bottom(), 744) << pick;
    }
    // Four line breaks make five lines.
    EXPECT_EQ(QString(RewardPage::paragraphs[1]).split('\n').size(), 5);
    EXPECT_TRUE(QString(RewardPage::paragraphs[0])
                    .startsWith("Good posture improves breathing. When you stand or sit "
                                "straight, your lungs have more room\nto expand."));

    // No picker here, so the page chooses by itself. The test can only ask that the text is one of
    // the known facts.
    RewardWindow rw({2026, 12, 20});
    auto& c = rw.c();
    EXPECT_EQ(std::set<QString>(RewardPage::paragraphs.begin(), RewardPage::paragraphs.end())
                  .count(c.text(rw.page().paragraph_text())),
              1u);
    struct Text {
        const char* text;
        double x, y;
        int px;
        QFont::Weight weight;
    };
    // There are no rows, so the heading is the one for no streak and the number is 0.
    for (const Text& t :
         {Text{"Start a streak today", 573, 100, 48, QFont::ExtraBold},
          Text{"You have maintained good posture for", 573, 180, 24, QFont::Bold},
          Text{"0", 773, 250, 120, QFont::Bold}, Text{"Continous Days", 700, 450, 24, QFont::Bold},
          Text{"Did you know ?", 350, 610, 19, QFont::Bold}}) {
        const ui::ItemId id = c.find_text(t.text);
        ASSERT_NE(id, 0) << t.text;
        EXPECT_EQ(c.position(id), QPointF(t.x, t.y)) << t.text;
        EXPECT_EQ(c.font(id).pixelSize(), t.px) << t.text;
        EXPECT_EQ(c.font(id).weight(), t.weight) << t.text;
        EXPECT_EQ(c.text_color(id), QColor("#FFFFFF")) << t.text;
    }
    // The side panel is drawn last, the trophy beneath the number.
    EXPECT_EQ(c.bounds(c.items().back()), QRectF(0, 0, 294, 744));
    EXPECT_EQ(c.position(c.topmost_at(1000, 600)), QPointF(1000, 600));

    ui::RoundedButton* back = rw.page().back_button();
    EXPECT_EQ(back->text(), "Back to Monitoring");
    EXPECT_EQ(back->geometry(), QRect(750, 550, 200, 50));
    const auto& st = back->style_of();
    EXPECT_EQ(st.face, QColor("#91c01a"));
    EXPECT_EQ(st.text, QColor("white"));
    EXPECT_EQ(st.hover, QColor("gray"));
    EXPECT_EQ(st.surround, QColor("black"));
    EXPECT_EQ(st.radius, 10);
    EXPECT_EQ(st.border_width, 2);
    EXPECT_EQ(back->font().pointSizeF(), 14);
    EXPECT_EQ(back->font().weight(), QFont::Bold);
}
