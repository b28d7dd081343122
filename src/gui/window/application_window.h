#pragma once
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/account/outcome.h"
#include "gui/shell/controller.h"
#include "gui/shell/page.h"
#include "gui/shell/services.h"
#include "gui/window/page_factory.h"

class QStackedWidget;

namespace stavora {

class BreakAlarm;
class ScalableContent;
class Page;

// The one fixed-size top-level window (shrunk as a whole where a screen is too small) holding the
// stack of twenty pages. Start-up builds the start page; every other page is built when it is
// first shown or asked for by its kind, and then stays.
class ApplicationWindow : public QWidget, public Controller {
    Q_OBJECT

  public:
    struct Options {
        std::vector<PageEntry> pages = default_page_factories();
        // Told each start-up step as it happens (tests, timing).
        std::function<void(std::string_view step)> on_step;
        // Shrinks the content when the window with its frame does not fit the screen.
        bool fit_screen = false;
        // The screen's available area (tests); unset: the window's screen.
        std::function<QRect()> available_area;
    };

    // The window's inner size at scale 1.
    static constexpr QSize kContentSize{1146, 744};

    explicit ApplicationWindow(Services& services);
    ApplicationWindow(Services& services, Options options);
    ~ApplicationWindow() override;

    // Controller
    void show_frame(PageKind kind) override;
    Page* page(PageKind kind) const override;
    Page* built_page(PageKind kind) const override;
    void hand_record(PageKind kind, const UserRecord& record) override;
    void pages_signed_out() override;
    long long ms_since_start() const override;
    PageKind current_page() const override { return current_; }
    QWidget* root() override { return this; }
    void bring_to_front() override;
    BreakSwitch* breaks() override;

    std::filesystem::path resource_path(const std::string& name) const;
    UserRecord load_user_data(const std::string& file = "user_data.json") const;
    void handle_auto_login();
    void take_auto_login(const struct SignInAnswer& answer);
    void on_closing();
    // A later start of the program on this data folder: the window shows and comes forward.
    void come_forward();
    // SIGTERM or SIGINT: as a close, a run ends and writes its record, then the program ends with
    // 0.
    void end_cleanly();
    // Asked at each close request (the window manager's or the window's own): true hides the
    // window and the program goes on (the tray keeps it); false or unset ends the program.
    void set_close_hides(std::function<bool()> hides) { close_hides_ = std::move(hides); }

    BreakAlarm& ba_timer() { return *ba_timer_; }
    const UserRecord& user_data() const { return user_data_; }
    Services& services() { return services_; }
    // The kinds the window can build, in their factories' order.
    const std::vector<PageKind>& registered() const { return kinds_; }
    // The kinds built so far, in the order they were built.
    const std::vector<PageKind>& built_kinds() const { return built_; }
    // Measures the screen's available area and the frame again and shrinks or restores the
    // content to fit (with fit_screen).
    void fit_to_screen();
    double content_scale() const;

  signals:
    // A page was just built (at start-up or on its first show), before anyone uses it.
    void page_built(stavora::PageKind kind, stavora::Page* page);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

  private:
    void step(std::string_view name);
    void set_up_window();
    void create_container();
    Page* build(PageKind kind);
    void close_requested();
    void end_process(int status);
    void follow_screen();
    QMargins frame_margins();
    class CloseRequests;

    Services& services_;
    Options options_;
    ScalableContent* container_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    std::map<PageKind, Page*> frames_;
    std::vector<PageKind> kinds_;
    std::vector<PageKind> built_;
    std::vector<PageKind> building_;
    long long started_ms_ = 0;
    bool signed_out_ = false;
    // Records handed to kinds not built yet, taken as each is built.
    std::map<PageKind, UserRecord> pending_records_;
    UserRecord user_data_;
    std::unique_ptr<BreakAlarm> ba_timer_;
    std::unique_ptr<CloseRequests> close_requests_;
    std::unique_ptr<class ContentScaler> scaler_;
    class PageCall* auto_login_call_ = nullptr;
    bool frame_seen_ = false;
    bool fit_queued_ = false;
    bool screen_followed_ = false;
    QMetaObject::Connection screen_area_;
    std::function<bool()> close_hides_;
    PageKind current_ = PageKind::StartPage;
};

}  // namespace stavora
