#include "gui/monitor/MonitorPage.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <opencv2/imgproc.hpp>

#include "core/account/answers.h"
#include "core/monitor/reference_frames.h"
#include "core/platform/console.h"
#include "core/store/run_log.h"
#include "gui/dashboard/Dashboard.h"
#include "gui/dashboard/navbar.h"
#include "gui/monitor/break_alarm.h"
#include "gui/shell/session.h"
#include "gui/shell/store_failure.h"
#include "gui/ui/fonts.h"
#include "gui/ui/layout.h"
#include "gui/ui/widgets.h"

namespace stavora {
namespace {

const QString kFolder = "posturemassets/frame0";

const char* kGoodInstruction = "Good job now maintain a healthy posture";
const char* kBadInstruction = "Bad posture detected! Please correct your\nposture.";
const char* kUnknownInstruction = "Posture not recognized. Please adjust your\nposition.";

const char* kPausedPrefix = "Paused: monitoring resumes in ";
const char* kLockedText = "Screen locked: the camera is off until it is unlocked.";
const char* kAwayText = "No one in view: counting paused until you are back.";
const char* kReferenceHint =
    "The references may not fit any more: capture good and bad posture again.";
constexpr const char* kPauseButton = "Pause monitoring";

// What the page says about the run beyond the described texts.
const char* kIdleText = "Not monitoring: nobody is being watched.";
const char* kBadgeOn = "\u25CF Monitoring";
const char* kBadgePaused = "\u25CF Monitoring paused";
const char* kBadgePreview = "\u25CF Preview only";
const QColor kBadgeColour("#4ADE80");
const QString kStartLitTag = "start_lit";
// The start control's picture, lit around while a run is on.
const QRectF kStartControl(830, 561, 144, 32);

constexpr const char* kLight = "#FFFFFF";
constexpr ui::FontSpec kSmall = ui::px(10, "Medium");
constexpr ui::FontSpec kControlText = ui::px(10, "Bold");

// After the bar: the page's own logout picture lies over the bar's.
constexpr ui::LayoutItem kItems[] = {
    ui::picture("image_30.png", 118, 590, "", "logout", "Log out"),
    ui::picture("image_3.png", 145.87, 71.20),
    ui::text("Live Video Feed :", 442, 138, ui::px(28, "ExtraBold"), kLight),
    ui::picture("image_11.png", 396, 157),
    ui::text("Posture Status:", 404, 415, ui::px(22, "Bold"), kLight),
    ui::picture("image_92.png", 680, 431, "status"),  // not recognised, until a verdict
    ui::picture("image_14.png", 560, 585),
    ui::picture("image_15.png", 446, 526),
    ui::picture("image_16.png", 447, 527),
    ui::text("Customize alerts", 481, 518, ui::px(14, "Bold"), kLight),
    ui::text("Visual alerts", 474, 556, kSmall, kLight),
    ui::text("Audio alerts", 474, 610, kSmall, kLight),
    ui::text("Break alerts", 474, 638, kSmall, kLight),
    ui::text("Track Hydration", 474, 582, kSmall, kLight),
    // The toggles show their "on" pictures at start.
    ui::toggle("image_19.png", 607.62, 588.67, "toggle_hydration", "toggle_hydration",
               "Track Hydration", true),
    ui::toggle("image_17.png", 607.62, 562.76, "toggle_visual", "toggle_visual", "Visual alerts",
               true),
    ui::toggle("image_18.png", 607.62, 614.57, "toggle_audio", "toggle_audio", "Audio alerts",
               true),
    ui::toggle("image_18.png", 607.62, 640.57, "toggle_break", "toggle_break", "Break alerts",
               true),
    ui::picture("image_20.png", 910, 585),
    ui::picture("image_21.png", 795, 527),
    ui::text("Monitoring Settings", 829, 519, ui::px(14, "Bold"), kLight),
    ui::picture("image_22.png", 902, 626, "stop_control", "stop"),
    ui::picture("image_23.png", 795, 527),
    ui::picture("image_24.png", 902, 577, "start_control", "start"),
    ui::text("Stop Monitoring", 863, 619, kControlText, kLight, "", "stop"),
    ui::text("Start Monitoring", 864, 566, kControlText, kLight, "", "start"),
};

// Messages of a run, shown for a while.
constexpr ui::FontSpec kMessageFont = ui::px(14, "Bold");
constexpr ui::LayoutItem kMonitoringOn =
    ui::text("Monitoring is on", 900, 450, kMessageFont, kLight);

constexpr std::array<std::pair<MonitorPage::Toggle, const char*>, 4> kToggleTags{{
    {MonitorPage::VisualAlerts, "toggle_visual"},
    {MonitorPage::TrackHydration, "toggle_hydration"},
    {MonitorPage::AudioAlerts, "toggle_audio"},
    {MonitorPage::BreakAlerts, "toggle_break"},
}};

// Buttons are named by their captions.
constexpr ui::ButtonLook kGreyLook{"#C3C9D2", "#111111", "gray", "black", 6, 0};
constexpr ui::ButtonLook kBadLook{"#B81616", "white", "gray", "black", 6, 0};
constexpr ui::ButtonLook kGoodLook{"#1B8420", "white", "gray", "black", 6, 0};
constexpr ui::ButtonLook kPauseLook{"#2B2B2B", "white", "gray", "black", 6, 0};
constexpr ui::LayoutItem kButtons[] = {
    ui::button("Check Streak", 800, 80, 0, 0, &kGreyLook, ui::px(14, "Bold"), "Check Streak",
               "check_streak"),
    ui::button("Switch Webcam", 960, 80, 0, 0, &kGreyLook, ui::px(14, "Bold"), "Switch Webcam",
               "switch_webcam"),
    ui::button("Capture Bad Posture", 850, 200, 250, 50, &kBadLook, ui::px(21, "Bold"),
               "Capture Bad Posture", "capture_bad"),
    ui::button("Capture Good Posture", 850, 340, 250, 50, &kGoodLook, ui::px(21, "Bold"),
               "Capture Good Posture", "capture_good"),
    // Comfort: the pause button; its choices follow in a menu.
    ui::button(kPauseButton, 850, 400, 250, 30, &kPauseLook, ui::px(14, "Bold"), "pause_button",
               "pause"),
};

// Texts the run fills in: the comfort line and the reference hint; then visible states, in
// places the layout leaves free: the idle note and the reason for a plain preview on the
// comfort line (empty in both states: pauses clear the reason, and nobody is away without
// classification), the run badge under the two controls, and the chosen camera under
// "Switch Webcam".
constexpr ui::LayoutItem kStateTexts[] = {
    ui::text("", 404, 462, ui::px(12, "Bold"), kLight, "comfort"),
    ui::text("", 404, 482, ui::px(11, "Bold"), kLight, "reference_hint"),
    ui::text("", 404, 462, ui::px(12, "Bold"), kLight, "idle"),
    ui::text("", 404, 462, ui::px(12, "Bold"), kLight, "reason"),
    ui::text("", 832, 648, ui::px(11, "Bold"), "#4ADE80", "run_badge"),
    ui::text("", 800, 116, ui::px(12, "Bold"), kLight, "camera"),
    ui::text("", 404, 486, ui::px(10, "Bold"), "#F87171", "store"),
};

QString camera_number(int index) { return QString::number(index + 1); }

// Why nothing is watched, when a run ended for a reason the user should know.
QString camera_did_not_open_text(int index) {
    return "Not monitoring: camera " + camera_number(index) +
           " did not open. Check that it is connected and not used by another\nprogram, or "
           "choose another with Switch Webcam.";
}
QString camera_changed_text(int index) {
    return "Not monitoring: the run ended because the camera changed.\nStart again to watch "
           "camera " +
           camera_number(index) + ".";
}

// "Camera 2" or "Cameras 2, 3".
QString cameras_named(const std::vector<int>& indices) {
    QStringList numbers;
    for (int i : indices) numbers << camera_number(i);
    return (indices.size() == 1 ? "Camera " : "Cameras ") + numbers.join(", ");
}
const char* kResumeButton = "Resume now";

// Shortest text that reads back as the same number (as a wall clock or a total of seconds).
std::string number_text(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

void say(const std::string& line) { console::line(line); }

void say_camera_error(int index) {
    console::line("Error: Could not open webcam with index ", index);
}

std::string capture_not_saved_text(bool good, const CaptureOutcome& out) {
    return std::string(good ? "The good posture frame" : "The bad posture frames") +
           " could not be saved: " + out.saved.error + ". " + (good ? "It is" : "They are") +
           " used until Stavora closes.";
}

// Read once per page, when it is built: the run judges by it, the references are made for it.
MatchMethod chosen_method(const Services& services) {
    return services.settings ? parse_posture_method(services.settings->get(setting::posture_method))
                             : MatchMethod::Nearest;
}

}  // namespace

MonitorPage::MonitorPage(QWidget* parent, Controller& controller, Services& services,
                         const UserRecord& startup_map)
    : MonitorPage(parent, controller, services, startup_map, controller.root(),
                  controller.breaks()) {}

MonitorPage::MonitorPage(QWidget* parent, Controller& controller, Services& services,
                         const UserRecord& startup_map, QWidget* root, BreakSwitch* breaks)
    : Page(parent, controller, services, kFolder),
      root_(root),
      breaks_(breaks),
      user_data_(startup_map ? startup_map : make_record()),
      dispatcher_(),
      scaler_(kPreviewWidth, kPreviewHeight, PreviewScaler::Format::Bgra) {
    comfort_ = comfort_settings(services.settings);
    // Before the page is drawn: the drawing shows the session's state.
    MonitoringSession::Handlers sh;
    sh.start_run = [this](bool resuming) { resuming ? restart_run() : start_run(); };
    sh.stop_run = [this] { pause_run(); };
    sh.ended = [this] { clear_run_state(); };
    sh.changed = [this] { show_session_state(); };
    session_ = std::make_unique<MonitoringSession>(
        *services.scheduler, *services.clock, std::move(sh),
        MonitoringSession::Options{comfort_.pause_on_screen_lock, comfort_.snooze_tomorrow_hour});
    build();
    load_frames();
    MonitoringRun::Handlers h;
    h.opened = [this] { on_run_opened(); };
    h.references_checked = [this](bool classifying) { on_references_checked(classifying); };
    h.frame = [this](const RunFrame& f) { on_frame(f); };
    h.ended = [this](RunEnd why, const std::string& detail) { on_run_ended(why, detail); };
    MonitoringRun::Options options;
    options.shown_width = kPreviewAreaWidth;    // the area cuts the picture at its right and
    options.shown_height = kPreviewAreaHeight;  // bottom edges: the rest is never seen
    options.alert_after_ms = comfort_.alert_after_seconds * 1000;
    options.away_after_ms = comfort_.away_after_seconds * 1000;
    options.reference_check_ms = comfort_.reference_check_seconds * 1000;
    options.method = chosen_method(services);
    options.store = services.store;
    run_ = std::make_unique<MonitoringRun>(*services.cameras, *services.scheduler, *services.clock,
                                           dispatcher_, references_, std::move(h), options);
}

MonitorPage::~MonitorPage() {
    run_.reset();  // its handlers reach into the page
    for (TimerId t : {update_frame_id_, instruction_timer_, instruction_hold_timer_,
                      monitoring_on_timer_, run_record_timer_})
        if (t) services().scheduler->cancel(t);
}

void MonitorPage::build() {
    ui::Canvas* c = make_canvas(1146, 744, Qt::black);

    // The bar first, into the left column.
    draw_navbar(*this, NavFamily::Individual, NavItem::PostureMonitoring);
    if (!logout) logout = [this] { stavora::logout(*this); };
    place_controls();
    place_buttons();
    pause_menu_ = new QMenu(this);
    pause_menu_->setObjectName("pause_menu");
    for (SnoozeChoice choice : kSnoozeChoices) {
        QAction* a = pause_menu_->addAction(QString::fromStdString(snooze_label(choice)));
        connect(a, &QAction::triggered, this, [this, choice] { snooze(choice); });
    }
    const ui::Placed texts = ui::place(*c, this, kStateTexts, {});
    keep(texts, {{&comfort_text_, "comfort"},
                 {&reference_hint_, "reference_hint"},
                 {&idle_text_, "idle"},
                 {&reason_text_, "reason"},
                 {&run_badge_, "run_badge"},
                 {&camera_text_, "camera"},
                 {&store_text_, "store"}});
    update_run_state();
}

void MonitorPage::place_controls() {
    ui::Canvas& c = *canvas();
    ui::Actions actions{{"logout",
                         [this] {
                             if (logout) logout();
                         }},
                        {"start", [this] { toggle_monitoring(); }},
                        {"stop", [this] { stop_monitoring(); }}};
    for (const auto& [which, tag] : kToggleTags)
        actions[tag] = [this, which = which] { toggle_click(which); };
    const ui::Placed placed = place_assets(kItems, actions);
    status_good_ = load_asset("image_90.png");
    status_bad_ = load_asset("image_91.png");
    status_item_ = placed.id("status");
    status_unknown_ = c.image(status_item_);
    status_paused_ = load_asset("image_93.png");
    status_locked_ = load_asset("image_94.png");
    toggle_off_ = load_asset("image_25.png");
    for (const auto& [which, tag] : kToggleTags) {
        toggles_[which].item = placed.id(tag);
        toggles_[which].on_picture = c.image(toggles_[which].item);
    }
    c.name_item(status_item_, QStringLiteral("Posture Status"), ui::Role::Status);
    // Each panel is read whole: the alerts, then the run's controls.
    for (const auto& [which, tag] : kToggleTags) c.set_tab_group(toggles_[which].item, 1);
    c.set_tab_group(placed.id("start_control"), 2);
    c.set_tab_group(placed.id("stop_control"), 2);
    c.name_picture(status_unknown_, QStringLiteral("Not recognised"));
    c.name_picture(status_good_, QStringLiteral("Good Posture"));
    c.name_picture(status_bad_, QStringLiteral("Bad Posture"));
    c.name_picture(status_paused_, QStringLiteral("Paused"));
    c.name_picture(status_locked_, QStringLiteral("Screen locked"));
}

void MonitorPage::place_buttons() {
    const ui::Placed placed = ui::place(*canvas(), this, kButtons, {},
                                        {{"check_streak", [this] { check_streak(); }},
                                         {"switch_webcam", [this] { switch_webcam(); }},
                                         {"capture_bad", [this] { capture_bad_posture(); }},
                                         {"capture_good", [this] { capture_good_posture(); }},
                                         {"pause", [this] { on_pause_button(); }}});
    keep(placed, {{&check_streak_button_, "Check Streak"}, {&pause_button_, "pause_button"}});
}

void MonitorPage::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    update_run_state();  // the store may have failed since the page was last seen
}

void MonitorPage::update_user_data(const UserRecord& record) {
    if (record) user_data_ = record;
}

void MonitorPage::sign_out() {
    if (session_->monitoring() || session_->timing()) {
        stop_monitoring();
    } else {  // the switch preview
        release_switch_camera();
        if (webcam_label_) remove_webcam_label();
    }
    idle_reason_.clear();
    update_run_state();
    user_data_ = make_record();
}

// ---------------------------------------------------------------- preview area

// B,G,R,255 bytes are Format_RGB32's pixels on this byte order, painted by a plain copy.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);

PreviewArea::PreviewArea(QWidget* parent, QSize size)
    : QWidget(parent), buffers_(std::make_shared<PreviewPair>(size.width(), size.height())) {
    resize(size);
    for (int i = 0; i < 2; ++i) {
        cv::Mat& m = buffers_->picture[i];
        images_[i] =
            QImage(m.data, m.cols, m.rows, static_cast<qsizetype>(m.step), QImage::Format_RGB32);
    }
}

void PreviewArea::show_frame(const cv::Mat& bgra) {
    if (bgra.type() != CV_8UC4 || bgra.empty()) return;
    int which = bgra.data == buffers_->picture[0].data   ? 0
                : bgra.data == buffers_->picture[1].data ? 1
                                                         : -1;
    if (which < 0) {  // someone else's picture (a capture's): into the one not shown
        which = shown_ == 0 ? 1 : 0;
        cv::Mat& into = buffers_->picture[which];
        const cv::Rect part(0, 0, std::min(into.cols, bgra.cols), std::min(into.rows, bgra.rows));
        bgra(part).copyTo(into(part));
    }
    if (shown_ < 0)  // from the first frame on nothing behind the area shows
        setAttribute(Qt::WA_OpaquePaintEvent, images_[which].size() == size());
    shown_ = which;
    repaint();
}

void PreviewArea::paintEvent(QPaintEvent* event) {
    if (shown_ < 0) return;
    QPainter p(this);
    p.drawImage(event->rect(), images_[shown_], event->rect());
}

void MonitorPage::create_webcam_label() {
    auto* label = new PreviewArea(this, QSize(kPreviewAreaWidth, kPreviewAreaHeight));
    label->setObjectName("webcam_label");
    label->move(500, 200);
    label->show();
    label->raise();
    webcam_label_ = label;
}

void MonitorPage::remove_webcam_label() {
    // Without its area neither the run nor the switch preview goes on.
    run_->stop();
    if (update_frame_id_) services().scheduler->cancel(update_frame_id_);
    update_frame_id_ = 0;
    if (!webcam_label_) return;
    webcam_label_->hide();
    webcam_label_->deleteLater();
    webcam_label_ = nullptr;
}

void MonitorPage::show_preview(const cv::Mat& bgra) {
    // The run's frames are the area's own pictures: shown without a copy.
    if (webcam_label_) webcam_label_->show_frame(bgra);
}

cv::Mat MonitorPage::scale_shown(const cv::Mat& bgr) const {
    // The area cuts the picture at its right and bottom edges: centred, the cut would take
    // the posture caption drawn near its top-left corner with it.
    return scaler_.scale_part(bgr, kPreviewAreaWidth, kPreviewAreaHeight);
}

bool MonitorPage::has_camera() const { return cap_ != nullptr || run_->active(); }

void MonitorPage::release_switch_camera() {
    if (update_frame_id_) services().scheduler->cancel(update_frame_id_);
    update_frame_id_ = 0;
    if (cap_) cap_->release();
    cap_.reset();
}

// ---------------------------------------------------------------- reference frames

void MonitorPage::capture_bad_posture() { capture(false); }
void MonitorPage::capture_good_posture() { capture(true); }

void MonitorPage::capture(bool good) {
    // One reader of the camera: a run or a switch preview gives the camera to the capture,
    // released before the capture opens it (a device may not open twice).
    run_->stop();
    run_->join();
    idle_reason_.clear();  // the capture's box tells what came of the camera now
    session_->end();
    show_reference_hint(false);
    release_switch_camera();
    if (!webcam_label_) create_webcam_label();
    const FrameCallback on_frame = [this](const cv::Mat& frame) {
        show_preview(scale_shown(frame));  // input and timers wait meanwhile
    };
    Services& s = services();
    const CaptureOutcome out =
        good ? stavora::capture_good_posture(*s.store, *s.cameras, current_webcam_, *s.scheduler,
                                             *s.clock, *references_, on_frame)
             : stavora::capture_bad_posture(*s.store, *s.cameras, current_webcam_, *s.scheduler,
                                            *s.clock, *references_, on_frame);
    tell_capture(good, out);
    remove_webcam_label();
}

void MonitorPage::tell_capture(bool good, const CaptureOutcome& out) {
    Dialogs& dialogs = *services().dialogs;
    if (out.frames.empty()) {
        dialogs.error("Error", "No picture came from camera " +
                                   camera_number(current_webcam_).toStdString() +
                                   ". Check that it is connected and not used by another "
                                   "program, or choose another with Switch Webcam.");
        return;
    }
    if (!out.saved.ok) {
        // The frames were added to the references all the same: they serve until the end.
        dialogs.error("Error", capture_not_saved_text(good, out));
        return;
    }
    std::string text = good ? "Good Posture Captured" : "Bad Posture Captured";
    const int asked = good ? kGoodPostureFrameCount : kBadPostureFrameCount;
    const int kept = static_cast<int>(out.frames.size());
    if (kept < asked)
        text += "\n" + std::to_string(kept) + " of " + std::to_string(asked) + " pictures kept";
    dialogs.info("Success", text);
}

void MonitorPage::load_frames() {
    // Both monitor pages classify against one set: the one built second takes the first's.
    std::shared_ptr<ReferenceSet>& shared = services().references;
    if (!shared) {
        // Made for the method that judges: the nearest one keeps no grey pictures.
        shared = std::make_shared<ReferenceSet>(chosen_method(services()));
        stavora::load_frames(*shared, services().store->frames_folder());
    }
    references_ = shared;
}

// ---------------------------------------------------------------- the run

bool MonitorPage::run_active() const { return run_->active() || update_frame_id_ != 0; }

void MonitorPage::toggle_monitoring() {
    // A run already going on keeps its camera (the dashboards' shortcut presses start each
    // time it is used).
    if (run_->active()) return;
    session_->start();
}

void MonitorPage::start_run() {
    release_switch_camera();
    if (webcam_label_) remove_webcam_label();
    create_webcam_label();
    if (!services().sound->init()) say_no_audio_once();
    run_->set_audio_alerts(audio_alerts_enabled_);
    start_camera_index_ = current_webcam_;
    idle_reason_.clear();
    instruction_posture_.reset();  // a new run tells its first verdict
    classifying_.reset();
    show_reference_hint(false);
    run_->start(current_webcam_, webcam_label_->buffers());
}

// A pause ended: the same camera again, the run's time going on.
void MonitorPage::restart_run() {
    create_webcam_label();
    run_->set_audio_alerts(audio_alerts_enabled_);
    run_->start(start_camera_index_, webcam_label_->buffers());
}

void MonitorPage::pause_run() {
    remove_webcam_label();  // stops the run: its thread releases the camera
    remove_monitoring_on();
    delete_instruction_text();
    instruction_posture_.reset();  // the resumed run tells its first verdict
}

void MonitorPage::wait_for_worker() { run_->wait_until_idle(); }

void MonitorPage::start_timer() {
    say(number_text(*session_->start_time()));
    begin_run_row();
}

void MonitorPage::begin_run_row() {
    if (run_record_timer_) services().scheduler->cancel(run_record_timer_);
    run_record_timer_ = 0;
    const store::RunLog runs(services().store->database());
    const std::string email = user_data_ ? text_member(*user_data_, "email") : std::string();
    auto row = runs.begin(email, Clock::format_local(services().clock->now(), "%Y-%m-%d %H:%M:%S"));
    run_row_ = row ? row.value : 0;
    if (!row) tell_store_failure(services(), row.error);
    schedule_run_record();
}

void MonitorPage::schedule_run_record() {
    if (!run_row_) return;
    run_record_timer_ = services().scheduler->after(kRunRecordMs, [this] {
        run_record_timer_ = 0;
        if (!session_->timing() || !session_->start_time()) return;
        record_run_seconds(session_->monitored_seconds());
        schedule_run_record();
    });
}

bool MonitorPage::record_run_seconds(double seconds) {
    if (!run_row_) return false;
    const store::Status s = store::RunLog(services().store->database()).update(run_row_, seconds);
    if (!s) tell_store_failure(services(), s.error);
    return bool(s);
}

void MonitorPage::end_run() {
    if (session_->monitoring() || session_->timing()) stop_monitoring();
    run_->write_counts();  // the process ends without waiting for the run's thread
}

void MonitorPage::say_no_audio_once() {
    if (no_audio_said_) return;
    no_audio_said_ = true;
    say("No audio output: monitoring runs without sound.");
}

void MonitorPage::on_run_opened() {
    if (session_->run_opened()) start_timer();
}

void MonitorPage::on_references_checked(bool classifying) {
    classifying_ = classifying;
    update_run_state();
    if (!classifying) {
        // The camera is shown plain; nothing is classified or counted.
        say("Please capture good and bad posture frames before starting monitoring.");
        return;
    }
    ui::Canvas* c = canvas();
    remove_monitoring_on();
    monitoring_on_ = ui::place_item(*c, kMonitoringOn);
    c->viewport()->update();
    monitoring_on_timer_ = services().scheduler->after(kMonitoringOnMs, [this] {
        monitoring_on_timer_ = 0;
        remove_monitoring_on();
    });
    say("Starting real-time posture comparison...");
}

// "Monitoring is on" belongs to a run that goes on: it goes with the run's end or pause.
void MonitorPage::remove_monitoring_on() {
    if (monitoring_on_timer_) services().scheduler->cancel(monitoring_on_timer_);
    monitoring_on_timer_ = 0;
    if (monitoring_on_ && canvas()) canvas()->remove(monitoring_on_);
    monitoring_on_ = 0;
}

void MonitorPage::on_run_ended(RunEnd why, const std::string& detail) {
    // The page says why nobody is watched when the camera would not open.
    if (why == RunEnd::CameraDidNotOpen)
        idle_reason_ = camera_did_not_open_text(start_camera_index_);
    session_->end();
    switch (why) {
        case RunEnd::CameraDidNotOpen:
            say_camera_error(start_camera_index_);
            break;
        case RunEnd::ReadFailed:
            say("Error capturing frame during monitoring.");
            break;
        case RunEnd::ClassifyFailed:
            say("Error classifying frame during monitoring: " + detail);
            break;
    }
}

// The audio alerts toggle governs the sound; the visual alerts toggle the raise and the
// notification, each as its setting allows.
void MonitorPage::give_alerts(const RunFrame& f) {
    if (f.alert) {
        services().sound->load(asset_in(kFolder, "bad_posture_alert.wav").toStdString());
        services().sound->play();
    }
    if (!f.visual_alert) return;
    // Taken before the raise, which may make the window active.
    if (comfort_.notify_on_bad_posture && services().notifier &&
        !(root_ && root_->isActiveWindow()))
        services().notifier->notify("Bad posture detected!", "Please correct your posture.");
    if (comfort_.raise_on_bad_posture) {
        if (root_) {
            if (root_->isMinimized()) root_->showNormal();
            root_->raise();
            root_->activateWindow();
        }
        controller().bring_to_front();
    }
}

void MonitorPage::on_frame(const RunFrame& f) {
    give_alerts(f);
    show_preview(f.preview);
    if (f.posture != last_posture_) {
        last_posture_ = f.posture;
        emit comfort_changed();
    }
    if (f.references_doubtful) show_reference_hint(true);
    session_->set_away(f.away);
    if (!f.store_error.empty() && services().store_failure.empty())
        tell_store_failure(services(), f.store_error), update_run_state();
    if (!f.posture) return;  // a plain frame: no references to classify against
    if (f.away) {            // nobody there: nothing is counted or told
        canvas()->set_image(status_item_, status_unknown_);
        status_shown_ = StatusPicture::Unknown;  // the next verdict sets its picture again
        return;
    }
    const Posture posture = *f.posture;
    const StatusPicture shown = posture == Posture::Good  ? StatusPicture::Good
                                : posture == Posture::Bad ? StatusPicture::Bad
                                                          : StatusPicture::Unknown;
    if (shown != status_shown_) {  // the same picture again would only repaint it
        canvas()->set_image(status_item_, shown == StatusPicture::Good  ? status_good_
                                          : shown == StatusPicture::Bad ? status_bad_
                                                                        : status_unknown_);
        status_shown_ = shown;
    }
    ++posture_counters_[posture_index(posture)];
    show_instruction(posture);
}

// An instruction stays at least kInstructionMinMs, however the verdicts change meanwhile,
// and while the posture stays its text stays until its removal; a new posture brings its
// own text, each kind at most kInstructionLimit times in the page's life.
void MonitorPage::show_instruction(Posture posture) {
    if (instruction_held_ || posture == instruction_posture_) return;
    delete_instruction_text();
    instruction_posture_ = posture;
    int& draws = instruction_draws_[posture_index(posture)];
    if (draws >= kInstructionLimit) return;
    ++draws;
    const char* text = posture == Posture::Good  ? kGoodInstruction
                       : posture == Posture::Bad ? kBadInstruction
                                                 : kUnknownInstruction;
    current_instruction_text_id_ =
        ui::place_item(*canvas(), ui::text(text, 830, 270, kMessageFont, kLight));
    Scheduler& s = *services().scheduler;
    instruction_held_ = true;
    instruction_hold_timer_ = s.after(kInstructionMinMs, [this] {
        instruction_hold_timer_ = 0;
        instruction_held_ = false;
    });
    instruction_timer_ = s.after(kInstructionMs, [this] {
        instruction_timer_ = 0;
        delete_instruction_text();
    });
}

void MonitorPage::delete_instruction_text() {
    Scheduler& s = *services().scheduler;
    for (TimerId* t : {&instruction_timer_, &instruction_hold_timer_}) {
        if (*t) s.cancel(*t);
        *t = 0;
    }
    instruction_held_ = false;
    if (current_instruction_text_id_) canvas()->remove(current_instruction_text_id_);
    current_instruction_text_id_ = 0;
}

void MonitorPage::stop_monitoring() {
    say("Monitoring stopped");
    idle_reason_.clear();
    run_->stop();
    release_switch_camera();
    remove_webcam_label();
    const std::optional<double> timed = session_->stop();
    show_reference_hint(false);
    // Only a run started since the last stop adds its seconds.
    if (!timed) return;
    const double elapsed = *timed;
    if (run_record_timer_) services().scheduler->cancel(run_record_timer_);
    run_record_timer_ = 0;
    // The row holds the run now: the dashboard is told so and does not keep it again.
    const bool kept = record_run_seconds(elapsed);
    run_row_ = 0;
    Json& record = *user_data_;
    double total = 0;
    if (record.is_object() && record.contains("elapsed_time") && record["elapsed_time"].is_number())
        total = record["elapsed_time"].get<double>();
    total += elapsed;
    if (!record.is_object()) record = Json::object();
    record["elapsed_time"] = total;
    say("elapsed :" + number_text(total));
    services().store->write_elapsed_time_file(record);
    if (Page* dashboard = controller().page(dashboard_kind())) {
        if (auto* d = dynamic_cast<Dashboard*>(dashboard); d && kept) d->run_recorded(elapsed);
        dashboard->update_user_data(user_data_);
    }
}

// ---------------------------------------------------------------- cameras

int MonitorPage::get_available_webcams() {
    int count = 0;
    for (int i = 0; i < kMaxCameraIndex; ++i) {
        auto cam = services().cameras->open(i);
        if (cam->is_opened()) ++count;
        cam->release();
    }
    return count;
}

// Names the camera a switch chose for a few seconds; a new switch replaces the text.
void MonitorPage::show_camera_name(const QString& text) {
    if (camera_text_timer_) services().scheduler->cancel(camera_text_timer_);
    ui::Canvas* c = canvas();
    c->set_text(camera_text_, text);
    // Right-aligned under "Switch Webcam", whose width the toolkit chooses.
    const auto* button = findChild<QWidget*>("Switch Webcam");
    const double right = button ? button->geometry().x() + button->geometry().width() : 1100;
    c->move_to(camera_text_, right - c->bounds(camera_text_).width(), 116);
    camera_text_timer_ = services().scheduler->after(kCameraNameMs, [this] {
        camera_text_timer_ = 0;
        canvas()->set_text(camera_text_, QString());
    });
}

// Up to the last camera that opens or the last source the settings name, whichever lies
// further: a source that does not open among several keeps its place and is named.
int MonitorPage::camera_positions() {
    int last = -1;
    for (int i = 0; i < kMaxCameraIndex; ++i) {
        auto cam = services().cameras->open(i);
        if (cam->is_opened()) last = i;
        cam->release();
    }
    return std::min(kMaxCameraIndex, std::max(last + 1, services().cameras->configured_cameras()));
}

// Opens the next position that opens as the switch's handle and says what became of it.
QString MonitorPage::switch_to_next_camera(int positions) {
    std::vector<int> failed;
    for (int step = 1; step <= positions; ++step) {
        const int index = (current_webcam_ + step) % positions;
        std::unique_ptr<Camera> cam = services().cameras->open(index);
        if (cam->is_opened()) {
            current_webcam_ = index;
            cap_ = std::move(cam);
            const QString now =
                "using camera " + camera_number(index) + " of " + QString::number(positions);
            return failed.empty() ? "Now " + now
                                  : cameras_named(failed) + " did not open: now " + now;
        }
        cam->release();
        say_camera_error(index);
        failed.push_back(index);
    }
    // None opens: camera 0, as when there is none at all.
    current_webcam_ = 0;
    cap_ = services().cameras->open(0);
    if (positions == 0) say_camera_error(0);
    if (failed.empty()) return "No camera found";
    return cameras_named(failed) + " did not open: check that " +
           (failed.size() == 1 ? "it is" : "they are") + " connected";
}

void MonitorPage::switch_webcam() {
    // The run gives its camera up: a switch ends it (its time is added by the next stop).
    const bool ended_a_run = session_->monitoring();
    run_->stop();
    run_->join();
    session_->end();
    release_switch_camera();
    show_camera_name(switch_to_next_camera(camera_positions()));
    idle_reason_ = ended_a_run ? camera_changed_text(current_webcam_) : QString();
    update_run_state();
    update_webcam_label();
}

void MonitorPage::update_webcam_label() {
    if (!webcam_label_) create_webcam_label();
    preview_step();
    services().scheduler->after(kSwitchPreviewMs, [this] { destroy_webcam_label(); });
}

// The plain preview of the switched-to camera; it never runs beside a run.
void MonitorPage::preview_step() {
    update_frame_id_ = 0;
    cv::Mat frame;
    if (run_->active() || !webcam_label_ || !cap_ || !cap_->read(frame) || frame.empty()) return;
    show_preview(scale_shown(frame));
    update_frame_id_ = services().scheduler->after(kTickMs, [this] { preview_step(); });
}

void MonitorPage::destroy_webcam_label() { remove_webcam_label(); }

// ---------------------------------------------------------------- controls

void MonitorPage::check_streak() {
    say("Opening reward page...");
    controller().show_frame(PageKind::RewardPage);
}

void MonitorPage::set_audio_alerts(bool on) {
    audio_alerts_enabled_ = on;
    run_->set_audio_alerts(on);
}

void MonitorPage::toggle_click(int which) {
    ToggleState& t = toggles_[which];
    ui::Canvas* c = canvas();
    if (t.on) {
        if (which == BreakAlerts && breaks_) breaks_->stop_timer();
        t.on = false;
        c->set_image(t.item, toggle_off_);
        c->set_on(t.item, false);
        if (which == AudioAlerts) set_audio_alerts(false);
        if (which == VisualAlerts) run_->set_visual_alerts(false);
        return;
    }
    if (which == BreakAlerts && breaks_) breaks_->start_timer();
    t.on = true;
    c->set_image(t.item, t.on_picture);
    c->set_on(t.item, true);
    if (which == AudioAlerts) set_audio_alerts(true);
    if (which == VisualAlerts) run_->set_visual_alerts(true);
    const std::string path = relative_to_assets("toggle.wav").toStdString();
    say("Attempting to play sound from: " + path);
    SoundPlayer& sound = *services().sound;
    sound.init();
    sound.load(path);
    sound.play();
}

}  // namespace stavora

