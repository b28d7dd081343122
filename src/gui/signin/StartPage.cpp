/*
 * Builds the landing page from one constant table of texts, pictures and rectangles, which a
 * single ui::place call puts on the page's canvas. Pictures come through a loader that treats the
 * logo separately from the rest. The two handlers passed along ask the controller to show the
 * login or the registration page, and the ids of those two pictures are kept for the accessors.
 */
#include "gui/signin/StartPage.h"

#include <algorithm>

#include "gui/ui/images.h"
#include "gui/ui/layout.h"

namespace stavora {
namespace {

constexpr const char* kWhite = "#FFFFFF";
constexpr const char* kAccent = "#2180C6";
constexpr const char* kBlack = "#000000";
constexpr const char* kLogo = "image_1.png";  // drawn at half its size

constexpr ui::LayoutItem kItems[] = {
    ui::text("Stavora", 90, 50, ui::px(12, "ExtraBold"), kWhite),
    ui::text("Healthy", 41, 130, ui::px(60, "ExtraBold"), kWhite),
    ui::text("Posture", 277, 130, ui::px(60, "ExtraBold"), kAccent),
    ui::text("Made Easy", 41, 190, ui::px(60, "ExtraBold"), kWhite),
    ui::text("with Stavora", 41, 250, ui::px(60, "ExtraBold"), kWhite),
    ui::text("The ultimate app designed to improve your posture and enhance your well-being. ", 41,
             349, ui::px(14), kWhite),
    ui::picture("image_2.png", 834, 375),
    ui::picture("image_3.png", 113, 470, "login", "login", "Log In"),
    ui::picture("image_4.png", 330, 470, "register", "register", "Register"),
    ui::rectangle(1109, 38, 1117, 46, kBlack),
    ui::rectangle(1093, 38, 1101, 46, kBlack),
    ui::rectangle(1077, 38, 1085, 46, kBlack),
    ui::picture("image_5.png", 555, 685),
    ui::picture(kLogo, 54, 62),
};

}  // namespace

StartPage::StartPage(QWidget* parent, Controller& controller, Services& services)
    : Page(parent, controller, services, QStringLiteral("Landingassets")) {
    // One pixel narrower than the window.
    ui::Canvas* c = make_canvas(1145, 744, QColor(kBlack));
    auto load = [this](const QString& file) -> ui::Picture {
        if (file != kLogo) return picture_from(asset_folder(), file);
        // The logo at half size, each side rounded down.
        const QImage logo = ui::load_image_or_throw(relative_to_assets(file));
        // Integer halving turns a side of 45 into 22, and the floor of 1 keeps a side of one pixel
        // from becoming 0.
        return QPixmap::fromImage(
            ui::scale_lanczos(logo, std::max(1, logo.width() / 2), std::max(1, logo.height() / 2)));
    };
    const ui::Placed placed = ui::place(
        *c, this, kItems, load,
        {{"login", [this] { this->controller().show_frame(PageKind::LoginPage); }},
         {"register", [this] { this->controller().show_frame(PageKind::RegistrationPage); }}});
    // The names looked up here must match the strings in kItems and the keys of the handler list
    // above, so rename them in all three places.
    image_3_ = placed.id("login");
    image_4_ = placed.id("register");
}

}  // namespace stavora
