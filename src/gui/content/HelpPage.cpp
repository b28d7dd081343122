/*
 * Builds the help page for both account families: web links, support contacts, a feedback card and
 * a button for the tutorial. The constructor draws the bar and then four groups in a fixed order,
 * because the contact texts have to lie on top of the pictures meant to be behind them. The
 * contact texts come from the settings when the page is built. Clicks on links and "Rate Us" open
 * an address kept in a setting, while the tutorial button changes the page through the controller.
 */
#include "gui/content/HelpPage.h"

#include "core/platform/settings.h"
#include "gui/ui/fonts.h"
#include "gui/ui/layout.h"

namespace stavora {
namespace {

constexpr const char* kWhite = "#FFFFFF";
constexpr ui::FontSpec kNote = ui::px(12, "Light");

// Drawn before the contact details.
constexpr ui::LayoutItem kBeforeContact[] = {
    ui::picture("image_10.png", 716, 248),
    ui::picture("image_11.png", 555, 561),
    ui::text("Help & Support", 605, 54, ui::px(25, "Bold"), kWhite),
    ui::text("Links :", 399, 131, ui::px(13, "Bold"), kWhite),
    ui::text("Contact Support :", 399, 446, ui::px(18, "Bold"), kWhite),
    ui::picture("image_12.png", 553, 576),  // behind the e-mail line
    ui::picture("image_13.png", 375, 459),
    ui::picture("image_14.png", 553, 524),  // behind the telephone line
    ui::picture("image_15.png", 553, 623),  // behind the web-name line
};

// Drawn after the contact details: the feedback card, then the three links.
constexpr ui::LayoutItem kAfterContact[] = {
    ui::picture("image_16.png", 940, 565),
    ui::text("Like the app so far ?", 844, 446, ui::px(18, "Bold"), kWhite),
    ui::text("Your opinion matters to us please ", 864, 554, kNote, kWhite),
    ui::text("click on the following link and tell ", 864, 570, kNote, kWhite),
    ui::text("us what you think", 864, 585, kNote, kWhite),
    ui::picture("image_17.png", 950, 519),
    ui::picture("image_19.png", 480, 256, "link redirect_to_articles", "redirect_to_articles",
                "Articles"),
    ui::picture("image_20.png", 718, 256, "link redirect_to_aboutus", "redirect_to_aboutus",
                "About us"),
    ui::picture("image_21.png", 958, 256, "link redirect_to_privacyPOL", "redirect_to_privacyPOL",
                "Privacy policy"),
};

constexpr ui::ButtonLook kTutorialLook{"#2B2B2B", "#FFFFFF", "#36719F", "#191919", 20, 0};
// The feedback card invites a click "on the following link": both families get it.
constexpr ui::ButtonLook kRateLook{"green", "#FFFFFF", "#0F6712", "#191919", 6, 0};
// The rows store the addresses of the two looks, which therefore stand at namespace scope, where
// they last for the whole run. Of the two closing names, the first is the one keep() looks up and
// the second is the key of the action.
constexpr ui::LayoutItem kButtons[] = {
    ui::button("Rerun Tutorial", 490, 660, 0, 0, &kTutorialLook, {}, "tutorial_button", "tutorial"),
    ui::button("Rate Us", 880, 630, 0, 0, &kRateLook, ui::pt(14, "Bold"), "rate_us", "rate"),
};

}  // namespace

HelpPage::HelpPage(QWidget* parent, Controller& controller, Services& services)
    : HelpPage(parent, controller, services, NavFamily::Individual) {}

// Besides choosing the bar, the family affects only the web name's ending; links, buttons and
// contacts are the same for both.
HelpPage::HelpPage(QWidget* parent, Controller& controller, Services& services, NavFamily family)
    : Page(parent, controller, services, "helpassets/frame0") {
    ui::Canvas& c = *make_canvas();
    // The bar makes the individual logo clickable on this page.
    draw_navbar(*this, family, NavItem::Help);

    const ui::PictureLoader load = asset_loader();
    // Has to precede the contact texts: image_14.png at y 524, for instance, would otherwise cover
    // the telephone line at y 516.
    ui::place(c, this, kBeforeContact, load);
    const Settings& settings = *services.settings;
    // The three texts are named locals because the rows below take c_str() pointers into them; a
    // temporary would be gone before ui::place reads it.
    const std::string phone = settings.get(setting::support_phone);
    const std::string email = settings.get(setting::support_email);
    // With a setting of "name", individual accounts see "name" and corporate ones "name/". An
    // empty setting still shows "/" to the latter.
    const std::string web_name =
        settings.get(setting::web_name) + (family == NavFamily::Corporate ? "/" : "");
    const ui::FontSpec contact = ui::px(12, "Medium");
    // Built at run time, unlike the other tables, since the texts are known only once the settings
    // have been read.
    const ui::LayoutItem contacts[] = {
        ui::text(phone.c_str(), 480, 516, contact, kWhite, "contact phone"),
        ui::text(email.c_str(), 480, 567, contact, kWhite, "contact email"),
        ui::text(web_name.c_str(), 480, 614, contact, kWhite, "contact web_name"),
    };
    const ui::Placed placed = ui::place(c, this, contacts, load);
    // The names looked up match the second word of each tag above, so rename both together. The
    // ids are kept for the accessors in the class.
    keep(placed, {{&phone_text_, "phone"}, {&email_text_, "email"}, {&web_name_text_, "web_name"}});
    // These keys must equal the action names in kAfterContact, capitals included, as in
    // "redirect_to_privacyPOL".
    ui::place(c, this, kAfterContact, load,
              {{"redirect_to_articles", [this] { redirect_to_articles(); }},
               {"redirect_to_aboutus", [this] { redirect_to_aboutus(); }},
               {"redirect_to_privacyPOL", [this] { redirect_to_privacyPOL(); }}});
    const ui::Placed buttons = ui::place(c, this, kButtons, load,
                                         {{"tutorial", [this] { redirect_to_tutorial(); }},
                                          {"rate", [this] { redirect_to_contactpage(); }}});
    // The tutorial button is stored in picture_frame_button_, and tutorial_button() returns it
    // from there.
    keep(buttons, {{&picture_frame_button_, "tutorial_button"}, {&rate_us_button_, "rate_us"}});
}

void HelpPage::redirect_to_articles() { open_setting_link(setting::web_articles); }
void HelpPage::redirect_to_aboutus() { open_setting_link(setting::web_about_us); }
void HelpPage::redirect_to_privacyPOL() { open_setting_link(setting::web_privacy); }
// Reached from "Rate Us" through the action "rate"; despite the method's name it opens the reviews
// setting.
void HelpPage::redirect_to_contactpage() { open_setting_link(setting::web_reviews); }

// Goes straight to the controller because the tutorial is not an item of either bar, so
// nav_redirect has no target for it. Both families share this one page.
void HelpPage::redirect_to_tutorial() { controller().show_frame(PageKind::TutorialPage); }

CorporateHelpPage::CorporateHelpPage(QWidget* parent, Controller& controller, Services& services)
    : HelpPage(parent, controller, services, NavFamily::Corporate) {}

}  // namespace stavora
