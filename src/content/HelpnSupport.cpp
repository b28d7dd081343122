/*
 * Builds the help page on one canvas and sends its clicks to a browser or to the tutorial. The
 * constructor draws in layers: the bar, the pictures and headings, the contact lines read from the
 * settings, the feedback card, the link images, and last the two buttons. Link images and "Rate
 * Us" end in open_setting(), which opens the address held in a setting. The individual and
 * corporate pages share all of this and differ only in the family handed to the constructor.
 */
#include "content/HelpnSupport.h"

#include <array>
#include <exception>

#include "platform/browser.h"
#include "platform/settings.h"
#include "ui/fonts.h"
#include "platform/console.h"

namespace stavora {
namespace {

using Handler = void (HelpnSupport::*)();

// A picture (text == nullptr) centred on x, y, or a text by its top-left corner.
struct Item {
    // Null marks a text item; the draw helper in the constructor chooses its branch by this field
    // alone.
    const char* picture;
    const char* text;
    double x, y;
    // Size and style are read for text items only; pic() fills them with 0 and "".
    int px;
    const char* style;
};

constexpr Item pic(const char* file, double x, double y) { return {file, nullptr, x, y, 0, ""}; }
constexpr Item txt(const char* text, double x, double y, int px, const char* style) {
    return {nullptr, text, x, y, px, style};
}

// Drawn before the contact details.
constexpr std::array<Item, 9> kBeforeContact{{
    pic("image_10.png", 716, 248), pic("image_11.png", 555, 561),
    txt("Help & Support", 605, 54, 25, "Bold"), txt("Links :", 399, 131, 13, "Bold"),
    txt("Contact Support :", 399, 446, 18, "Bold"),
    pic("image_12.png", 553, 576),                                 // behind the e-mail line
    pic("image_13.png", 375, 459), pic("image_14.png", 553, 524),  // behind the telephone line
    pic("image_15.png", 553, 623),                                 // behind the web-name line
}};

// Drawn after the contact details.
constexpr std::array<Item, 6> kFeedback{{
    pic("image_16.png", 940, 565),
    txt("Like the app so far ?", 844, 446, 18, "Bold"),
    txt("Your opinion matters to us please ", 864, 554, 12, "Light"),
    txt("click on the following link and tell ", 864, 570, 12, "Light"),
    txt("us what you think", 864, 585, 12, "Light"),
    pic("image_17.png", 950, 519),
}};

// A clickable picture. The handler is a pointer to member, so the table can be a constant and is
// tied to a page only when the constructor binds it.
struct Link {
    const char* picture;
    double x, y;
    Handler handler;
    const char* tag;
};

constexpr std::array<Link, 3> kLinks{{
    {"image_19.png", 480, 256, &HelpnSupport::redirect_to_articles, "redirect_to_articles"},
    {"image_20.png", 718, 256, &HelpnSupport::redirect_to_aboutus, "redirect_to_aboutus"},
    {"image_21.png", 958, 256, &HelpnSupport::redirect_to_privacyPOL, "redirect_to_privacyPOL"},
}};

}  // namespace

// The public constructor stands for the individual family; the corporate class reaches the
// protected one below with its own family.
HelpnSupport::HelpnSupport(QWidget* parent, Controller& controller, Services& services)
    : HelpnSupport(parent, controller, services, NavFamily::Individual) {}

HelpnSupport::HelpnSupport(QWidget* parent, Controller& controller, Services& services,
                           NavFamily family)
    : Page(parent, controller, services, "helpassets/frame0") {
    ui::Canvas& c = *make_canvas();
    // The bar makes the individual logo clickable on this page.
    draw_navbar(*this, family, NavItem::Help);

    const QColor white("#FFFFFF");
    // Draws one table entry. Later items lie over earlier ones, so the order within the tables and
    // between the loops is part of the layout.
    auto draw = [&](const Item& it) {
        if (it.picture)
            c.create_image(it.x, it.y, load_asset(it.picture));
        else
            c.create_text(it.x, it.y, it.text, ui::inter_px(it.px, it.style), white);
    };
    for (const Item& it : kBeforeContact) draw(it);

    const Settings& settings = *services.settings;
    auto contact = [&](double y, const std::string& text, const char* tag) {
        return c.create_text(480, y, QString::fromStdString(text), ui::inter_px(12, "Medium"),
                             white, {"contact", tag});
    };
    // The contact lines come after kBeforeContact so that they lie on top of the background
    // pictures drawn there. Their ids are kept for the accessors in the header.
    phone_text_ = contact(516, settings.get(setting::support_phone), "phone");
    email_text_ = contact(567, settings.get(setting::support_email), "email");
    const std::string web_name = settings.get(setting::web_name);
    // Corporate pages show the name with a slash added: a setting of "name" appears as "name/".
    web_name_text_ =
        contact(614, family == NavFamily::Corporate ? web_name + "/" : web_name, "web_name");

    for (const Item& it : kFeedback) draw(it);
    for (const Link& l : kLinks) {
        const ui::ItemId id = c.create_image(l.x, l.y, load_asset(l.picture), {"link", l.tag});
        // The handler is copied into the closure and called on this page, so a click runs the
        // method that the table row names.
        c.bind(id, [this, h = l.handler] { (this->*h)(); });
    }

    ui::ButtonStyle tutorial;
    tutorial.face = QColor("#2B2B2B");
    tutorial.surround = QColor("#191919");
    tutorial.radius = 20;
    picture_frame_button_ = new ui::RoundedButton(this, "Rerun Tutorial", tutorial);
    picture_frame_button_->setObjectName("picture_frame_button");
    picture_frame_button_->place(490, 660);
    picture_frame_button_->set_action([this] { redirect_to_picture_frame(); });

    // The feedback card invites a click "on the following link": both families get it.
    ui::ButtonStyle rate;
    rate.face = QColor("green");
    rate.hover = QColor("#0F6712");
    rate.surround = QColor("#191919");
    rate.font = ui::inter_pt(14, "Bold");
    rate_us_button_ = new ui::RoundedButton(this, "Rate Us", rate);
    rate_us_button_->place(880, 630);
    rate_us_button_->set_action([this] { redirect_to_contactpage(); });
}

// Reading the setting and starting the browser share one try block, so a standard exception from
// either is logged and does not reach the click handler.
void HelpnSupport::open_setting(const char* setting_name) {
    // A browser that cannot start leaves the page as it was, with nothing shown.
    try {
        services().browser->open(services().settings->get(setting_name));
    } catch (const std::exception& e) {
        console::error("Could not open the browser: ", e.what());
    }
}

void HelpnSupport::redirect_to_articles() { open_setting(setting::web_articles); }
void HelpnSupport::redirect_to_aboutus() { open_setting(setting::web_about_us); }
void HelpnSupport::redirect_to_privacyPOL() { open_setting(setting::web_privacy); }
void HelpnSupport::redirect_to_contactpage() { open_setting(setting::web_reviews); }

// The one action here that stays inside the program: the controller switches the frame and no
// browser is involved.
void HelpnSupport::redirect_to_picture_frame() { controller().show_frame(PageKind::PictureFrame); }

HelpnSupportCOR::HelpnSupportCOR(QWidget* parent, Controller& controller, Services& services)
    : HelpnSupport(parent, controller, services, NavFamily::Corporate) {}

}  // namespace stavora
