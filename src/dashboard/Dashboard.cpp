/*
 * Builds the home page of the individual user on a canvas and fills it from the user record. The
 * constructor draws everything from fixed layout tables and keeps the ids of the items that change
 * or can be clicked. update_user_data() then shows the name, last sign-in and monitored time,
 * bringing the record's seconds into line with the figures stored on this machine. The quick
 * actions lead to other pages, and starting a run also presses the monitor page's own control
 * after a delay.
 */
#include "dashboard/Dashboard.h"

#include <algorithm>
#include <chrono>

#include "dashboard/format.h"
#include "dashboard/monitored_time.h"
#include "monitor/posture_store.h"
#include "monitor/run_log.h"
#include "shell/session.h"
#include "ui/fonts.h"
#include "platform/console.h"

namespace stavora {
namespace {

struct Picture {
    const char* file;
    double x, y;
};

struct Text {
    const char* text;
    double x, y;
    int px;
    const char* style;
    const char* color;
};

// Tiles: background, then its icon; the texts lie over them.
constexpr std::array<Picture, 9> kTilePictures{{
    {"image_10.png", 435, 291},
    {"image_11.png", 435, 256},
    {"image_12.png", 624, 291},
    {"image_15.png", 625, 252},
    {"image_13.png", 806, 291},
    {"image_16.png", 810, 256},
    {"image_14.png", 987, 291},
    {"image_17.png", 987, 255},
    {"image_18.png", 381, 444},  // beside "Quick actions"
}};

// Quick actions in QuickAction order: background, icon, caption.
struct QuickActionLayout {
    Picture background;
    Picture icon;
    Text caption;
};
constexpr std::array<QuickActionLayout, 4> kQuickActions{{
    {{"image_19.png", 535, 531},
     {"image_20.png", 416, 530},
     {"Start Posture Monitoring", 457, 522, 14, "Medium", "#FFFFFF"}},
    {{"image_21.png", 890, 531},
     {"image_6.png", 775, 532},
     {"Help & Support", 847, 522, 14, "Medium", "#FFFFFF"}},
    {{"image_23.png", 535, 615},
     {"image_24.png", 419, 617},
     {"Customize Alerts", 472, 606, 14, "Medium", "#FFFFFF"}},
    {{"image_25.png", 889, 615},
     {"image_26.png", 775, 614},
     {"Edit Profile", 851, 606, 14, "Medium", "#FFFFFF"}},
}};

// The first five are the texts that change later, in this order.
constexpr std::array<Text, 10> kTexts{{
    {"Welcome", 355, 106, 30, "ExtraBold", "#FFFFFF"},
    {Dashboard::PostureStatus, 390, 315, 13, "Bold", "#000000"},
    {"1H ago", 578, 315, 18, "Bold", "#000000"},
    {"24h 51m", 776, 315, 18, "Bold", "#000000"},
    {"Not enough Data", 943, 316, 13, "Bold", "#111111"},
    {"Posture on average", 373, 291, 14, "Medium", "#000000"},
    {"Last Session", 585, 290, 14, "Medium", "#000000"},
    {"Hours Monitored", 751, 290, 14, "Medium", "#000000"},
    {"Hydration ", 951, 289, 14, "Medium", "#000000"},
    {"Quick actions", 409, 430, 22, "ExtraBold", "#FFFFFF"},
}};

// A missing or null member, or a record that is no object, gives an empty text. Strings come
// without quotes, other values as their JSON text: the number 42 gives "42".
std::string text_member(const Json& record, const char* name) {
    if (!record.is_object()) return {};
    auto it = record.find(name);
    if (it == record.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

// The startup record is only held here, not shown: the texts of kTexts stand until
// update_user_data() is called.
Dashboard::Dashboard(QWidget* parent, Controller& controller, Services& services,
                     const UserRecord& startup_map)
    : Page(parent, controller, services, "dashboardassets/frame0"),
      user_data_(startup_map ? startup_map : make_record()) {
    ui::Canvas& c = *make_canvas();
    draw_navbar(*this, NavFamily::Individual, NavItem::Home);
    // The visible logout control lies over the bar's own logout picture.
    const ui::ItemId logout_button = c.create_image(118, 590, load_asset("image_30.png"));
    c.bind(logout_button, [this] { logout(*this); });

    for (const auto& p : kTilePictures) c.create_image(p.x, p.y, load_asset(p.file));
    for (std::size_t i = 0; i < kQuickActions.size(); ++i) {
        const auto& q = kQuickActions[i];
        quick_actions_[i][0] =
            c.create_image(q.background.x, q.background.y, load_asset(q.background.file));
        quick_actions_[i][1] = c.create_image(q.icon.x, q.icon.y, load_asset(q.icon.file));
    }
    std::array<ui::ItemId, kTexts.size()> ids{};
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        const auto& t = kTexts[i];
        ids[i] = c.create_text(t.x, t.y, t.text, ui::inter_px(t.px, t.style), QColor(t.color));
    }
    // These indexes rely on the order of the first five entries of kTexts; moving one there would
    // send later updates to the wrong text.
    welcome_text_ = ids[0];
    posture_status_text_ = ids[1];
    last_login_ = ids[2];
    last_session_ = ids[3];
    hydration_text_ = ids[4];
    for (std::size_t i = 0; i < kQuickActions.size(); ++i) {
        const auto& t = kQuickActions[i].caption;
        quick_actions_[i][2] =
            c.create_text(t.x, t.y, t.text, ui::inter_px(t.px, t.style), QColor(t.color));
    }

    bind_quick_action(QuickAction::StartMonitoring, [this] { start_monitor(); });
    bind_quick_action(QuickAction::HelpSupport, [this] { redirect_to_analytics(); });
    bind_quick_action(QuickAction::CustomizeAlerts, [this] { redirect_to_alert(); });
    bind_quick_action(QuickAction::EditProfile, [this] { redirect_to_profile(); });

    services.scheduler->after(kStatusDelayMs, [this] { update_status(); });
}

// Binds the handler to background, icon and caption alike, so a click on whichever lies on top
// works. The ids must already be stored, and the enum's values serve as indexes, so they have to
// follow the order of kQuickActions.
void Dashboard::bind_quick_action(QuickAction action, std::function<void()> handler) {
    for (ui::ItemId id : quick_actions_[static_cast<std::size_t>(action)])
        canvas()->bind(id, handler);
}

void Dashboard::update_user_data(const UserRecord& record) {
    if (!record) return;
    // The monitor page hands back the record this page holds with its seconds grown when a
    // run stops: the growth is that run.
    const bool same_record = record == user_data_;
    // Assigned only after the comparison above, which needs the record held until now.
    user_data_ = record;
    Json& r = *user_data_;
    ui::Canvas& c = *canvas();
    c.set_text(welcome_text_, QString::fromStdString("Welcome, " + text_member(r, "first_name")));

    const auto placed = place_last_signed_in(text_member(r, "last_signed_in"));
    // The shortened text goes back into the record, so the record holds what the page shows.
    if (placed.shortened && r.is_object()) r["last_signed_in"] = placed.text;
    if (placed.hours) console::line("o");
    c.set_text(last_login_, QString::fromStdString(placed.text));
    c.move_to(last_login_, placed.x, 315);

    // The larger of the service's figure and the one kept here for the account; the record
    // takes it too, so the next run adds to it.
    const std::string email = text_member(r, "email");
    Json elapsed = r.is_object() && r.contains("elapsed_time") ? r["elapsed_time"] : Json();
    // A missing or non-numeric figure counts as 0 in the comparisons below, while `elapsed` itself
    // keeps its value for the display.
    const double given = elapsed.is_number() ? elapsed.get<double>() : 0;
    const store::RunLog runs(services().store->database());
    // With 3600 seconds shown and the same record back at 5400, a run of 1800 is logged. A
    // different record is not logged, since its larger figure is no run made here. This comes
    // before total_seconds() so that the sum below includes the new run.
    if (same_record && given > shown_seconds_) record_run(runs, email, given - shown_seconds_);
    if (!email.empty() && r.is_object()) {
        const double service = given;
        // The runs kept here, or the largest figure seen before they were kept.
        const double local =
            std::max(runs.total_seconds(email).value, load_monitored_seconds(services().paths.working_dir, email));
        // With 7200 kept here and 3600 in the record, the record and the page take 7200. With 9000
        // in the record, that figure is saved here and shown. Equal figures write nothing. A
        // failed total_seconds() reads as 0, which leaves the saved figure to decide.
        if (local > service) {
            elapsed = local;
            r["elapsed_time"] = local;
        } else if (service > local) {
            save_monitored_seconds(services().paths.working_dir, email, service);
        }
    }
    // This must be the figure after the adjustment, as it is the base for the next call. Had 3600
    // been kept while the record was raised to 7200, the next call with that record would log 3600
    // seconds nobody ran.
    shown_seconds_ = elapsed.is_number() ? elapsed.get<double>() : 0;
    c.set_text(last_session_, QString::fromStdString(format_elapsed_time(elapsed)));
}

// The run is logged after it has ended, so its start is worked out backwards: 1800 seconds logged
// at 10:00:00 start at 09:30:00. The format is the one split_by_day() parses. The status is not
// passed on; a failure has by then been written to stderr by the store.
void Dashboard::record_run(const store::RunLog& runs, const std::string& email, double seconds) {
    const auto length = std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(seconds));
    const std::string started =
        Clock::format_local(services().clock->now() - length, "%Y-%m-%d %H:%M:%S");
    runs.record(email, started, seconds);
}

// The new text takes 18 px, like the values of the two middle tiles, instead of 13, so each item
// also moves: hydration from x 943 to 963, posture from 390 to 415.
void Dashboard::update_status() {
    ui::Canvas& c = *canvas();
    c.set_text(hydration_text_, "Good");
    c.set_font(hydration_text_, ui::inter_px(18, "Bold"));
    c.move_to(hydration_text_, 963, 316);
    c.set_text(posture_status_text_, "Good");
    c.set_font(posture_status_text_, ui::inter_px(18, "Bold"));
    c.move_to(posture_status_text_, 415, 316);
}

void Dashboard::start_monitor_on(PageKind monitor) {
    console::line("redirecting to monitoring ...");
    controller().show_frame(monitor);
    // Through the monitor page's own press path, as if the user clicked its start control.
    services().scheduler->after(kStartPressDelayMs, [this, monitor] {
        // The page is looked up when the delay is over, not when the click happens; if it or its
        // canvas is not there by then, the press is dropped. The point is in the monitor page's
        // coordinates and has to follow its start control if that moves.
        Page* page = controller().page(monitor);
        if (page && page->canvas()) page->canvas()->press(864, 566);
    });
}

void Dashboard::start_monitor() { start_monitor_on(PageKind::PostureMonit); }

void Dashboard::redirect_to_analytics() { controller().show_frame(PageKind::HelpnSupport); }

// Opens the same page as start_monitor(), but schedules no press, so this handler does not start a
// run.
void Dashboard::redirect_to_alert() {
    console::line("redirecting to settings");
    controller().show_frame(PageKind::PostureMonit);
}

void Dashboard::redirect_to_profile() {
    // The bar's own Profile handler.
    nav_redirect(controller(), NavFamily::Individual, NavItem::Home, NavItem::Profile);
}

}  // namespace stavora
