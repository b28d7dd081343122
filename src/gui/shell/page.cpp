/*
 * Gives pages their black ground, canvas, asset paths and start-relative timers. A picture's file
 * name becomes a path below the program folder, then a cache lookup, and only a miss decodes the
 * file. Layout tables get loaders that put off this lookup, while load_asset does it at once.
 * Hiding a page lets its pictures go again. A page must call make_canvas before place_assets,
 * which dereferences the canvas unchecked.
 */
#include "gui/shell/page.h"

#include <exception>

#include "core/platform/browser.h"
#include "core/platform/console.h"
#include "core/platform/settings.h"
#include "gui/ui/images.h"

namespace stavora {

Page::Page(QWidget* parent, Controller& controller, Services& services, const QString& asset_folder)
    : QWidget(parent), controller_(controller), services_(services), asset_folder_(asset_folder) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    resize(1146, 744);
}

Page::~Page() = default;

void Controller::hand_record(PageKind kind, const UserRecord& record) {
    if (Page* p = page(kind)) p->update_user_data(record);
}

ui::Canvas* Page::make_canvas(int width, int height, const QColor& bg) {
    canvas_ = new ui::Canvas(this, width, height, bg);
    canvas_->move(0, 0);
    // Puts the canvas at the bottom of the stack, so child widgets the page already has are not
    // covered by it.
    canvas_->lower();
    return canvas_;
}

QString Page::asset_in(const QString& folder, const QString& file) const {
    auto p = services_.paths.program_dir / folder.toStdString() / file.toStdString();
    return QString::fromStdString(p.string());
}

QString Page::relative_to_assets(const QString& file) const {
    return asset_in(asset_folder_, file);
}

QPixmap Page::load_asset(const QString& file) const { return load_asset_from(asset_folder_, file); }

namespace {

// Pictures never change: pages that show the same file share one decoded copy.
QPixmap shared_pixmap(PictureCache* cache, const QString& path) {
    // Without a cache each call decodes the file anew.
    if (cache) {
        auto it = cache->find(path);
        if (it != cache->end()) return it->second;
    }
    QPixmap pm = ui::load_pixmap_or_throw(path);
    // Reached only after a successful load: a load that throws leaves no entry behind.
    if (cache) cache->emplace(path, pm);
    return pm;
}

}  // namespace

QPixmap Page::load_asset_from(const QString& folder, const QString& file) const {
    return shared_pixmap(services_.pictures, asset_in(folder, file));
}

ui::Picture Page::picture_from(const QString& folder, const QString& file) const {
    const QString path = asset_in(folder, file);
    // The lambda holds copies of the cache pointer and the path, not the page, so the cache must
    // outlive the picture.
    return ui::Picture::asset(
        path, [cache = services_.pictures, path] { return shared_pixmap(cache, path); });
}

ui::PictureLoader Page::asset_loader() const {
    return [this](const QString& file) { return picture_from(asset_folder_, file); };
}

ui::Placed Page::place_assets(std::span<const ui::LayoutItem> table, const ui::Actions& actions) {
    return ui::place(*canvas_, this, table, asset_loader(), actions);
}

void Page::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The canvas lets go first; pictures it still held would otherwise count as used in the sweep
    // below.
    if (canvas_) canvas_->release_pictures();
    ui::forget_unused_pictures(services_.pictures);
}

void Page::after_start(int ms, std::function<void()> fn) {
    // With ms 5000 and 2000 already gone, fn waits 3000 more; at 6000 it runs inside this call, so
    // whatever it uses must be set up beforehand.
    const long long left = ms - controller_.ms_since_start();
    if (left > 0)
        services_.scheduler->after(static_cast<int>(left), std::move(fn));
    else
        fn();
}

void Page::open_setting_link(const char* setting_name) const {
    try {
        services_.browser->open(services_.settings->get(setting_name));
    } catch (const std::exception& e) {
        console::error("Could not open the browser: ", e.what());
    }
}

// The type of the member pointer picks the overload, and so the lookup by id, field or button.
// Pointers are written through unchecked.
void keep(const ui::Placed& placed,
          std::initializer_list<std::pair<ui::ItemId*, const char*>> items) {
    for (const auto& [member, tag] : items) *member = placed.id(tag);
}

void keep(const ui::Placed& placed,
          std::initializer_list<std::pair<ui::Entry**, const char*>> fields) {
    for (const auto& [member, name] : fields) *member = placed.field(name);
}

void keep(const ui::Placed& placed,
          std::initializer_list<std::pair<ui::RoundedButton**, const char*>> buttons) {
    for (const auto& [member, name] : buttons) *member = placed.button(name);
}

EmptyPage::EmptyPage(QWidget* parent, Controller& controller, Services& services)
    : Page(parent, controller, services, QString()) {
    make_canvas();
}

}  // namespace stavora