namespace stavora {

// ---------------------------------------------------------------- comfort

bool MonitorPage::snooze(SnoozeChoice choice) { return session_->snooze(choice); }

void MonitorPage::resume_now() { session_->resume(); }

void MonitorPage::set_screen_locked(bool locked) { session_->set_screen_locked(locked); }

void MonitorPage::on_pause_button() {
    if (session_->snoozer().active()) {
        resume_now();
        return;
    }
    if (!session_->monitoring()) return;
    pause_menu_->popup(pause_button_->mapToGlobal(QPoint(0, pause_button_->height())));
}

void MonitorPage::show_session_state() {
    if (pause_button_)
        pause_button_->setText(session_->snoozer().active() ? kResumeButton : kPauseButton);
    show_paused_status();
    update_comfort_text();
    emit comfort_changed();
}

// While a pause or the lock holds the run, the status says so, not the last verdict.
void MonitorPage::show_paused_status() {
    if (!status_item_ || !canvas()) return;
    const SessionState state = session_->state();
    if (state == SessionState::Snoozed || state == SessionState::Locked) {
        const StatusPicture shown =
            state == SessionState::Snoozed ? StatusPicture::Paused : StatusPicture::Locked;
        if (shown != status_shown_)
            canvas()->set_image(status_item_,
                                shown == StatusPicture::Paused ? status_paused_ : status_locked_);
        status_shown_ = shown;
    } else if (status_shown_ == StatusPicture::Paused || status_shown_ == StatusPicture::Locked) {
        // Resumed: unrecognised until the first verdict.
        canvas()->set_image(status_item_, status_unknown_);
        status_shown_ = StatusPicture::Unknown;
    }
}

// Whatever ends monitoring ends what the page showed of it.
void MonitorPage::clear_run_state() {
    classifying_.reset();
    // One state at a time: nothing of the run stays beside "Not monitoring".
    remove_monitoring_on();
    delete_instruction_text();
    show_reference_hint(false);
    // Nobody is watched now: the status is no longer the last verdict.
    if (status_item_ && canvas()) canvas()->set_image(status_item_, status_unknown_);
    status_shown_ = StatusPicture::Unknown;
    last_posture_.reset();
}

void MonitorPage::update_comfort_text() {
    if (!comfort_text_) return;
    std::string t;
    switch (session_->state()) {
        case SessionState::Snoozed:
            t = kPausedPrefix + format_time_left(session_->snoozer().seconds_left());
            break;
        case SessionState::Locked:
            t = kLockedText;
            break;
        case SessionState::Away:
            t = kAwayText;
            break;
        case SessionState::Off:
        case SessionState::Running:
            break;
    }
    canvas()->set_text(comfort_text_, QString::fromStdString(t));
    update_run_state();
}

// The lasting state of the run: the idle note, the badge and the lit start control, and
// why a run only shows the camera.
void MonitorPage::update_run_state() {
    ui::Canvas* c = canvas();
    if (!c || !idle_text_) return;
    const bool on = session_->monitoring(), paused = session_->paused();
    const QString idle = idle_reason_.isEmpty() ? QString(kIdleText) : idle_reason_;
    c->set_text(idle_text_, on ? QString() : idle);
    const bool plain = classifying_.has_value() && !*classifying_;
    const char* badge = "";
    if (on) badge = paused ? kBadgePaused : plain ? kBadgePreview : kBadgeOn;
    c->set_text(run_badge_, QString::fromUtf8(badge));
    const bool lit = !c->find_tag(kStartLitTag).empty();
    if (on && !lit) {
        // Four edges, not a rectangle: the start control stays the topmost item inside.
        const QRectF r = kStartControl.adjusted(-3, -3, 3, 3);
        for (const QLineF& e :
             {QLineF(r.topLeft(), r.topRight()), QLineF(r.topRight(), r.bottomRight()),
              QLineF(r.bottomRight(), r.bottomLeft()), QLineF(r.bottomLeft(), r.topLeft())})
            c->create_line(e.x1(), e.y1(), e.x2(), e.y2(), kBadgeColour, 2.0, {kStartLitTag});
    } else if (!on && lit) {
        c->remove_tag(kStartLitTag);
    }
    QString reason;
    if (on && !paused && plain && references_) {
        const bool no_good = references_->good_count() == 0;
        const bool no_bad = references_->bad_count() == 0;
        const QString which = no_good && no_bad ? "good and bad posture frames"
                              : no_good         ? "good posture frames"
                                                : "bad posture frames";
        reason = "Not classified: capture " + which + ", then start again.";
    }
    c->set_text(reason_text_, reason);
    c->set_text(store_text_, services().store_failure.empty() ? QString() : kNothingRecorded);
    place_store_line();
}

// Under whichever of the status texts shows, or beside the status where two lines of them
// leave no room above the panels.
void MonitorPage::place_store_line() {
    ui::Canvas* c = canvas();
    if (!c || !store_text_ || c->text(store_text_).isEmpty()) return;
    constexpr double kLowest = 490;  // the panels begin right below
    double y = 486;
    for (ui::ItemId id : {idle_text_, reason_text_, comfort_text_, reference_hint_})
        if (id && !c->text(id).isEmpty()) y = std::max(y, c->bounds(id).bottom() + 1);
    if (y <= kLowest)
        c->move_to(store_text_, 404, y);
    else
        c->move_to(store_text_, 790, 444);
}

void MonitorPage::show_reference_hint(bool shown) {
    if (!reference_hint_) return;
    canvas()->set_text(reference_hint_, shown ? kReferenceHint : "");
    place_store_line();
}

}  // namespace stavora
