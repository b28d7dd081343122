/*
 * Steps through full-page slide pictures from one folder and then leads to a dashboard. The
 * constructor lists and orders the names, places the buttons and schedules the first load_image.
 * After that a change of current_image_index_ ends either in load_image, which redraws the canvas
 * and sets the buttons to fit, or in slide_released_, which puts the drawing off until the next
 * showEvent. hideEvent drops the drawn slide and uses the same flag. take_account moves the index
 * when a record of another account comes in.
 */
#include "gui/content/TutorialPage.h"

#include <QHideEvent>
#include <QImage>
#include <QImageReader>
#include <QResizeEvent>
#include <QShowEvent>
#include <algorithm>
#include <array>
#include <optional>

#include "core/account/answers.h"
#include "core/platform/console.h"
#include "gui/shell/session.h"
#include "gui/ui/images.h"
#include "gui/ui/layout.h"

namespace stavora {
namespace {

// Compared with lower-cased names, so an ending added here must be in lower case.
const QStringList kEndings = {".png", ".jpg", ".jpeg", ".gif", ".bmp"};

constexpr ui::ButtonLook kLook{"#C3C9D2", "#111111", "gray", "black", 6, 0};
// Skip, Previous, Next, in this order.
constexpr ui::LayoutItem kButtons[] = {
    ui::button("Skip", 200, 600, 0, 0, &kLook, ui::px(14, "Bold"), "skip", "skip"),
    ui::button("Previous", 700, 600, 0, 0, &kLook, ui::px(14, "Bold"), "previous", "previous"),
    ui::button("Next", 850, 600, 0, 0, &kLook, ui::px(14, "Bold"), "next", "next"),
};

// The digits of an "F<digits>" stem without leading zeros, or nothing.
std::optional<QString> slide_number(const QString& name) {
    const int dot = name.lastIndexOf('.');
    // A name without a dot, or with its only dot in front, is its own stem.
    const QString stem = dot > 0 ? name.left(dot) : name;
    if (stem.size() < 2 || stem[0] != QChar('F')) return std::nullopt;
    for (int i = 1; i < stem.size(); ++i)
        if (stem[i] < QChar('0') || stem[i] > QChar('9')) return std::nullopt;
    // "F007.png" gives "7" and "F000.png" gives "0": the last digit stays. number_less relies on
    // the zeros being gone.
    QString digits = stem.mid(1);
    while (digits.size() > 1 && digits[0] == QChar('0')) digits.remove(0, 1);
    return digits;
}

// A slide's size from its header (a PNG's own, without the image plugins); invalid when it
// cannot be read.
QSize slide_size(const QString& path) {
    const QSize png = ui::png_size(path);
    return png.isValid() ? png : QImageReader(path).size();  // other formats: any plugin
}

// Compares two digit strings by value, however long they are.
bool number_less(const QString& a, const QString& b) {
    // Without leading zeros the longer string is the larger number, so 9 comes before 10; no
    // conversion to an integer can overflow.
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

}  // namespace

QStringList order_slides(const QStringList& names) {
    struct Slide {
        QString name;
        std::optional<QString> number;
    };
    std::vector<Slide> slides;
    for (const QString& n : names) slides.push_back({n, slide_number(n)});
    // Equal numbers and unnumbered names compare as equal, and only a stable sort keeps their
    // given order: F10.png, intro.png, F2.png, F02.jpg become F2.png, F02.jpg, F10.png, intro.png.
    std::stable_sort(slides.begin(), slides.end(), [](const Slide& a, const Slide& b) {
        if (a.number && b.number) return number_less(*a.number, *b.number);
        return a.number.has_value() && !b.number.has_value();
    });
    QStringList out;
    for (const auto& s : slides) out << s.name;
    return out;
}

TutorialPage::TutorialPage(QWidget* parent, Controller& controller, Services& services,
                           const UserRecord& startup_map)
    : Page(parent, controller, services, QStringLiteral("Tutorial")),
      tutorial_path_(services.paths.program_dir / "Tutorial"),
      user_data_(startup_map) {
    ui::Canvas* c = make_canvas(1146, 744, QColor("black"));
    const ui::Placed buttons = ui::place(*c, this, kButtons, {},
                                         {{"skip", [this] { skip_image(); }},
                                          {"previous", [this] { prev_image(); }},
                                          {"next", [this] { next_image(); }}});
    skip_ = buttons.button("skip");
    prev_ = buttons.button("previous");
    next_ = buttons.button("next");

    // Throws ui::MissingAsset out of the constructor when the folder is missing; a folder without
    // pictures gives an empty list, which load_image and the steps check for.
    images_ = load_images_from_folder();
    update_button_positions();
    after_start(100, [this] { load_image(); });
}

QStringList TutorialPage::load_images_from_folder() const {
    std::error_code ec;
    if (!std::filesystem::is_directory(tutorial_path_, ec))
        throw ui::MissingAsset(tutorial_path_.string());
    QStringList names;
    // If the folder cannot be opened here, ec takes the error and the loop has no entries.
    for (const auto& entry : std::filesystem::directory_iterator(tutorial_path_, ec)) {
        const QString name = QString::fromStdString(entry.path().filename().string());
        const QString lower = name.toLower();
        if (std::any_of(kEndings.begin(), kEndings.end(),
                        [&](const QString& e) { return lower.endsWith(e); }))
            names << name;
    }
    return order_slides(names);
}

void TutorialPage::update_user_data(const UserRecord& record) { take_account(record); }

void TutorialPage::sign_out() { take_account(make_record()); }

void TutorialPage::take_account(const UserRecord& record) {
    const auto key = [](const UserRecord& r) {
        return r ? address_key(text_member(*r, "email")) : std::string();
    };
    const std::string before = key(user_data_), after = key(record);
    user_data_ = record;
    // A new record of the same account is stored, but the slide stays where it is.
    if (after == before) return;
    // The empty key of a signed-out page is never stored, so signing out finds nothing below and
    // goes to slide 0. An account that left at index 3 gets 3 back on its return.
    if (!before.empty()) slide_of_account_[before] = current_image_index_;
    auto kept = slide_of_account_.find(after);
    const int slide = kept == slide_of_account_.end() ? 0 : kept->second;
    if (slide == current_image_index_) return;
    current_image_index_ = slide;
    // Drawn now when a slide is drawn (decoded only once on screen), else when next shown.
    if (isVisible() || !canvas()->items().empty())
        load_image();
    else
        slide_released_ = true;
}

// Rebuilds the page for the current index: first the picture, then the buttons, whose text and
// action depend on whether this is the last slide.
void TutorialPage::load_image() {
    ui::Canvas* c = canvas();
    c->clear();
    if (images_.isEmpty()) return;
    const std::string name = images_[current_image_index_].toStdString();
    const QString path = QString::fromStdString((tutorial_path_ / name).string());
    // Only the header is read here. An unreadable slide leaves the canvas empty, but the buttons
    // are still set below, so the user can step past it.
    if (!slide_size(path).isValid()) {
        console::line("Cannot read tutorial slide ", name);
    } else {
        // Decoded when first drawn, anew on every step, and held only by its item: the
        // slide on screen, nothing while the page is hidden.
        const int w = c->canvas_width(), h = c->canvas_height();
        // The loader runs after this method has returned, so it captures copies. It checks the
        // image again because the header alone does not prove that the rest decodes.
        c->create_image(w / 2.0, h / 2.0, ui::Picture(QSize(w, h), [path, name, w, h] {
                            const QImage img = ui::read_image(path);
                            if (img.isNull()) console::line("Cannot read tutorial slide ", name);
                            return QPixmap::fromImage(ui::scale_lanczos(img, w, h));
                        }));
    }
    // Also true at once for a single slide, and after Previous wraps round from the first. The
    // other branch undoes all of this when the page leaves the last slide.
    if (current_image_index_ == images_.size() - 1) {
        skip_->hide();
        next_->setText(QStringLiteral("Get Started"));
        next_->set_action([this] { go_to_dashboard(); });
    } else {
        skip_->place(int(kButtons[0].x), int(kButtons[0].y));
        skip_->show();
        next_->setText(QStringLiteral("Next"));
        next_->set_action([this] { next_image(); });
    }
}

void TutorialPage::update_button_positions() {
    // Must keep the order of kButtons, since the loop pairs the two by index.
    const std::array<ui::RoundedButton*, 3> buttons{skip_, prev_, next_};
    for (std::size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->place(int(kButtons[i].x), int(kButtons[i].y));
    skip_->show();
    prev_->show();
    next_->show();
}

void TutorialPage::resizeEvent(QResizeEvent* event) {
    Page::resizeEvent(event);
    // skip_ is null until the constructor has placed the buttons, and the first resize has no
    // valid old size; neither needs a new placement.
    if (skip_ && event->oldSize().isValid() && event->oldSize() != event->size())
        update_button_positions();
}

void TutorialPage::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    if (slide_released_) {
        slide_released_ = false;
        load_image();
    }
}

void TutorialPage::hideEvent(QHideEvent* event) {
    Page::hideEvent(event);
    // With no item drawn there is nothing to release, and the next show must not ask for a redraw.
    if (!canvas()->items().empty()) {
        canvas()->clear();
        slide_released_ = true;
    }
}

void TutorialPage::next_image() {
    if (images_.isEmpty()) return;
    current_image_index_ = (current_image_index_ + 1) % images_.size();
    load_image();
}

void TutorialPage::prev_image() {
    if (images_.isEmpty()) return;
    const int n = images_.size();
    // Adding n keeps the left side from going negative: with 5 slides, index 0 gives (0 - 1 + 5) %
    // 5 = 4, where -1 % 5 would be -1.
    current_image_index_ = (current_image_index_ - 1 + n) % n;
    load_image();
}

void TutorialPage::skip_image() { go_to_dashboard(); }

void TutorialPage::go_to_dashboard() {
    console::line((user_data_ ? user_data_->dump(-1, ' ', false, Json::error_handler_t::replace)
                              : std::string("{}")));
    // The stored value is spelled "corporal". No record, a missing field or another value leads to
    // the individual dashboard.
    const bool corporate = user_data_ && user_data_->contains("account_type") &&
                           user_data_->at("account_type") == "corporal";
    controller().show_frame(corporate ? PageKind::CorporateDashboard : PageKind::Dashboard);
}

}  // namespace stavora
