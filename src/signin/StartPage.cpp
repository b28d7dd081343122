/*
 * Draws the landing page and leads on from it: one picture opens Page1, the other Page2.
 * Everything happens in the constructor, which places texts, pictures and shapes on one canvas and
 * binds the two clickable pictures.
 */
#include "signin/StartPage.h"

#include <algorithm>

#include "ui/fonts.h"
#include "ui/images.h"

namespace stavora {

StartPage::StartPage(QWidget* parent, Controller& controller, Services& services)
    : Page(parent, controller, services, QStringLiteral("Landingassets")) {
    const QColor white("#FFFFFF");
    const QColor accent("#2180C6");
    const QColor black("#000000");
    // One pixel narrower than the window.
    ui::Canvas* c = make_canvas(1145, 744, black);

    c->create_text(90, 50, QStringLiteral("Stavora"), ui::inter_px(12, "ExtraBold"), white);
    // Shared by four texts in rows 60 pixels apart, at 130, 190 and 250. The first row is two
    // texts because its words differ in colour.
    const QFont headline = ui::inter_px(60, "ExtraBold");
    c->create_text(41, 130, QStringLiteral("Healthy"), headline, white);
    c->create_text(277, 130, QStringLiteral("Posture"), headline, accent);
    c->create_text(41, 190, QStringLiteral("Made Easy"), headline, white);
    c->create_text(41, 250, QStringLiteral("with Stavora"), headline, white);
    c->create_text(41, 349,
                   QStringLiteral("The ultimate app designed to improve your posture and "
                                  "enhance your well-being. "),
                   ui::inter_px(14), white);
    c->create_image(834, 375, load_asset("image_2.png"));
    image_3_ = c->create_image(113, 470, load_asset("image_3.png"));
    // The constructor's parameter hides the method of the same name, so this-> is needed to reach
    // the method.
    c->bind(image_3_, [this] { this->controller().show_frame(PageKind::Page1); });
    image_4_ = c->create_image(330, 470, load_asset("image_4.png"));
    c->bind(image_4_, [this] { this->controller().show_frame(PageKind::Page2); });
    c->create_rectangle(1109, 38, 1117, 46, black);
    c->create_rectangle(1093, 38, 1101, 46, black);
    c->create_rectangle(1077, 38, 1085, 46, black);
    c->create_image(555, 685, load_asset("image_5.png"));

    // The logo at half size, each side rounded down.
    const QImage logo = ui::load_image_or_throw(relative_to_assets("image_1.png"));
    // Integer division rounds down, so 55 by 41 becomes 27 by 20. A side of 1 would become 0,
    // which max() raises back to 1.
    c->create_image(54, 62, QPixmap::fromImage(
                                ui::scale_lanczos(logo, std::max(1, logo.width() / 2), std::max(1, logo.height() / 2))));
}

}  // namespace stavora
