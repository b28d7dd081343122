/*
 * Builds the page of posture tips, article links and video links, with the same content for both
 * account families. The constructor makes the canvas, draws the family's bar and then places the
 * layout tables in order, since later items cover earlier ones. A link picture names an action,
 * the constructor maps that name to one of the sendto methods, and each of these hands a setting
 * name to open_link. That prints the line and has the address opened.
 */
#include "gui/content/EducationalPage.h"

#include "core/platform/console.h"
#include "core/platform/settings.h"
#include "gui/ui/fonts.h"
#include "gui/ui/layout.h"

namespace stavora {
namespace {

constexpr const char* kWhite = "#FFFFFF";
constexpr ui::FontSpec kTip = ui::px(9);

// In drawing order, later items on top. The individual bar's logo goes between the first
// two pictures and the rest. Some headings are drawn twice, in two sizes, with the pictures
// of their block between the copies; the first copy ends up covered. A link is tagged with
// the name of its action.
constexpr ui::LayoutItem kFirst[] = {
    ui::picture("image_10.png", 722, 571),
    ui::picture("image_11.png", 941, 580),
};
// Repeats the file and position that draw_navbar uses for the individual logo, so a change there
// has to be made here too.
constexpr ui::LayoutItem kLogo = ui::picture("image_3.png", 145.87, 71.20, "navbar logo");
// The action name in a link row must equal a key in the constructor's list, letter for letter. The
// third article is "sendtoarticl3" in both places; correcting the spelling in one alone would part
// the picture from its method.
constexpr ui::LayoutItem kRest[] = {
    ui::text("Stretch Often", 889, 553, ui::px(12, "Bold"), kWhite),
    ui::text("Take breaks to stretch every hour.", 884, 579, kTip, kWhite),
    ui::picture("image_12.png", 714, 580),
    ui::text("Keep your back straight and ", 656, 578, kTip, kWhite),
    ui::text("shoulders relaxed.", 656, 590, kTip, kWhite),
    ui::text("Tips :", 384, 489, ui::px(18, "Bold"), kWhite),
    ui::text("Sit Upright", 674, 556, ui::px(12, "Bold"), kWhite),
    ui::picture("image_13.png", 487, 580),
    ui::text("Drink water regularly throughout", 439, 581, kTip, kWhite),
    ui::text("the day.", 439, 593, kTip, kWhite),
    ui::text("Stay Hydrated", 433, 556, ui::px(12, "Bold"), kWhite),
    ui::picture("image_14.png", 645, 565),
    ui::picture("image_15.png", 868, 562),
    ui::picture("image_16.png", 411, 565),
    ui::picture("image_19.png", 722, 354),
    ui::text("Exercice Video :", 384, 272, ui::px(12, "Bold"), kWhite),
    ui::picture("image_21.png", 722, 354),
    ui::picture("image_22.png", 494, 368, "link sendtovideo1", "sendtovideo1", "Exercise video 1"),
    ui::picture("image_23.png", 722, 368, "link sendtovideo2", "sendtovideo2", "Exercise video 2"),
    ui::picture("image_24.png", 963, 368, "link sendtovideo3", "sendtovideo3", "Exercise video 3"),
    ui::picture("image_25.png", 867, 316),
    ui::picture("image_26.png", 624, 316),
    ui::picture("image_27.png", 397, 316),
    ui::text("Exercice Video :", 378, 272, ui::px(18, "Bold"), kWhite),
    ui::text("Health article", 445, 189, ui::px(5), kWhite),
    ui::text("Articles :", 384, 64, ui::px(12, "Bold"), kWhite),
    ui::picture("image_28.png", 722, 146),
    ui::text("Articles :", 384, 64, ui::px(18, "Bold"), kWhite),
    ui::picture("image_29.png", 479, 188),
    ui::picture("image_30.png", 964, 161, "link sendtoarticl3", "sendtoarticl3",
                "Health article 3"),
    ui::picture("image_31.png", 479, 161, "link sendtoarticle1", "sendtoarticle1",
                "Health article 1"),
    ui::picture("image_32.png", 722, 161, "link sendtoarticle2", "sendtoarticle2",
                "Health article 2"),
};

}  // namespace

// Public way in for individual accounts; the work is done by the constructor that takes a family.
EducationalPage::EducationalPage(QWidget* parent, Controller& controller, Services& services)
    : EducationalPage(parent, controller, services, NavFamily::Individual) {}

// The canvas must be made first, because draw_navbar draws on it. The family decides two things
// here: which bar is drawn, and whether the logo is moved within the stack.
EducationalPage::EducationalPage(QWidget* parent, Controller& controller, Services& services,
                                 NavFamily family)
    : Page(parent, controller, services, "educationalassets/frame0") {
    ui::Canvas& c = *make_canvas();
    const NavbarItems bar = draw_navbar(*this, family, NavItem::Educational);
    const bool individual = family == NavFamily::Individual;
    // The bar drew its logo last; on this page it sits in the middle of the stack instead.
    if (individual) c.remove(bar.logo);

    const ui::PictureLoader load = asset_loader();
    ui::place(c, this, kFirst, load);
    // Placed between the two tables so that it lies above kFirst and below kRest. The corporate
    // logo stays where its bar drew it, beneath all of this content.
    if (individual) ui::place_item(c, kLogo, load);
    // Only this table holds links, so the actions are handed over with it. The lambdas capture the
    // page, which has to outlive the clicks.
    ui::place(c, this, kRest, load,
              {{"sendtovideo1", [this] { sendtovideo1(); }},
               {"sendtovideo2", [this] { sendtovideo2(); }},
               {"sendtovideo3", [this] { sendtovideo3(); }},
               {"sendtoarticle1", [this] { sendtoarticle1(); }},
               {"sendtoarticle2", [this] { sendtoarticle2(); }},
               {"sendtoarticl3", [this] { sendtoarticl3(); }}});
}

// Takes the name of a setting and not an address, so a link can be changed in the settings without
// touching this code. The printed line says "article" for videos as well.
void EducationalPage::open_link(const char* setting_name) {
    console::line(kRedirectLine);
    open_setting_link(setting_name);
}

void EducationalPage::sendtoarticle1() { open_link(setting::edu_article_1); }
void EducationalPage::sendtoarticle2() { open_link(setting::edu_article_2); }
void EducationalPage::sendtoarticl3() { open_link(setting::edu_article_3); }
void EducationalPage::sendtovideo1() { open_link(setting::edu_video_1); }
void EducationalPage::sendtovideo2() { open_link(setting::edu_video_2); }
void EducationalPage::sendtovideo3() { open_link(setting::edu_video_3); }

// Family is the only difference: the content, the six links and their actions come from the base
// class.
CorporateEducationalPage::CorporateEducationalPage(QWidget* parent, Controller& controller,
                                                   Services& services)
    : EducationalPage(parent, controller, services, NavFamily::Corporate) {}

}  // namespace stavora
