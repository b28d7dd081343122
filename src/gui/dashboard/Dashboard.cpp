#include "gui/dashboard/Dashboard.h"

#include <algorithm>
#include <chrono>

#include "core/account/answers.h"
#include "core/dashboard/format.h"
#include "core/dashboard/monitored_time.h"
#include "core/platform/console.h"
#include "core/store/posture_store.h"
#include "core/store/run_log.h"
#include "gui/shell/session.h"
#include "gui/ui/fonts.h"
#include "gui/ui/layout.h"

namespace stavora {
namespace {

constexpr const char* kWhite = "#FFFFFF";
constexpr const char* kDark = "#000000";
constexpr ui::FontSpec kTileFont = ui::px(14, "Medium");
constexpr ui::FontSpec kFigureFont = ui::px(18, "Bold");

// Quick actions, in QuickAction order: each one's background, icon and caption act alike.
constexpr std::array<const char*, 4> kQuickTags{"quick_start", "quick_help", "quick_alerts",
                                                "quick_profile"};

// The texts of the signed-in user, as they stand before any sign-in.
constexpr ui::LayoutItem kWelcome =
    ui::text("Welcome", 355, 106, ui::px(30, "ExtraBold"), kWhite, "welcome");
constexpr ui::LayoutItem kLastLogin =
    ui::text("1H ago", 578, 315, kFigureFont, kDark, "last_login");
constexpr ui::LayoutItem kLastSession =
    ui::text("24h 51m", 776, 315, kFigureFont, kDark, "last_session");

// The visible logout control lies over the bar's own logout picture; the tiles (background,
// then icon) and the quick actions' backgrounds and icons lie under all texts.
constexpr ui::LayoutItem kItems[] = {
    ui::picture("image_30.png", 118, 590, "", "logout", "Log out"),
    ui::picture("image_10.png", 435, 291),
    ui::picture("image_11.png", 435, 256),
    ui::picture("image_12.png", 624, 291),
    ui::picture("image_15.png", 625, 252),
    ui::picture("image_13.png", 806, 291),
    ui::picture("image_16.png", 810, 256),
    ui::picture("image_14.png", 987, 291),
    ui::picture("image_17.png", 987, 255),
    ui::picture("image_18.png", 381, 444),  // beside "Quick actions"
    ui::picture("image_19.png", 535, 531, "quick_start", "quick_start"),
    ui::picture("image_20.png", 416, 530, "quick_start", "quick_start"),
    ui::picture("image_21.png", 890, 531, "quick_help", "quick_help"),
    ui::picture("image_6.png", 775, 532, "quick_help", "quick_help"),
    ui::picture("image_23.png", 535, 615, "quick_alerts", "quick_alerts"),
    ui::picture("image_24.png", 419, 617, "quick_alerts", "quick_alerts"),
    ui::picture("image_25.png", 889, 615, "quick_profile", "quick_profile"),
    ui::picture("image_26.png", 775, 614, "quick_profile", "quick_profile"),
    // The first five texts change later.
    kWelcome,
    ui::text(Dashboard::PostureStatus, 390, 315, ui::px(13, "Bold"), kDark, "posture_status"),
    kLastLogin,
    kLastSession,
    ui::text("Not enough Data", 943, 316, ui::px(13, "Bold"), "#111111", "hydration"),
    ui::text("Posture on average", 373, 291, kTileFont, kDark),
    ui::text("Last Session", 585, 290, kTileFont, kDark),
    ui::text("Hours Monitored", 751, 290, kTileFont, kDark),
    ui::text("Hydration ", 951, 289, kTileFont, kDark),
    ui::text("Quick actions", 409, 430, ui::px(22, "ExtraBold"), kWhite),
    ui::text("Start Posture Monitoring", 457, 522, kTileFont, kWhite, "quick_start", "quick_start"),
    ui::text("Help & Support", 847, 522, kTileFont, kWhite, "quick_help", "quick_help"),
    ui::text("Customize Alerts", 472, 606, kTileFont, kWhite, "quick_alerts", "quick_alerts"),
    ui::text("Edit Profile", 851, 606, kTileFont, kWhite, "quick_profile", "quick_profile"),
};

}  // namespace

Dashboard::Dashboard(QWidget* parent, Controller& controller, Services& services,
                     const UserRecord& startup_map)
    : Page(parent, controller, services, "dashboardassets/frame0"),
      user_data_(startup_map ? startup_map : make_record()) {
    make_canvas();
    draw_navbar(*this, NavFamily::Individual, NavItem::Home);
    // The quick actions call the overridable steps, so the corporate page leads them to its
    // own pages.
    const ui::Placed placed =
        place_assets(kItems, {{"logout", [this] { logout(*this); }},
                              {"quick_start", [this] { start_monitor(); }},
                              {"quick_help", [this] { redirect_to_analytics(); }},
                              {"quick_alerts", [this] { redirect_to_alert(); }},
                              {"quick_profile", [this] { redirect_to_profile(); }}});
    welcome_text_ = placed.id("welcome");
    posture_status_text_ = placed.id("posture_status");
    last_login_ = placed.id("last_login");
    last_session_ = placed.id("last_session");
    hydration_text_ = placed.id("hydration");
    for (std::size_t i = 0; i < kQuickTags.size(); ++i) {
        const auto& ids = placed.all(kQuickTags[i]);
        std::copy(ids.begin(), ids.end(), quick_actions_[i].begin());
    }
    after_start(kStatusDelayMs, [this] { update_status(); });
}

void Dashboard::bind_quick_action(QuickAction action, std::function<void()> handler) {
    for (ui::ItemId id : quick_actions_[static_cast<std::size_t>(action)])
        canvas()->bind(id, handler);
}

void Dashboard::update_user_data(const UserRecord& record) {
    if (!record) return;
    // The monitor page hands back the record this page holds with its seconds grown when a
    // run stops: the growth is that run.
    const bool same_record = record == user_data_;
    user_data_ = record;
    Json& r = *user_data_;
    ui::Canvas& c = *canvas();
    show_welcome();

    const auto placed = place_last_signed_in(text_member(r, "last_signed_in"));
    if (placed.shortened && r.is_object()) r["last_signed_in"] = placed.text;
    if (placed.hours) console::line("o");
    c.set_text(last_login_, QString::fromStdString(placed.text));
    c.move_to(last_login_, placed.x, 315);

    // The larger of the service's figure and the one kept here for the account; the record
    // takes it too, so the next run adds to it.
    const std::string email = text_member(r, "email");
    Json elapsed = r.is_object() && r.contains("elapsed_time") ? r["elapsed_time"] : Json();
    const double given = elapsed.is_number() ? elapsed.get<double>() : 0;
    const store::RunLog runs(services().store->database());
    if (same_record && given > shown_seconds_) record_run(runs, email, given - shown_seconds_);
    if (!email.empty() && r.is_object()) {
        const double service = given;
        // The runs kept here, or the largest figure seen before they were kept.
        const double local = std::max(runs.total_seconds(email).value,
                                      load_monitored_seconds(services().paths.working_dir, email));
        if (local > service) {
            elapsed = local;
            r["elapsed_time"] = local;
        } else if (service > local) {
            save_monitored_seconds(services().paths.working_dir, email, service);
        }
    }
    shown_seconds_ = elapsed.is_number() ? elapsed.get<double>() : 0;
    c.set_text(last_session_, QString::fromStdString(format_elapsed_time(elapsed)));
}

void Dashboard::sign_out() {
    user_data_ = make_record();
    shown_seconds_ = 0;
    ui::Canvas& c = *canvas();
    const std::pair<ui::ItemId, ui::LayoutItem> texts[] = {
        {welcome_text_, kWelcome}, {last_login_, kLastLogin}, {last_session_, kLastSession}};
    for (const auto& [id, item] : texts) {
        c.set_text(id, QString::fromUtf8(item.content));
        c.move_to(id, item.x, item.y);
    }
}

void Dashboard::show_welcome() {
    // Employee logins have no name of their own: their address greets them instead.
    const Json& r = *user_data_;
    std::string name = text_member(r, "first_name");
    if (name.find_first_not_of(' ') == std::string::npos) name = text_member(r, "email");
    canvas()->set_text(welcome_text_, QString::fromStdString("Welcome, " + name));
}

void Dashboard::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    // The record is shared with the profile page: a name changed there shows here at once.
    if (user_data_ && user_data_->is_object() && !user_data_->empty()) show_welcome();
}

