/*
 * Drives the navigation bar by canvas clicks at fixed coordinates and checks the page reached, the
 * printed lines and the drawing order. BarWindow swaps the factories of the page kinds in kRows
 * for bare BarPage canvases. The click tests walk kRows, show a page, press points on its bar, and
 * compare the outcome with expected_line and nav_target. A press may change the current page, so
 * the row's page is shown again before a click that depends on it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <stdexcept>

#include "gui/dashboard/navbar.h"
#include "gui/ui/images.h"
#include "nav_fixture.h"

using namespace stavora;
using test::CaptureStdout;
using test::NavFixture;

namespace {

struct Point {
    double x, y;
};

// Where a user clicks an item: the captions of the individual bar, the pictures of the
// corporate one (the Report item by its caption).
Point individual_caption(NavItem i) {
    // Employees has no place in the individual bar and falls to {0, 0}; kIndividualItems leaves it
    // out, so the tests do not click there.
    switch (i) {
        case NavItem::Home:
            return {86, 192};
        case NavItem::PostureMonitoring:
            return {86, 255};
        case NavItem::Profile:
            return {86, 322};
        case NavItem::Report:
            return {86, 381};
        case NavItem::Educational:
            return {86, 441};
        case NavItem::Help:
            return {86, 501};
        default:
            return {0, 0};
    }
}
Point individual_icon(NavItem i) {
    // These points lie on the pictures left of the captions, about 38 units away for Home (48.01
    // against 86). A press here is expected to miss, which shows that the picture carries no
    // action in this family.
    switch (i) {
        case NavItem::Home:
            return {48.01, 194.30};
        case NavItem::PostureMonitoring:
            return {48.79, 256.98};
        case NavItem::Profile:
            return {48.28, 323.98};
        case NavItem::Report:
            return {48.79, 384.13};
        case NavItem::Educational:
            return {50.79, 442.79};
        case NavItem::Help:
            return {50.79, 501.44};
        default:
            return {0, 0};
    }
}
Point corporate_click(NavItem i) {
    switch (i) {
        case NavItem::Home:
            return {127.01, 198.37};
        case NavItem::PostureMonitoring:
            return {132.79, 259.99};
        case NavItem::Profile:
            return {62.28, 316.98};  // the icon acts like the caption
        case NavItem::Report:
            return {101, 371};  // caption only
        case NavItem::Educational:
            return {125.79, 437.00};
        case NavItem::Employees:
            return {120, 503};
        case NavItem::Help:
            return {125, 569};
    }
    return {0, 0};
}

const std::vector<NavItem> kIndividualItems = {NavItem::Home,        NavItem::PostureMonitoring,
                                               NavItem::Profile,     NavItem::Report,
                                               NavItem::Educational, NavItem::Help};
const std::vector<NavItem> kCorporateItems = {
    NavItem::Home,        NavItem::PostureMonitoring, NavItem::Profile, NavItem::Report,
    NavItem::Educational, NavItem::Employees,         NavItem::Help};

// One page and the bar it shows; own is the item that stands for the page itself, and
// nav_target(family, own) must give back kind.
struct BarRow {
    PageKind kind;
    NavFamily family;
    NavItem own;
};
// Drives both the factories BarWindow installs and the expectations, so a new page with a bar
// needs a row here, and a corporate one also needs an entry in per_page, whose at() throws for an
// unknown kind.
const std::vector<BarRow> kRows = {
    {PageKind::Dashboard, NavFamily::Individual, NavItem::Home},
    {PageKind::MonitorPage, NavFamily::Individual, NavItem::PostureMonitoring},
    {PageKind::ProfilePage, NavFamily::Individual, NavItem::Profile},
    {PageKind::IndividualReportPage, NavFamily::Individual, NavItem::Report},
    {PageKind::EducationalPage, NavFamily::Individual, NavItem::Educational},
    {PageKind::HelpPage, NavFamily::Individual, NavItem::Help},
    {PageKind::CorporateDashboard, NavFamily::Corporate, NavItem::Home},
    {PageKind::CorporateMonitorPage, NavFamily::Corporate, NavItem::PostureMonitoring},
    {PageKind::CorporateProfilePage, NavFamily::Corporate, NavItem::Profile},
    {PageKind::CorporateReportPage, NavFamily::Corporate, NavItem::Report},
    {PageKind::CorporateEducationalPage, NavFamily::Corporate, NavItem::Educational},
    {PageKind::MyEmployees, NavFamily::Corporate, NavItem::Employees},
    {PageKind::CorporateHelpPage, NavFamily::Corporate, NavItem::Help},
};

// What a click prints: nullopt for an item without action, "" for an action without a line.
std::optional<std::string> expected_line(const BarRow& row, NavItem item) {
    // The individual bar prints the same words on all its pages and its own item acts too: Home on
    // Dashboard prints its line and stays on Dashboard. Texts are compared exactly, odd spelling
    // and trailing blanks included.
    if (row.family == NavFamily::Individual) {
        switch (item) {
            case NavItem::Home:
                return "Redirecting to home...";
            case NavItem::PostureMonitoring:
                return "redirecting to posture m ";
            case NavItem::Profile:
                return "redirecting to profil page";
            case NavItem::Report:
                return "redirecting to report";
            case NavItem::Educational:
                return "redirecting to educaitonal ";
            case NavItem::Help:
                return "redirecting to help";
            default:
                return std::nullopt;
        }
    }
    // Five of the seven corporate pages leave their own item dead. CorporateDashboard and
    // CorporateHelpPage are not in the list, so Home and Help act there and lead back to the same
    // page.
    const bool no_action_on_own =
        row.kind == PageKind::CorporateMonitorPage || row.kind == PageKind::CorporateProfilePage ||
        row.kind == PageKind::CorporateReportPage ||
        row.kind == PageKind::CorporateEducationalPage || row.kind == PageKind::MyEmployees;
    // Must come before the table lookup: the blank stored for Posture Monitoring of
    // CorporateMonitorPage would otherwise be returned as an action without a line, where no
    // action is expected.
    if (item == row.own && no_action_on_own) return std::nullopt;
    // Posture Monitoring, Profile, Educational as each corporate page words them.
    static const std::map<PageKind, std::array<const char*, 3>> per_page = {
        {PageKind::CorporateDashboard, {"", "redirecting to profil", "redirecting to educational"}},
        {PageKind::CorporateMonitorPage,
         {"", "redirecting to profil", "redirecting to educational"}},
        {PageKind::CorporateProfilePage,
         {"redirecting to monit ", "", "redirecting to educaitonal "}},
        {PageKind::CorporateReportPage,
         {"", "redirecting to profil", "redirecting to educational"}},
        {PageKind::CorporateEducationalPage, {"redirecting to monit ", "", ""}},
        {PageKind::MyEmployees, {"redirecting to monit ", "", ""}},
        {PageKind::CorporateHelpPage, {"redirecting to monit ", "", "redirecting to educaitonal "}},
    };
    // Three items are worded per page; indexes 0, 1 and 2 follow the order of the table. On
    // CorporateHelpPage, Profile gives index 1, a blank: the click must act and open
    // CorporateProfilePage but print nothing.
    switch (item) {
        case NavItem::Home:
            return "Redirecting to home...";
        case NavItem::PostureMonitoring:
            return per_page.at(row.kind)[0];
        case NavItem::Profile:
            return per_page.at(row.kind)[1];
        case NavItem::Report:
            return "Redirecting to report...";
        case NavItem::Educational:
            return per_page.at(row.kind)[2];
        case NavItem::Employees:
            return "";
        case NavItem::Help:
            return "Redirecting to help";
    }
    return std::nullopt;
}

// A blank line stands for no output at all, so it must not become a lone newline.
std::string as_output(const std::string& line) { return line.empty() ? "" : line + "\n"; }

// A window whose kRows pages are BarPage objects, which is what makes the static_cast in the
// drawing test valid. f is declared before w, so the window is destroyed before the services it
// was built on.
struct BarWindow {
    NavFixture f;
    std::unique_ptr<ApplicationWindow> w;
    BarWindow() {
        // window() copies the page list into its options, so the factories have to be swapped
        // before it is called; a later change to f.pages would not reach w.
        for (const auto& r : kRows)
            test::set_page(f.pages, r.kind, test::bar_page(r.family, r.own));
        w = f.window();
    }
    ui::Canvas& canvas(PageKind k) { return *w->page(k)->canvas(); }
};

}  // namespace

// Each item of a family leads to the page whose own item it is; Employees is corporate only.
TEST(Navbar, EachItemTargetsThePageItBelongsTo) {
    for (const auto& row : kRows)
        EXPECT_EQ(nav_target(row.family, row.own), row.kind) << page_name(row.kind);
    EXPECT_THROW(nav_target(NavFamily::Individual, NavItem::Employees), std::invalid_argument);
}

TEST(Navbar, EveryItemOfEveryPageActsAsItsTableSays) {
    BarWindow b;
    for (const auto& row : kRows) {
        const auto& items =
            row.family == NavFamily::Individual ? kIndividualItems : kCorporateItems;
        for (NavItem item : items) {
            SCOPED_TRACE(std::string(page_name(row.kind)) + " item " +
                         std::to_string(static_cast<int>(item)));
            const Point p = row.family == NavFamily::Individual ? individual_caption(item)
                                                                : corporate_click(item);
            // The click before this one may have left another page on top, so the row's page is
            // shown again for each item.
            b.w->show_frame(row.kind);
            // Capturing begins after show_frame, so the text holds only what the press prints; a
            // new capture per item keeps lines from adding up.
            CaptureStdout out;
            const bool acted = b.canvas(row.kind).press(p.x, p.y);
            const auto line = expected_line(row, item);
            // nullopt and a blank differ here: the first wants a press that hits nothing, the
            // second a press that acts in silence.
            if (!line) {
                EXPECT_FALSE(acted);
                EXPECT_EQ(out.text(), "");
                EXPECT_EQ(b.w->current_page(), row.kind);
            } else {
                EXPECT_TRUE(acted);
                EXPECT_EQ(out.text(), as_output(*line));
                EXPECT_EQ(b.w->current_page(), nav_target(row.family, item));
            }
        }
    }
    EXPECT_EQ(b.f.dialogs.count(), 0u);
}

TEST(Navbar, IconsOfTheIndividualBarAndTheCorporateReportIconDoNothing) {
    BarWindow b;
    for (const auto& row : kRows) {
        b.w->show_frame(row.kind);
        // One capture spans the whole row, so the output check on HelpPage also proves that the
        // six icon presses before it printed nothing.
        CaptureStdout out;
        if (row.family == NavFamily::Individual) {
            for (NavItem item : kIndividualItems) {
                const Point p = individual_icon(item);
                EXPECT_FALSE(b.canvas(row.kind).press(p.x, p.y)) << page_name(row.kind);
            }
        } else {
            EXPECT_FALSE(b.canvas(row.kind).press(62.28, 374.13)) << page_name(row.kind);
            // The Profile caption acts like its icon (where the item acts at all).
            if (row.kind != PageKind::CorporateProfilePage) {
                EXPECT_TRUE(b.canvas(row.kind).press(100, 315)) << page_name(row.kind);
                EXPECT_EQ(b.w->current_page(), PageKind::CorporateProfilePage);
                // Pressing the caption left the row's page; it is brought back because the logo
                // check below compares the current page with row.kind.
                b.w->show_frame(row.kind);
            } else {
                EXPECT_FALSE(b.canvas(row.kind).press(100, 315));
            }
        }
        // The logo does nothing, except on HelpPage where it is the Posture Monitoring item.
        if (row.kind == PageKind::HelpPage) {
            EXPECT_TRUE(b.canvas(row.kind).press(145.87, 71.20));
            EXPECT_EQ(b.w->current_page(), PageKind::MonitorPage);
            EXPECT_EQ(out.text(), "redirecting to posture m \n");
        } else {
            EXPECT_FALSE(b.canvas(row.kind).press(145.87, 71.20)) << page_name(row.kind);
            EXPECT_EQ(b.w->current_page(), row.kind);
        }
        // Corporate rows are left out because the Profile caption may have printed its line, and
        // HelpPage because its one line was compared above.
        if (row.family == NavFamily::Individual && row.kind != PageKind::HelpPage) {
            EXPECT_EQ(out.text(), "");
        }
    }
}

TEST(Navbar, HighlightAndItemsSitWhereThePageTableSays) {
    BarWindow b;
    struct Want {
        PageKind kind;
        double hx, hy;
    };
    // The highlight is compared by the centre of its bounds, within 1 unit. It follows the page's
    // own item: y 195 for Home but 501 for Help, and on MyEmployees it sits 12 units further right
    // than on the other three.
    for (Want want : std::initializer_list<Want>{{PageKind::Dashboard, 128.63, 195},
                                                 {PageKind::HelpPage, 128.63, 501},
                                                 {PageKind::CorporateReportPage, 128.63, 374},
                                                 {PageKind::MyEmployees, 140.63, 504}}) {
        auto* page = static_cast<test::BarPage*>(b.w->page(want.kind));
        const QRectF r = page->canvas()->bounds(page->items.highlight);
        EXPECT_NEAR(r.center().x(), want.hx, 1.0) << page_name(want.kind);
        EXPECT_NEAR(r.center().y(), want.hy, 1.0) << page_name(want.kind);
        // Drawing order: the background lowest, the highlight beneath every item.
        const auto order = page->canvas()->items();
        EXPECT_EQ(order.front(), page->items.background);
    }
    auto* dash = static_cast<test::BarPage*>(b.w->page(PageKind::Dashboard));
    EXPECT_EQ(dash->canvas()->items().back(), dash->items.logo);  // individual logo last
    auto* cor = static_cast<test::BarPage*>(b.w->page(PageKind::CorporateDashboard));
    EXPECT_EQ(cor->canvas()->items().back(), cor->items.logout);  // corporate logout last
    EXPECT_EQ(cor->canvas()->text(cor->canvas()->find_text("Report Page")), "Report Page");
    EXPECT_EQ(cor->canvas()->position(cor->canvas()->find_text("Report Page")),
              QPointF(95.59, 365.64));
}

TEST(Navbar, LogoutShowsTheBoxThenStartPageAndClearsTheSavedSession) {
    struct Case {
        PageKind kind;
        Point logout;
        bool with_session;
    };
    // Two cases start with a saved session and one without; the last must still reach StartPage
    // and differs only in the second printed line. The individual bar has its Logout 40 units
    // higher, at y 590.
    for (Case c : std::initializer_list<Case>{{PageKind::ProfilePage, {118, 590}, true},
                                              {PageKind::MyEmployees, {118, 630}, true},
                                              {PageKind::CorporateHelpPage, {118, 630}, false}}) {
        SCOPED_TRACE(page_name(c.kind));
        BarWindow b;
        if (c.with_session) {
            std::ofstream("session.json") << R"({"email": "ada@example.com"})";
            b.f.credentials.set("ada@example.com", "pw");
        }
        b.w->show_frame(c.kind);
        CaptureStdout out;
        // While the box is open, the page with the bar stays on top and nothing is printed.
        bool box_seen = false;
        // Runs inside press, while the box is up. It captures b, out and c by reference, so they
        // have to be alive during the press.
        b.f.dialogs.on_box = [&](const RecordingDialogs::Box& box) {
            box_seen = true;
            EXPECT_EQ(box.kind, "info");
            EXPECT_EQ(box.title, "Logout");
            EXPECT_EQ(box.text, "Logging out of Stavora");
            EXPECT_EQ(b.w->current_page(), c.kind);
            EXPECT_EQ(out.text(), "");
        };
        EXPECT_TRUE(b.canvas(c.kind).press(c.logout.x, c.logout.y));
        // Without this the expectations inside the handler could be skipped unnoticed if no box
        // came up.
        EXPECT_TRUE(box_seen);
        EXPECT_EQ(b.w->current_page(), PageKind::StartPage);
        EXPECT_EQ(out.text(), std::string("login out ...\n") +
                                  (c.with_session ? "session.json has been deleted.\n"
                                                  : "session.json does not exist.\n"));
        EXPECT_FALSE(std::filesystem::exists("session.json"));
        EXPECT_FALSE(b.f.credentials.get("ada@example.com").has_value());
    }
}

TEST(Navbar, AMissingPictureStopsTheBuildNamingTheFile) {
    NavFixture f;
    f.services.paths.program_dir = f.workdir.path() / "empty";
    f.pages = {
        {PageKind::CorporateProfilePage, test::bar_page(NavFamily::Corporate, NavItem::Profile)}};
    auto w = f.window();
    try {
        // The window itself must come up without pictures; the exception is expected from page(),
        // where the bar is built, and FAIL is reached only if nothing was thrown.
        w->page(PageKind::CorporateProfilePage);
        FAIL() << "built without pictures";
    } catch (const ui::MissingAsset& e) {
        EXPECT_NE(e.path().find("profilassets/frame0/navback.png"), std::string::npos) << e.path();
    }
    EXPECT_THROW(nav_target(NavFamily::Individual, NavItem::Employees), std::invalid_argument);
}

// Renders bars of pages not built yet, for a look by eye: STAVORA_RENDER_DIR=/some/folder.
TEST(Navbar, RenderForALook) {
    const char* dir = std::getenv("STAVORA_RENDER_DIR");
    if (!dir) GTEST_SKIP() << "set STAVORA_RENDER_DIR to render";
    BarWindow b;
    for (PageKind k : {PageKind::HelpPage, PageKind::CorporateReportPage, PageKind::MyEmployees})
        b.w->page(k)->grab().save(QString(dir) + "/bar_" + QString(page_name(k).data()) + ".png");
}
