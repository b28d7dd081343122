#pragma once
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <utility>

#include "core/account/outcome.h"
#include "core/account/user_record.h"
#include "core/platform/console.h"
#include "gui/shell/connection_error.h"
#include "gui/shell/controller.h"
#include "gui/shell/services.h"
#include "gui/ui/canvas.h"
#include "gui/ui/layout.h"

namespace stavora {

// One page of the window: built completely in its constructor, never destroyed.
class Page : public QWidget {
    Q_OBJECT

  public:
    // asset_folder: the page's folder below the program folder ("" for none).
    Page(QWidget* parent, Controller& controller, Services& services, const QString& asset_folder);
    ~Page() override;

    // Pages that hold the user record override this; others ignore the record.
    virtual void update_user_data(const UserRecord& record) { (void)record; }
    // The user signed out: the page lets go of what it holds of them (their record, what
    // was typed, a run) and shows what it showed before any sign-in. The machine's own data
    // (day counts, reference pictures) stays.
    virtual void sign_out() {}

    ui::Canvas* canvas() const { return canvas_; }
    Controller& controller() const { return controller_; }
    Services& services() const { return services_; }
    const QString& asset_folder() const { return asset_folder_; }

    // The full path of a file in the page's asset folder.
    QString relative_to_assets(const QString& file) const;
    QString asset_in(const QString& folder, const QString& file) const;
    // Loads a picture of the page's folder; a missing file stops the start-up.
    QPixmap load_asset(const QString& file) const;
    QPixmap load_asset_from(const QString& folder, const QString& file) const;
    // A picture of a folder placed by its size, decoded (and shared) when first drawn.
    ui::Picture picture_from(const QString& folder, const QString& file) const;
    // The page's pictures as the layout tables take them: decoded when first drawn.
    ui::PictureLoader asset_loader() const;

    // Opens the address kept in a setting in the system's browser. A browser that cannot
    // start leaves the page as it was, with nothing shown but a line on stderr.
    void open_setting_link(const char* setting_name) const;

  protected:
    // Out of sight a page keeps no decoded pictures: they are decoded again when it is next
    // drawn, and pictures no other page shows leave the shared cache.
    void hideEvent(QHideEvent* event) override;
    // Runs fn `ms` after the window started, or at once when that time has passed: a page
    // built on its first show keeps the timing it would have had built with the window.
    void after_start(int ms, std::function<void()> fn);
    // Creates the page's canvas (background "#000000" unless given).
    ui::Canvas* make_canvas(int width = 1146, int height = 744, const QColor& bg = Qt::black);
    // Places a table on the page's canvas, its pictures from the page's folder.
    ui::Placed place_assets(std::span<const ui::LayoutItem> table, const ui::Actions& actions = {});

  private:
    Controller& controller_;
    Services& services_;
    QString asset_folder_;
    ui::Canvas* canvas_ = nullptr;
};

// Keeps the items, fields or buttons of a placed table that a page changes later in the
// members that refer to them: {&member, "tag or name"}.
void keep(const ui::Placed& placed,
          std::initializer_list<std::pair<ui::ItemId*, const char*>> items);
void keep(const ui::Placed& placed,
          std::initializer_list<std::pair<ui::Entry**, const char*>> fields);
void keep(const ui::Placed& placed,
          std::initializer_list<std::pair<ui::RoundedButton**, const char*>> buttons);

// A kind whose page is not built yet: an empty black page that ignores the record.
class EmptyPage : public Page {
    Q_OBJECT

  public:
    EmptyPage(QWidget* parent, Controller& controller, Services& services);
};

}  // namespace stavora