void Dashboard::record_run(const store::RunLog& runs, const std::string& email, double seconds) {
    const auto length = std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(seconds));
    const std::string started =
        Clock::format_local(services().clock->now() - length, "%Y-%m-%d %H:%M:%S");
    runs.record(email, started, seconds);
}

void Dashboard::update_status() {
    ui::Canvas& c = *canvas();
    c.set_text(hydration_text_, "Good");
    c.set_font(hydration_text_, kFigureFont.font());
    c.move_to(hydration_text_, 963, 316);
    c.set_text(posture_status_text_, "Good");
    c.set_font(posture_status_text_, kFigureFont.font());
    c.move_to(posture_status_text_, 415, 316);
}

void Dashboard::start_monitor_on(PageKind monitor) {
    console::line("redirecting to monitoring ...");
    controller().show_frame(monitor);
    // Through the monitor page's own press path, as if the user clicked its start control.
    services().scheduler->after(kStartPressDelayMs, [this, monitor] {
        Page* page = controller().page(monitor);
        if (page && page->canvas()) page->canvas()->press(864, 566);
    });
}

void Dashboard::start_monitor() { start_monitor_on(PageKind::MonitorPage); }

void Dashboard::redirect_to_analytics() { controller().show_frame(PageKind::HelpPage); }

void Dashboard::redirect_to_alert() {
    console::line("redirecting to settings");
    controller().show_frame(PageKind::MonitorPage);
}

void Dashboard::redirect_to_profile() {
    // The bar's own Profile handler.
    nav_redirect(controller(), NavFamily::Individual, NavItem::Home, NavItem::Profile);
}

}  // namespace stavora
