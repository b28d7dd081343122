/*
 * Draws the side bar of a page in its individual or corporate form and carries out the clicks on
 * it. The tables hold the layout: kPages gives what differs by page, the two item tables what the
 * pages of a family share. draw_navbar finds the page's row by family and own item, creates the
 * canvas items and binds the clickable ones to nav_redirect. A click then looks up the same row,
 * prints its line if there is one and asks the controller for the page that nav_target names. The
 * page's canvas has to exist before draw_navbar is called.
 */
#include "dashboard/navbar.h"

#include <array>
#include <stdexcept>

#include "shell/controller.h"
#include "shell/page.h"
#include "shell/services.h"
#include "shell/session.h"
#include "ui/fonts.h"
#include "platform/console.h"

namespace stavora {
namespace {

constexpr const char* kHomeLine = "Redirecting to home...";

// One item of the individual bar: an icon (not clickable) and a caption (clickable).
struct IndividualItem {
    NavItem item;
    const char* icon;  // nullptr: the page's Home icon (image_9.png or image_8.png)
    double icon_x, icon_y;
    const char* caption;
    double caption_x, caption_y;
    const char* handler;
    const char* line;
};

// Rows are drawn in this order. Employees has no row, in step with nav_target, which throws for it
// in this family.
constexpr std::array<IndividualItem, 6> kIndividualItems{{
    {NavItem::Home, nullptr, 48.01, 194.30, "Home - Overview", 80.59, 186.37, "redirect_to_home",
     kHomeLine},
    {NavItem::PostureMonitoring, "image_4.png", 48.79, 256.98, "Posture Monitoring", 80.59, 248.99,
     "redirect_to_posture", "redirecting to posture m "},
    {NavItem::Profile, "image_7.png", 48.28, 323.98, "Profile Page", 80.59, 316.00,
     "redirect_to_profile", "redirecting to profil page"},
    {NavItem::Report, "img_report.png", 48.79, 384.13, "Report Page", 80.59, 375.64,
     "redirect_to_report", "redirecting to report"},
    {NavItem::Educational, "image_5.png", 50.79, 442.79, "Educational Page", 80.59, 435.28,
     "redirect_to_educational", "redirecting to educaitonal "},
    {NavItem::Help, "image_6.png", 50.79, 501.44, "Help & Support", 80.59, 494.92,
     "redirect_to_help", "redirecting to help"},
}};

// One item of the corporate bar: a picture, and for Profile and Report a caption beside it.
enum class Clickable { Picture, PictureAndCaption, CaptionOnly };

struct CorporateItem {
    NavItem item;
    const char* picture;
    double x, y;
    const char* caption;  // nullptr: the picture carries its own caption
    double caption_x, caption_y;
    // Decides only about the picture: a caption, where there is one, is bound in any case.
    Clickable clickable;
    const char* handler;
};

// The array size must match the rows: a larger number would add zero-filled rows, and draw_navbar
// would try to load their null picture.
constexpr std::array<CorporateItem, 7> kCorporateItems{{
    {NavItem::Home, "homeicon.png", 127.01, 198.37, nullptr, 0, 0, Clickable::Picture,
     "redirect_to_home"},
    {NavItem::PostureMonitoring, "Posturemicon.png", 132.79, 259.99, nullptr, 0, 0,
     Clickable::Picture, "redirect_to_monitoring"},
    {NavItem::Profile, "profilicon.png", 62.28, 316.98, "Profile Page", 94.59, 309.00,
     Clickable::PictureAndCaption, "redirect_profil"},
    {NavItem::Report, "img_report.png", 62.28, 374.13, "Report Page", 95.59, 365.64,
     Clickable::CaptionOnly, "redirect_to_report"},
    {NavItem::Educational, "Educationalicon.png", 125.79, 437.00, nullptr, 0, 0, Clickable::Picture,
     "redirect_to_educational"},
    {NavItem::Employees, "employeesicon.png", 120.00, 503.00, nullptr, 0, 0, Clickable::Picture,
     "redirect_to_Employee"},
    {NavItem::Help, "helpicon.png", 125.00, 569.00, nullptr, 0, 0, Clickable::Picture,
     "redirect_to_help"},
}};

// The thirteen pages with a bar. The corporate pages word three of their lines each their
// own way (nullptr: the item acts without a line).
struct PageBar {
    PageKind kind;
    NavFamily family;
    // Forms the lookup key together with family, so a pair should occur once; page_bar takes the
    // first match.
    NavItem own;
    const char* folder;
    const char* highlight;
    double highlight_x, highlight_y;
    // False makes the page's own item inert: clicking it neither prints a line nor shows the page
    // again.
    bool own_item_acts;
    const char* home_icon;   // individual bar only
    const char* monit_line;  // corporate bar only, from here on
    const char* profil_line;
    const char* educational_line;
};

constexpr const char* kMonit = "redirecting to monit ";
constexpr const char* kProfil = "redirecting to profil";
constexpr const char* kEducational = "redirecting to educational";
// A separate text from kEducational, trailing space included, because the rows differ in which one
// they print: ProfilPageCOR and HelpnSupportCOR take this one.
constexpr const char* kEducaitonal = "redirecting to educaitonal ";

// Six individual rows and seven corporate ones, one for each item of the family's bar. Individual
// rows leave the last three fields null because their lines come from kIndividualItems.
constexpr std::array<PageBar, 13> kPages{{
    {PageKind::Dashboard, NavFamily::Individual, NavItem::Home, "dashboardassets/frame0",
     "image_2.png", 128.63, 195, true, "image_9.png", nullptr, nullptr, nullptr},
    {PageKind::PostureMonit, NavFamily::Individual, NavItem::PostureMonitoring,
     "posturemassets/frame0", "image_2.png", 128.63, 255, true, "image_9.png", nullptr, nullptr,
     nullptr},
    {PageKind::ProfilPage, NavFamily::Individual, NavItem::Profile, "profilassets/frame0",
     "image_2.png", 128.63, 323, true, "image_8.png", nullptr, nullptr, nullptr},
    {PageKind::ReportView, NavFamily::Individual, NavItem::Report, "profilassets/frame0",
     "image_2.png", 128.63, 382, true, "image_8.png", nullptr, nullptr, nullptr},
    {PageKind::EducationalPage, NavFamily::Individual, NavItem::Educational,
     "educationalassets/frame0", "image_2.png", 128.63, 445, true, "image_8.png", nullptr, nullptr,
     nullptr},
    {PageKind::HelpnSupport, NavFamily::Individual, NavItem::Help, "helpassets/frame0",
     "image_2.png", 128.63, 501, true, "image_8.png", nullptr, nullptr, nullptr},
    {PageKind::DashboardCOR, NavFamily::Corporate, NavItem::Home, "profilassets/frame0",
     "selectback.png", 140.63, 199, true, nullptr, nullptr, kProfil, kEducational},
    {PageKind::PostureMonitCOR, NavFamily::Corporate, NavItem::PostureMonitoring,
     "profilassets/frame0", "selectback.png", 140.63, 260, false, nullptr, nullptr, kProfil,
     kEducational},
    {PageKind::ProfilPageCOR, NavFamily::Corporate, NavItem::Profile, "profilassets/frame0",
     "selectback.png", 140.63, 318, false, nullptr, kMonit, nullptr, kEducaitonal},
    {PageKind::ReportViewCOR, NavFamily::Corporate, NavItem::Report, "profilassets/frame0",
     "image_2.png", 128.63, 374, false, nullptr, nullptr, kProfil, kEducational},
    {PageKind::EducationalPageCOR, NavFamily::Corporate, NavItem::Educational,
     "educationalassets/frame0", "selectback.png", 140.63, 438, false, nullptr, kMonit, nullptr,
     nullptr},
    {PageKind::MyEmployees, NavFamily::Corporate, NavItem::Employees, "employeeassets/frame0",
     "selectback.png", 140.63, 504, false, nullptr, kMonit, nullptr, nullptr},
    {PageKind::HelpnSupportCOR, NavFamily::Corporate, NavItem::Help, "helpassets/frame0",
     "selectback.png", 140.63, 565, true, nullptr, kMonit, nullptr, kEducaitonal},
}};

// The reference points into a constexpr table, so it stays valid for the whole run. Individual
// with Employees matches no row and ends in the exception.
const PageBar& page_bar(NavFamily family, NavItem own) {
    for (const auto& p : kPages)
        if (p.family == family && p.own == own) return p;
    throw std::invalid_argument("no page has this item of this bar");
}

// The line an item prints on a page, or nullptr.
const char* line_of(const PageBar& page, NavItem target) {
    // Individual lines depend on the target alone; the corporate ones below depend partly on the
    // page the click comes from.
    if (page.family == NavFamily::Individual) {
        for (const auto& it : kIndividualItems)
            if (it.item == target) return it.line;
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
        // Null means silence, not refusal: nav_redirect still opens MyEmployees from the other
        // corporate pages.
        case NavItem::Employees:
            return nullptr;
        case NavItem::Help:
            return "Redirecting to help";
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return nullptr;
}

// Items other than the page's own act on every page. On PostureMonitCOR a click on
// PostureMonitoring gives false, because that row has own_item_acts false; on Dashboard a click on
// Home gives true and the page is shown again.
bool acts(const PageBar& page, NavItem target) { return target != page.own || page.own_item_acts; }

}  // namespace

// Pairs an item with the page of the given family: Report gives ReportView for the individual bar
// and ReportViewCOR for the corporate one. It doesn't ask where the click came from; nav_redirect
// checks that beforehand.
PageKind nav_target(NavFamily family, NavItem item) {
    const bool ind = family == NavFamily::Individual;
    switch (item) {
        case NavItem::Home:
            return ind ? PageKind::Dashboard : PageKind::DashboardCOR;
        case NavItem::PostureMonitoring:
            return ind ? PageKind::PostureMonit : PageKind::PostureMonitCOR;
        case NavItem::Profile:
            return ind ? PageKind::ProfilPage : PageKind::ProfilPageCOR;
        case NavItem::Report:
            return ind ? PageKind::ReportView : PageKind::ReportViewCOR;
        case NavItem::Educational:
            return ind ? PageKind::EducationalPage : PageKind::EducationalPageCOR;
        case NavItem::Employees:
            // With no individual counterpart to fall back on, the wrong family counts as a
            // caller's error.
            if (ind) throw std::invalid_argument("the individual bar has no Employees item");
            return PageKind::MyEmployees;
        case NavItem::Help:
            return ind ? PageKind::HelpnSupport : PageKind::HelpnSupportCOR;
    }
    throw std::invalid_argument("unknown item");
}

// Returns whether the controller was asked for a page. From ProfilPageCOR, target
// PostureMonitoring prints "redirecting to monit " and shows PostureMonitCOR; from DashboardCOR
// the same target shows the same page without a line, as monit_line is null there.
bool nav_redirect(Controller& controller, NavFamily family, NavItem own_item, NavItem target) {
    const PageBar& page = page_bar(family, own_item);
    if (!acts(page, target)) return false;
    if (const char* line = line_of(page, target)) console::line(line);
    controller.show_frame(nav_target(family, target));
    return true;
}

// Creation order is stacking order, so the background has to come first and the highlight before
// the item it marks. An unknown pair throws in page_bar before anything is drawn. The returned ids
// let a page change single parts later, as the educational page does with the logo.
NavbarItems draw_navbar(Page& page, NavFamily family, NavItem own_item) {
    const PageBar& bar = page_bar(family, own_item);
    ui::Canvas& canvas = *page.canvas();
    Controller& controller = page.controller();
    const QString folder = QString::fromLatin1(bar.folder);
    auto picture = [&](const char* file) { return page.load_asset_from(folder, file); };
    const QFont caption_font = ui::inter_px(13, "Medium");
    const QColor white("#FFFFFF");

    auto bind_item = [&](ui::ItemId id, NavItem target) {
        if (!acts(bar, target)) return;
        // The lambda outlives this call, so family and items are captured by value. The controller
        // is held by reference and must live as long as the binding.
        canvas.bind(id, [&controller, family, own_item, target] {
            nav_redirect(controller, family, own_item, target);
        });
    };
    // Logout has no row in the tables and passes by nav_redirect; it needs the page itself, which
    // is captured by reference.
    auto bind_logout = [&page](ui::Canvas& c, ui::ItemId id) {
        c.bind(id, [&page] { logout(page); });
    };

    NavbarItems out;
    if (family == NavFamily::Individual) {
        out.background = canvas.create_image(147, 372, picture("image_1.png"), {"navbar"});
        out.highlight = canvas.create_image(bar.highlight_x, bar.highlight_y,
                                            picture(bar.highlight), {"navbar"});
        for (const auto& it : kIndividualItems) {
            // Icons take no action; they still cover what lies beneath them.
            canvas.create_image(it.icon_x, it.icon_y, picture(it.icon ? it.icon : bar.home_icon),
                                {"navbar"});
            const ui::ItemId caption = canvas.create_text(it.caption_x, it.caption_y, it.caption,
                                                          caption_font, white, {"navbar"});
            bind_item(caption, it.item);
        }
        out.logout = canvas.create_image(118, 590, picture("image_9.png"), {"navbar"});
        bind_logout(canvas, out.logout);
        out.logo = canvas.create_image(145.87, 71.20, picture("image_3.png"), {"navbar"});
        // The logo is clickable on the individual help page alone. Its target differs from the
        // page's own item, so acts() lets it through and the click leads to PostureMonit.
        if (bar.kind == PageKind::HelpnSupport) bind_item(out.logo, NavItem::PostureMonitoring);
        return out;
    }

    out.background = canvas.create_image(147, 372, picture("navback.png"), {"navbar"});
    // Here the logo goes under the highlight and the items, while the individual bar draws it
    // last.
    out.logo = canvas.create_image(145.87, 71.20, picture("logo.png"), {"navbar"});
    out.highlight =
        canvas.create_image(bar.highlight_x, bar.highlight_y, picture(bar.highlight), {"navbar"});
    for (const auto& it : kCorporateItems) {
        const ui::ItemId pic = canvas.create_image(it.x, it.y, picture(it.picture), {"navbar"});
        // Report is the row this leaves out: its picture stays unbound and its caption alone takes
        // the click.
        if (it.clickable != Clickable::CaptionOnly) bind_item(pic, it.item);
        if (it.caption) {
            const ui::ItemId caption = canvas.create_text(it.caption_x, it.caption_y, it.caption,
                                                          caption_font, white, {"navbar"});
            bind_item(caption, it.item);
        }
    }
    // Sits 40 lower than the individual logout (630 against 590), as the corporate items already
    // reach down to 569.
    out.logout = canvas.create_image(118, 630, picture("logout.png"), {"navbar"});
    bind_logout(canvas, out.logout);
    return out;
}

}  // namespace stavora
