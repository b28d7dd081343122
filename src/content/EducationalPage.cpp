#include "content/EducationalPage.h"

#include <array>
#include <exception>

#include "platform/browser.h"
#include "platform/settings.h"
#include "ui/fonts.h"
#include "platform/console.h"

namespace stavora {
namespace {

using Handler = void (EducationalPage::*)();

// One canvas item: a picture (text == nullptr) centred on x, y, or a text whose top-left
// corner is x, y. A picture with a handler is a link, tagged with the handler's name.
struct Item {
    const char* picture;
    const char* text;
    double x, y;
    int px;
    const char* style;
    Handler handler;
    const char* tag;
};

constexpr Item pic(const char* file, double x, double y) {
    return {file, nullptr, x, y, 0, nullptr, nullptr, nullptr};
}
constexpr Item link(const char* file, double x, double y, Handler h, const char* tag) {
    return {file, nullptr, x, y, 0, nullptr, h, tag};
}
constexpr Item txt(const char* text, double x, double y, int px, const char* style = "") {
    return {nullptr, text, x, y, px, style, nullptr, nullptr};
}

// In drawing order, later items on top. Some headings are drawn twice, in two sizes, with
// the pictures of their block between the copies; the first copy ends up covered.
const std::array<Item, 34> kItems{{
    pic("image_10.png", 722, 571),
    pic("image_11.png", 941, 580),
    // the individual bar's logo goes here (see the constructor)
    txt("Stretch Often", 889, 553, 12, "Bold"),
    txt("Take breaks to stretch every hour.", 884, 579, 9),
    pic("image_12.png", 714, 580),
    txt("Keep your back straight and ", 656, 578, 9),
    txt("shoulders relaxed.", 656, 590, 9),
    txt("Tips :", 384, 489, 18, "Bold"),
    txt("Sit Upright", 674, 556, 12, "Bold"),
    pic("image_13.png", 487, 580),
    txt("Drink water regularly throughout", 439, 581, 9),
    txt("the day.", 439, 593, 9),
    txt("Stay Hydrated", 433, 556, 12, "Bold"),
    pic("image_14.png", 645, 565),
    pic("image_15.png", 868, 562),
    pic("image_16.png", 411, 565),
    pic("image_19.png", 722, 354),
    txt("Exercice Video :", 384, 272, 12, "Bold"),
    pic("image_21.png", 722, 354),
    link("image_22.png", 494, 368, &EducationalPage::sendtovideo1, "sendtovideo1"),
    link("image_23.png", 722, 368, &EducationalPage::sendtovideo2, "sendtovideo2"),
    link("image_24.png", 963, 368, &EducationalPage::sendtovideo3, "sendtovideo3"),
    pic("image_25.png", 867, 316),
    pic("image_26.png", 624, 316),
    pic("image_27.png", 397, 316),
    txt("Exercice Video :", 378, 272, 18, "Bold"),
    txt("Health article", 445, 189, 5),
    txt("Articles :", 384, 64, 12, "Bold"),
    pic("image_28.png", 722, 146),
    txt("Articles :", 384, 64, 18, "Bold"),
    pic("image_29.png", 479, 188),
    link("image_30.png", 964, 161, &EducationalPage::sendtoarticl3, "sendtoarticl3"),
    link("image_31.png", 479, 161, &EducationalPage::sendtoarticle1, "sendtoarticle1"),
    link("image_32.png", 722, 161, &EducationalPage::sendtoarticle2, "sendtoarticle2"),
}};

// The individual bar's logo is drawn after this many items of the table.
constexpr std::size_t kLogoAfter = 2;

}  // namespace

EducationalPage::EducationalPage(QWidget* parent, Controller& controller, Services& services)
    : EducationalPage(parent, controller, services, NavFamily::Individual) {}

EducationalPage::EducationalPage(QWidget* parent, Controller& controller, Services& services,
                                 NavFamily family)
    : Page(parent, controller, services, "educationalassets/frame0") {
    ui::Canvas& c = *make_canvas();
    const NavbarItems bar = draw_navbar(*this, family, NavItem::Educational);
    const bool individual = family == NavFamily::Individual;
    // The bar drew its logo last; on this page it sits in the middle of the stack instead.
    if (individual) c.remove(bar.logo);

    const QColor white("#FFFFFF");
    for (std::size_t i = 0; i < kItems.size(); ++i) {
        if (individual && i == kLogoAfter)
            c.create_image(145.87, 71.20, load_asset("image_3.png"), {"navbar", "logo"});
        const Item& it = kItems[i];
        if (!it.picture) {
            c.create_text(it.x, it.y, it.text, ui::inter_px(it.px, it.style), white);
            continue;
        }
        const ui::ItemId id = c.create_image(it.x, it.y, load_asset(it.picture),
                                             it.tag ? QStringList{"link", it.tag} : QStringList{});
        if (it.handler) c.bind(id, [this, h = it.handler] { (this->*h)(); });
    }
}

void EducationalPage::open_link(const char* setting_name) {
    console::line(kRedirectLine);
    // A browser that cannot start leaves the page as it was, with nothing shown.
    try {
        services().browser->open(services().settings->get(setting_name));
    } catch (const std::exception& e) {
        console::error("Could not open the browser: ", e.what());
    }
}

void EducationalPage::sendtoarticle1() { open_link(setting::edu_article_1); }
void EducationalPage::sendtoarticle2() { open_link(setting::edu_article_2); }
void EducationalPage::sendtoarticl3() { open_link(setting::edu_article_3); }
void EducationalPage::sendtovideo1() { open_link(setting::edu_video_1); }
void EducationalPage::sendtovideo2() { open_link(setting::edu_video_2); }
void EducationalPage::sendtovideo3() { open_link(setting::edu_video_3); }

EducationalPageCOR::EducationalPageCOR(QWidget* parent, Controller& controller, Services& services)
    : EducationalPage(parent, controller, services, NavFamily::Corporate) {}

}  // namespace stavora
