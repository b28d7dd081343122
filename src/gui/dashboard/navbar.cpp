/*
 * Draws the side bar of a page and carries out its items, driven by constant tables. draw_navbar
 * finds the page's row in kPages by bar family and own item, stacks background, highlight and
 * items, and places them with the handlers from bar_actions. A click on an item runs nav_redirect,
 * which looks up the same row, prints the item's line if it has one and shows the page that
 * nav_target names. The bar keeps no changing state of its own, so a page's look and behaviour are
 * altered in the tables.
 */
#include "gui/dashboard/navbar.h"

#include <array>
#include <stdexcept>

#include "core/platform/console.h"
#include "gui/shell/controller.h"
#include "gui/shell/page.h"
#include "gui/shell/services.h"
#include "gui/shell/session.h"
#include "gui/ui/fonts.h"
#include "gui/ui/layout.h"

namespace stavora {
namespace {

// Shared by the individual handler table and the corporate branch of line_of, so both bars print
// the same text for Home.
constexpr const char* kHomeLine = "Redirecting to home...";

constexpr const char* kWhite = "#FFFFFF";
constexpr ui::FontSpec kCaption = ui::px(13, "Medium");
// Stands for the page's own Home icon (image_9.png or image_8.png).
constexpr const char* kHomeIcon = "home icon";

// The individual bar: icons (idle; they still cover what lies beneath them) and captions
// that act, then the logout and the logo.
constexpr ui::LayoutItem kIndividualBackground =
    ui::picture("image_1.png", 147, 372, "navbar nav_background");
// The action names here and in kCorporateItems must match the names in kHandlers, apart from
// "logout" and "logo", which bar_actions adds itself. The "navbar" tag on each row is what
// draw_navbar uses to set the tab group.
constexpr ui::LayoutItem kIndividualItems[] = {
    ui::picture(kHomeIcon, 48.01, 194.30, "navbar"),
    ui::text("Home - Overview", 80.59, 186.37, kCaption, kWhite, "navbar", "redirect_to_home"),
    ui::picture("image_4.png", 48.79, 256.98, "navbar"),
    ui::text("Posture Monitoring", 80.59, 248.99, kCaption, kWhite, "navbar",
             "redirect_to_posture"),
    ui::picture("image_7.png", 48.28, 323.98, "navbar"),
    ui::text("Profile Page", 80.59, 316.00, kCaption, kWhite, "navbar", "redirect_to_profile"),
    ui::picture("img_report.png", 48.79, 384.13, "navbar"),
    ui::text("Report Page", 80.59, 375.64, kCaption, kWhite, "navbar", "redirect_to_report"),
    ui::picture("image_5.png", 50.79, 442.79, "navbar"),
    ui::text("Educational Page", 80.59, 435.28, kCaption, kWhite, "navbar",
             "redirect_to_educational"),
    ui::picture("image_6.png", 50.79, 501.44, "navbar"),
    ui::text("Help & Support", 80.59, 494.92, kCaption, kWhite, "navbar", "redirect_to_help"),
    ui::picture("image_9.png", 118, 590, "navbar nav_logout", "logout", "Log out"),
    ui::picture("image_3.png", 145.87, 71.20, "navbar nav_logo", "logo", "Stavora home"),
};

// The corporate bar: pictures that carry their own captions, except Profile and Report
// with a caption beside them (Report acts by its caption only).
constexpr ui::LayoutItem kCorporateHead[] = {
    ui::picture("navback.png", 147, 372, "navbar nav_background"),
    ui::picture("logo.png", 145.87, 71.20, "navbar nav_logo"),
};
// Monitoring and Profile use other action names than on the individual bar; kHandlers maps both
// spellings to the same NavItem.
constexpr ui::LayoutItem kCorporateItems[] = {
    ui::picture("homeicon.png", 127.01, 198.37, "navbar", "redirect_to_home", "Home - Overview"),
    ui::picture("Posturemicon.png", 132.79, 259.99, "navbar", "redirect_to_monitoring",
                "Posture Monitoring"),
    ui::picture("profilicon.png", 62.28, 316.98, "navbar", "redirect_profil"),
    ui::text("Profile Page", 94.59, 309.00, kCaption, kWhite, "navbar", "redirect_profil"),
    ui::picture("img_report.png", 62.28, 374.13, "navbar"),
    ui::text("Report Page", 95.59, 365.64, kCaption, kWhite, "navbar", "redirect_to_report"),
    ui::picture("Educationalicon.png", 125.79, 437.00, "navbar", "redirect_to_educational",
                "Educational Page"),
    ui::picture("employeesicon.png", 120.00, 503.00, "navbar", "redirect_to_Employee", "Employees"),
    ui::picture("helpicon.png", 125.00, 569.00, "navbar", "redirect_to_help", "Help & Support"),
    ui::picture("logout.png", 118, 630, "navbar nav_logout", "logout", "Log out"),
};

// The bars' action names, the item each shows, and the line it prints on the individual bar.
struct Handler {
    // The key under which bar_actions stores the handler, equal to the action name in a layout
    // row.
    const char* name;
    NavItem item;
    // Null for the names that only the corporate table uses; line_of skips those rows.
    const char* individual_line;
};

// Posture monitoring and Profile appear twice, once for each bar's action name. Only the first of
// each pair has a line, which is why line_of tests the line as well as the item.
constexpr std::array<Handler, 9> kHandlers{{
    {"redirect_to_home", NavItem::Home, kHomeLine},
    {"redirect_to_posture", NavItem::PostureMonitoring, "redirecting to posture m "},
    {"redirect_to_profile", NavItem::Profile, "redirecting to profil page"},
    {"redirect_to_report", NavItem::Report, "redirecting to report"},
    {"redirect_to_educational", NavItem::Educational, "redirecting to educaitonal "},
    {"redirect_to_help", NavItem::Help, "redirecting to help"},
    {"redirect_to_monitoring", NavItem::PostureMonitoring, nullptr},
    {"redirect_profil", NavItem::Profile, nullptr},
    {"redirect_to_Employee", NavItem::Employees, nullptr},
}};

// The thirteen pages with a bar. The corporate pages word three of their lines each their
// own way (nullptr: the item acts without a line).
struct PageBar {
    // Picks out the help page in bar_actions; rows are looked up by family and own instead.
    PageKind kind;
    NavFamily family;
    // The item that stands for this page. Together with family it is the lookup key, so each pair
    // may occur only once: page_bar returns the first match.
    NavItem own;
    // The asset folder from which all pictures of this page's bar are loaded, the highlight
    // included.
    const char* folder;
    const char* highlight;
    double highlight_x, highlight_y;
    // Whether clicking the page's own item shows the page again; if false the item is idle there.
    bool own_item_acts;
    // The file put in place of kHomeIcon when the pictures are loaded; null where the corporate
    // tables, which never name kHomeIcon, are drawn.
    const char* home_icon;   // individual bar only
    const char* monit_line;  // corporate bar only, from here on
    const char* profil_line;
    const char* educational_line;
};

constexpr const char* kMonit = "redirecting to monit ";
constexpr const char* kProfil = "redirecting to profil";
constexpr const char* kEducational = "redirecting to educational";
// A separate text from kEducational: the corporate profile and help pages print this one, so
// merging the two would change their output.
constexpr const char* kEducaitonal = "redirecting to educaitonal ";

// The highlight's height follows the own item's icon: 323 on ProfilePage for an icon at 323.98,
// and 374 on CorporateReportPage for one at 374.13. If an item moves in the tables above, the
// highlight has to move here too.
constexpr std::array<PageBar, 13> kPages{{
    {PageKind::Dashboard, NavFamily::Individual, NavItem::Home, "dashboardassets/frame0",
     "image_2.png", 128.63, 195, true, "image_9.png", nullptr, nullptr, nullptr},
    {PageKind::MonitorPage, NavFamily::Individual, NavItem::PostureMonitoring,
     "posturemassets/frame0", "image_2.png", 128.63, 255, true, "image_9.png", nullptr, nullptr,
     nullptr},
    {PageKind::ProfilePage, NavFamily::Individual, NavItem::Profile, "profilassets/frame0",
     "image_2.png", 128.63, 323, true, "image_8.png", nullptr, nullptr, nullptr},
    {PageKind::IndividualReportPage, NavFamily::Individual, NavItem::Report, "profilassets/frame0",
     "image_2.png", 128.63, 382, true, "image_8.png", nullptr, nullptr, nullptr},
    {PageKind::EducationalPage, NavFamily::Individual, NavItem::Educational,
     "educationalassets/frame0", "image_2.png", 128.63, 445, true, "image_8.png", nullptr, nullptr,
     nullptr},
    {PageKind::HelpPage, NavFamily::Individual, NavItem::Help, "helpassets/frame0", "image_2.png",
     128.63, 501, true, "image_8.png", nullptr, nullptr, nullptr},
    {PageKind::CorporateDashboard, NavFamily::Corporate, NavItem::Home, "profilassets/frame0",
     "selectback.png", 140.63, 199, true, nullptr, nullptr, kProfil, kEducational},
    {PageKind::CorporateMonitorPage, NavFamily::Corporate, NavItem::PostureMonitoring,
     "profilassets/frame0", "selectback.png", 140.63, 260, false, nullptr, nullptr, kProfil,
     kEducational},
    {PageKind::CorporateProfilePage, NavFamily::Corporate, NavItem::Profile, "profilassets/frame0",
     "selectback.png", 140.63, 318, false, nullptr, kMonit, nullptr, kEducaitonal},
    {PageKind::CorporateReportPage, NavFamily::Corporate, NavItem::Report, "profilassets/frame0",
     "image_2.png", 128.63, 374, false, nullptr, nullptr, kProfil, kEducational},
    {PageKind::CorporateEducationalPage, NavFamily::Corporate, NavItem::Educational,
     "educationalassets/frame0", "selectback.png", 140.63, 438, false, nullptr, kMonit, nullptr,
     nullptr},
    {PageKind::MyEmployees, NavFamily::Corporate, NavItem::Employees, "employeeassets/frame0",
     "selectback.png", 140.63, 504, false, nullptr, kMonit, nullptr, nullptr},
    {PageKind::CorporateHelpPage, NavFamily::Corporate, NavItem::Help, "helpassets/frame0",
     "selectback.png", 140.63, 565, true, nullptr, kMonit, nullptr, kEducaitonal},
}};

// Returns a reference into the constant table, which stays valid for the whole run, so the click
// handlers can hold on to it. A pair without a row, such as Individual with Employees, throws.
const PageBar& page_bar(NavFamily family, NavItem own) {
    for (const auto& p : kPages)
        if (p.family == family && p.own == own) return p;
    throw std::invalid_argument("no page has this item of this bar");
}

// The line an item prints on a page, or nullptr.
const char* line_of(const PageBar& page, NavItem target) {
    // Individual pages all print the same lines, so these come from kHandlers; only the corporate
    // lines vary by page.
    if (page.family == NavFamily::Individual) {
        for (const auto& h : kHandlers)
            if (h.item == target && h.individual_line) return h.individual_line;
        return nullptr;
    }
    switch (target) {
        case NavItem::Home:
            return kHomeLine;
        case NavItem::PostureMonitoring:
            return page.monit_line;
        case NavItem::Profile:
            return page.profil_line;
        case NavItem::Report:
            return "Redirecting to report...";
        case NavItem::Educational:
            return page.educational_line;
        case NavItem::Employees:
            return nullptr;
        case NavItem::Help:
            return "Redirecting to help";
    }
    // Reached only by a value outside the enumerators; it prints nothing.
    return nullptr;
}

// On CorporateMonitorPage the monitoring item is idle, because it is the page's own and
// own_item_acts is false; on CorporateHelpPage the Help item still acts. Items of other pages act
// everywhere.
bool acts(const PageBar& page, NavItem target) { return target != page.own || page.own_item_acts; }

// What the bar's items do on this page; an item without an action here stays idle.
ui::Actions bar_actions(Page& page, const PageBar& bar) {
    // The handlers keep references to the controller and the page, so both must outlive the canvas
    // items that carry them.
    Controller& controller = page.controller();
    auto go = [&controller, &bar](NavItem target) -> std::function<void()> {
        if (!acts(bar, target)) return {};
        return
            [&controller, &bar, target] { nav_redirect(controller, bar.family, bar.own, target); };
    };
    ui::Actions actions;
    // Enters the names of both bars, whichever is drawn. The Employees handler thus exists for
    // individual pages too, but no individual row names it, so nav_target is not reached with that
    // pair.
    for (const Handler& h : kHandlers) actions[h.name] = go(h.item);
    actions["logout"] = [&page] { logout(page); };
    // On the help page the individual logo leads to the monitor.
    actions["logo"] =
        bar.kind == PageKind::HelpPage ? go(NavItem::PostureMonitoring) : std::function<void()>();
    return actions;
}

}  // namespace

// Turns an item into the page it opens within the same family, so a bar never leads from one
// family's pages to the other's.
PageKind nav_target(NavFamily family, NavItem item) {
    const bool ind = family == NavFamily::Individual;
    switch (item) {
        case NavItem::Home:
            return ind ? PageKind::Dashboard : PageKind::CorporateDashboard;
        case NavItem::PostureMonitoring:
            return ind ? PageKind::MonitorPage : PageKind::CorporateMonitorPage;
        case NavItem::Profile:
            return ind ? PageKind::ProfilePage : PageKind::CorporateProfilePage;
        case NavItem::Report:
            return ind ? PageKind::IndividualReportPage : PageKind::CorporateReportPage;
        case NavItem::Educational:
            return ind ? PageKind::EducationalPage : PageKind::CorporateEducationalPage;
        case NavItem::Employees:
            // MyEmployees has no individual counterpart, so the request is refused rather than
            // sent to a corporate page.
            if (ind) throw std::invalid_argument("the individual bar has no Employees item");
            return PageKind::MyEmployees;
        case NavItem::Help:
            return ind ? PageKind::HelpPage : PageKind::CorporateHelpPage;
    }
    throw std::invalid_argument("unknown item");
}

// Returns false, with nothing printed or shown, when the item is idle on this page. From the
// individual Home page to Profile it finds the Dashboard row, prints "redirecting to profil page",
// shows ProfilePage and returns true.
bool nav_redirect(Controller& controller, NavFamily family, NavItem own_item, NavItem target) {
    const PageBar& page = page_bar(family, own_item);
    // Checked here as well as in bar_actions, because pages also call this function directly,
    // without a bar item.
    if (!acts(page, target)) return false;
    if (const char* line = line_of(page, target)) console::line(line);
    controller.show_frame(nav_target(family, target));
    return true;
}

// The page must have its canvas already. Calling it again draws another bar over the first, as
// CorporateDashboard does on top of the individual one.
NavbarItems draw_navbar(Page& page, NavFamily family, NavItem own_item) {
    const PageBar& bar = page_bar(family, own_item);
    ui::Canvas& canvas = *page.canvas();
    const QString folder = QString::fromLatin1(bar.folder);
    // kHomeIcon is a marker and not a file name, so it is swapped for the page's own icon before
    // loading.
    const ui::PictureLoader picture = [&page, &bar, folder](const QString& file) {
        return page.picture_from(folder, file == kHomeIcon ? bar.home_icon : file);
    };
    const ui::Actions actions = bar_actions(page, bar);
    const ui::LayoutItem highlight =
        ui::picture(bar.highlight, bar.highlight_x, bar.highlight_y, "navbar nav_highlight");

    // Each table adds to the stack in turn.
    std::vector<ui::LayoutItem> rows;
    auto add = [&rows](std::span<const ui::LayoutItem> more) {
        rows.insert(rows.end(), more.begin(), more.end());
    };
    // The order of the rows is the drawing order: the highlight must follow the background to be
    // seen and precede the items so that it does not cover them.
    if (family == NavFamily::Individual) {
        rows = {kIndividualBackground, highlight};
        add(kIndividualItems);
    } else {
        // The corporate logo belongs to the head and so lies beneath the highlight; the individual
        // logo comes last.
        add(kCorporateHead);
        rows.push_back(highlight);
        add(kCorporateItems);
    }
    const ui::Placed placed = ui::place(canvas, &page, rows, picture, actions);
    for (ui::ItemId id : placed.all("navbar")) canvas.set_tab_group(id, -1);  // the bar first
    // The ids come from the second tag of the rows, such as "nav_logo", which both families'
    // tables carry, so the caller gets the same four parts for either bar.
    NavbarItems out;
    out.background = placed.id("nav_background");
    out.highlight = placed.id("nav_highlight");
    out.logo = placed.id("nav_logo");
    out.logout = placed.id("nav_logout");
    return out;
}

}  // namespace stavora
