/*
 * Runs the posture monitoring page: it draws the controls, previews the webcam, captures good and
 * bad reference frames and compares live frames with them. A start opens the camera, begins the
 * preview loop and launches a worker, which reopens the camera and makes the first comparison; the
 * scheduler then repeats both loops. They share one camera handle under cap_mutex_, and each
 * carries the number of its run. Ending a run raises run_gen_, so a callback left over from it
 * sees a different number and stops. The worker's canvas and widget work goes through dispatcher_.
 */
#include "monitor/PostureMonit.h"

#include <QCoreApplication>
#include <QLabel>
#include <charconv>
#include <iostream>
#include <opencv2/imgproc.hpp>

#include "app/application_window.h"
#include "dashboard/navbar.h"
#include "monitor/break_alarm.h"
#include "monitor/reference_frames.h"
#include "ui/fonts.h"
#include "ui/widgets.h"

namespace stavora {
namespace {

const QString kFolder = "posturemassets/frame0";
const QColor kWhite("#FFFFFF");

const char* kGoodInstruction = "Good job now maintain a healthy posture";
const char* kBadInstruction = "Bad posture detected! Please correct your\nposture.";
const char* kUnknownInstruction = "Posture not recognized. Please adjust your\nposition.";

// Shortest text that reads back as the same number (as a wall clock or a total of seconds).
std::string number_text(double v) {
    // The shortest form of a double needs far fewer than 64 characters. 12.0 comes out as "12" and
    // gets ".0" added; 0.5 and 1e+20 already show that they are floating-point and stay as they
    // are.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

void say(const std::string& line) { std::cout << line << std::endl; }

void say_camera_error(int index) {
    std::cout << "Error: Could not open webcam with index " << index << std::endl;
}

// Null when the controller is not an ApplicationWindow; toggle_click() then changes the break
// toggle without a timer behind it.
BreakSwitch* break_switch_of(Controller& controller) {
    auto* window = dynamic_cast<ApplicationWindow*>(&controller);
    return window ? &window->ba_timer() : nullptr;
}

}  // namespace

PostureMonit::PostureMonit(QWidget* parent, Controller& controller, Services& services,
                           const UserRecord& startup_map)
    : PostureMonit(parent, controller, services, startup_map, controller.root(),
                   break_switch_of(controller)) {}

PostureMonit::PostureMonit(QWidget* parent, Controller& controller, Services& services,
                           const UserRecord& startup_map, QWidget* root, BreakSwitch* breaks)
    : Page(parent, controller, services, kFolder),
      root_(root),
      breaks_(breaks),
      user_data_(startup_map ? startup_map : make_record()),
      dispatcher_() {
    // Set before a worker can exist, because the worker's last act is to wake the dispatcher so
    // that its thread gets joined.
    dispatcher_.on_wake = [this] { on_worker_finished(); };
    build();
    load_frames();
}

PostureMonit::~PostureMonit() {
    // The worker uses this object, so it has to end before the members go; destroying a
    // std::thread that is still joinable would also terminate the program.
    wait_for_worker();
    if (update_frame_id_) services().scheduler->cancel(update_frame_id_);
}

void PostureMonit::build() {
    ui::Canvas* c = make_canvas(1146, 744, Qt::black);

    // The bar first, into the left column; the page's own logout picture lies over the bar's.
    draw_navbar(*this, NavFamily::Individual, NavItem::PostureMonitoring);
    // A handler that is already set is kept. The click binding below looks logout up at click
    // time, so one assigned later takes effect as well.
    if (!logout) logout = [this] { stavora::logout(*this); };

    auto image = [&](double x, double y, const QString& file) {
        return c->create_image(x, y, load_asset(file));
    };
    auto text = [&](double x, double y, const QString& t, int px, const QString& style) {
        return c->create_text(x, y, t, ui::inter_px(px, style), kWhite);
    };

    const ui::ItemId logout_item = image(118, 590, "image_30.png");
    c->bind(logout_item, [this] {
        if (logout) logout();
    });
    image(145.87, 71.20, "image_3.png");
    text(442, 138, "Live Video Feed :", 28, "ExtraBold");
    image(396, 157, "image_11.png");
    text(404, 415, "Posture Status:", 22, "Bold");
    status_good_ = load_asset("image_90.png");
    status_bad_ = load_asset("image_91.png");
    status_unknown_ = load_asset("image_92.png");
    // The page opens with the unknown picture; tick() later swaps the picture of this same item
    // instead of creating new ones.
    status_item_ = c->create_image(680, 431, status_unknown_);
    image(560, 585, "image_14.png");
    image(446, 526, "image_15.png");
    image(447, 527, "image_16.png");
    text(481, 518, "Customize alerts", 14, "Bold");
    text(474, 556, "Visual alerts", 10, "Medium");
    text(474, 610, "Audio alerts", 10, "Medium");
    text(474, 638, "Break alerts", 10, "Medium");
    text(474, 582, "Track Hydration", 10, "Medium");

    toggle_off_ = load_asset("image_25.png");
    auto toggle = [&](int which, double x, double y, const QString& file) {
        // Each toggle keeps its own on picture, so toggle_click() can put it back; the off picture
        // is shared by all four.
        toggles_[which].on_picture = load_asset(file);
        toggles_[which].item = c->create_image(x, y, toggles_[which].on_picture);
        c->bind(toggles_[which].item, [this, which] { toggle_click(which); });
    };
    toggle(TrackHydration, 607.62, 588.67, "image_19.png");
    toggle(VisualAlerts, 607.62, 562.76, "image_17.png");
    toggle(AudioAlerts, 607.62, 614.57, "image_18.png");
    toggle(BreakAlerts, 607.62, 640.57, "image_18.png");

    image(910, 585, "image_20.png");
    image(795, 527, "image_21.png");
    text(829, 519, "Monitoring Settings", 14, "Bold");
    const ui::ItemId stop_picture = image(902, 626, "image_22.png");
    image(795, 527, "image_23.png");
    const ui::ItemId start_picture = image(902, 577, "image_24.png");
    const ui::ItemId stop_text = text(863, 619, "Stop Monitoring", 10, "Bold");
    const ui::ItemId start_text = text(864, 566, "Start Monitoring", 10, "Bold");
    // Picture and caption are separate items, so both are bound and a click on either one counts.
    for (ui::ItemId id : {start_picture, start_text}) c->bind(id, [this] { toggle_monitoring(); });
    for (ui::ItemId id : {stop_picture, stop_text}) c->bind(id, [this] { stop_monitoring(); });

    check_streak_button_ =
        add_button("Check Streak", 800, 80, 0, 0, QColor("#C3C9D2"), QColor("#111111"), 14);
    check_streak_button_->set_action([this] { check_streak(); });
    add_button("Switch Webcam", 960, 80, 0, 0, QColor("#C3C9D2"), QColor("#111111"), 14)
        ->set_action([this] { switch_webcam(); });
    add_button("Capture Bad Posture", 850, 200, 250, 50, QColor("#B81616"), QColor("white"), 21)
        ->set_action([this] { capture_bad_posture(); });
    add_button("Capture Good Posture", 850, 340, 250, 50, QColor("#1B8420"), QColor("white"), 21)
        ->set_action([this] { capture_good_posture(); });
}

ui::RoundedButton* PostureMonit::add_button(const QString& text, int x, int y, int w, int h,
                                            const QColor& face, const QColor& text_colour,
                                            int pixels) {
    ui::ButtonStyle style;
    style.face = face;
    style.text = text_colour;
    style.hover = QColor("gray");
    style.surround = QColor("black");
    style.font = ui::inter_px(pixels, "Bold");  // page sizes are pixels
    auto* b = new ui::RoundedButton(this, text, style);
    // The caption doubles as the object name, so findChild() can look a button up by its text.
    b->setObjectName(text);
    b->place(x, y, w, h);
    return b;
}

void PostureMonit::update_user_data(const UserRecord& record) {
    // An empty record is ignored, because stop_monitoring() dereferences user_data_ without a
    // check.
    if (record) user_data_ = record;
}

// ---------------------------------------------------------------- preview area

void PostureMonit::create_webcam_label() {
    auto* label = new QLabel(this);
    label->setObjectName("webcam_label");
    label->setGeometry(500, 200, 280, 190);
    // The 320x240 picture is cut to the area at its right and bottom edges: centred, the cut
    // would take the posture caption drawn near its top-left corner with it.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A child widget added to a page that is already visible stays hidden until it is shown, and
    // it has to lie above the canvas.
    label->show();
    label->raise();
    webcam_label_ = label;
    // tick() tests this flag instead of the widget pointer, since its first pass runs on the
    // worker thread.
    label_present_ = true;
}

void PostureMonit::remove_webcam_label() {
    // Without a label this returns before end_runs(), so a caller that must end the run in any
    // case calls end_runs() itself.
    if (!webcam_label_) return;
    label_present_ = false;
    webcam_label_->hide();
    // The label vanishes at once, but its deletion is left to the event loop, so events still
    // under way for it can finish.
    webcam_label_->deleteLater();
    webcam_label_ = nullptr;
    end_runs();
}

// The number changes under the lock that replace_camera() holds while comparing it. A worker
// therefore either installs its camera before the change or is refused after it.
void PostureMonit::end_runs() {
    std::lock_guard lock(cap_mutex_);
    ++run_gen_;
    preview_alive_ = false;
    monitor_alive_ = false;
}

QImage PostureMonit::preview_image(const cv::Mat& bgr) const {
    QImage img(scaler_.out_width(), scaler_.out_height(), QImage::Format_RGB888);
    // QImage pads each row to a multiple of four bytes, so the real row step is passed: 318 pixels
    // take 954 bytes but the step is 956.
    scaler_.scale_into(bgr, img.bits(), static_cast<std::size_t>(img.bytesPerLine()));
    return img;
}

void PostureMonit::show_preview(const QImage& rgb) {
    // A QPixmap belongs to the GUI thread. That is why tick() prepares only a QImage and has it
    // converted here, inside dispatcher_.run().
    if (webcam_label_) webcam_label_->setPixmap(QPixmap::fromImage(rgb));
}

// ---------------------------------------------------------------- camera handle

bool PostureMonit::has_camera() const {
    std::lock_guard lock(cap_mutex_);
    return cap_ != nullptr;
}

bool PostureMonit::replace_camera(std::shared_ptr<Camera> cam, std::optional<std::uint64_t> gen) {
    std::lock_guard lock(cap_mutex_);
    // Without a number the swap is unconditional. With one, a camera opened for run 4 is released
    // and refused once run_gen_ is 5, so a slow open cannot bring a stopped run's camera back.
    if (gen && *gen != run_gen_) {
        if (cam) cam->release();
        return false;
    }
    // Released under the lock, so no read_camera() call can be in the middle of a frame.
    if (cap_) cap_->release();
    cap_ = std::move(cam);
    return true;
}

bool PostureMonit::read_camera(cv::Mat& frame) {
    // The lock is held for the whole read, so a stop or a camera switch waits until the frame in
    // progress has arrived. No camera, a failed read and an empty frame all give false.
    std::lock_guard lock(cap_mutex_);
    return cap_ && cap_->read(frame) && !frame.empty();
}

// ---------------------------------------------------------------- reference frames

std::vector<cv::Mat> PostureMonit::capture_frames(int n, const std::string& label) {
    if (!webcam_label_) create_webcam_label();
    return stavora::capture_frames(*services().cameras, current_webcam_, n, label,
                                   *services().scheduler, [this](const cv::Mat& frame) {
                                       show_preview(preview_image(frame));
                                       // Draw it now; input and timers wait.
                                       if (webcam_label_) webcam_label_->repaint();
                                   });
}

void PostureMonit::capture_bad_posture() {
    auto frames = capture_frames(kBadPostureFrameCount, "Bad Posture");
    // The frames join the references in memory as well as being saved, so the next comparison uses
    // them without a reload.
    for (const auto& f : frames) references_.add_bad(f);
    save_bad_posture_frames(frames, *services().clock);
    services().dialogs->info("Success", "Bad Posture Captured");
    // Removing the label also ends the current run number, so monitoring that was going on stops
    // after a capture.
    remove_webcam_label();
}

void PostureMonit::capture_good_posture() {
    auto frames = capture_frames(kGoodPostureFrameCount, "Good Posture");
    for (const auto& f : frames) references_.add_good(f);
    save_good_posture_frames(frames, *services().clock);
    services().dialogs->info("Success", "Good Posture Captured");
    remove_webcam_label();
}

void PostureMonit::load_frames() { stavora::load_frames(references_, store::kFramesFolder); }

Comparison PostureMonit::compare_frames(const cv::Mat& frame, const ReferenceList& good,
                                        const ReferenceList& bad, double threshold) const {
    return stavora::compare_frames(frame, good, bad, threshold);
}

// ---------------------------------------------------------------- the run

bool PostureMonit::run_active() const {
    // The worker's flag covers the time before the first comparison has set monitor_alive_;
    // without it a second click could start a second worker.
    return worker_running_ || preview_alive_ || monitor_alive_;
}

void PostureMonit::toggle_monitoring() {
    // A run already going on keeps its camera and its loops (the dashboards' shortcut
    // presses start each time it is used).
    if (run_active()) return;
    // A finished worker stays joinable until its wake is served, and assigning a new thread over a
    // joinable one would terminate the program.
    if (worker_.joinable()) worker_.join();

    // A label can be left from a start that failed. Removing it raises run_gen_, so the number for
    // the new run must be read after this.
    if (webcam_label_) remove_webcam_label();
    create_webcam_label();
    auto cam = std::shared_ptr<Camera>(services().cameras->open(current_webcam_));
    if (!cam->is_opened()) {
        say_camera_error(current_webcam_);
        replace_camera(nullptr);
        return;
    }
    replace_camera(std::move(cam));
    // The clock starts only once a camera has opened, so a failed start adds no seconds.
    start_timer();
    const std::uint64_t gen = run_gen_;
    preview_step(gen);
    worker_gen_ = gen;  // the run this worker serves; a stop meanwhile ends it
    // Set before the thread exists. Set afterwards, it could overwrite the false a quick worker
    // had already stored, and run_active() would then stay true.
    worker_running_ = true;
    worker_ = std::thread([this] {
        start_monitoring();
        // Cleared before the wake, because on_worker_finished() joins only when this is false.
        worker_running_ = false;
        dispatcher_.wake();  // the window's thread joins it
    });
}

void PostureMonit::on_worker_finished() {
    // A late wake can arrive after toggle_monitoring() has joined that worker and started another;
    // the flag then keeps the window's thread from blocking on the new one.
    if (!worker_running_ && worker_.joinable()) worker_.join();
}

void PostureMonit::wait_for_worker() {
    // The worker passes its drawing to this thread, so joining it straight away would leave those
    // jobs unserved. The loop keeps draining them and handling events until the worker is done.
    while (worker_running_) {
        dispatcher_.drain();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    if (worker_.joinable()) worker_.join();
}

void PostureMonit::start_timer() {
    start_time_ = services().clock->wall_seconds();
    // start_time_ keeps its value after a stop; this flag says whether its seconds are still to be
    // added.
    timing_ = true;
    say(number_text(*start_time_));
}

void PostureMonit::update_frame() { preview_step(run_gen_); }

void PostureMonit::preview_step(std::uint64_t gen) {
    cv::Mat frame;
    // The number is tested first, so a callback from an ended run takes no frame from the camera.
    if (gen != run_gen_ || !webcam_label_ || !read_camera(frame)) {
        // Only the current run may clear the flag; a stale callback would otherwise mark a newer
        // preview as ended.
        if (gen == run_gen_) preview_alive_ = false;
        return;
    }
    show_preview(preview_image(frame));
    update_frame_id_ = services().scheduler->after(kTickMs, [this, gen] { preview_step(gen); });
    preview_alive_ = true;
}

void PostureMonit::say_no_audio_once() {
    // exchange() returns the old value while setting the new one, so only the first caller prints.
    if (!no_audio_said_.exchange(true))
        say("No audio output: monitoring runs without sound.");
}

void PostureMonit::start_monitoring() {
    // The number comes from toggle_monitoring(). Reading run_gen_ here could pick up the value
    // after a stop, and this worker would then pass for a current run.
    const std::uint64_t gen = worker_gen_;
    if (!services().sound->init()) say_no_audio_once();
    // Both kinds are needed for a comparison. The return leaves the camera alone, so the preview
    // goes on without monitoring.
    if (references_.good_count() == 0 || references_.bad_count() == 0) {
        say("Please capture good and bad posture frames before starting monitoring.");
        return;
    }
    dispatcher_.run([this] {
        ui::Canvas* c = canvas();
        const ui::ItemId id =
            c->create_text(900, 450, "Monitoring is on", ui::inter_px(14, "Bold"), kWhite);
        c->viewport()->update();
        // The canvas may be destroyed before the timer fires; the QPointer is null by then and the
        // removal is skipped.
        QPointer<ui::Canvas> guard(c);
        services().scheduler->after(kMonitoringOnMs, [guard, id] {
            if (guard) guard->remove(id);
        });
    });
    const int index = current_webcam_;
    auto cam = std::shared_ptr<Camera>(services().cameras->open(index));
    if (!cam->is_opened()) {
        say_camera_error(index);
        // This takes away the preview's camera too, so its next read fails and that loop ends as
        // well.
        replace_camera(nullptr, gen);
        return;
    }
    if (!replace_camera(std::move(cam), gen)) return;  // stopped meanwhile
    say("Starting real-time posture comparison...");
    // Lets the first bad frame of a new run sound the alert, even if the last run ended in bad
    // posture.
    bad_posture_played_ = false;
    // The worker handles just this one frame; the scheduler makes the later calls.
    tick(gen);
}

void PostureMonit::monitor() { tick(run_gen_); }

// One comparison: read a frame, classify it, count it for the day, show the result and book the
// next call. A return through end_loop books nothing, so one failed read or comparison ends the
// loop.
void PostureMonit::tick(std::uint64_t gen) {
    auto end_loop = [&] {
        if (gen == run_gen_) monitor_alive_ = false;
    };
    if (gen != run_gen_ || !label_present_ || !has_camera()) return end_loop();
    cv::Mat frame;
    if (!read_camera(frame)) {
        say("Error capturing frame during monitoring.");
        return end_loop();
    }
    const Comparison cmp = compare_frames(frame, references_.good(), references_.bad());
    if (!cmp) {
        say("Error classifying frame during monitoring: " + cmp.error);
        return end_loop();
    }
    const std::string& result = cmp.result;
    // Drawn after the comparison, so the caption is not part of what is compared.
    cv::putText(frame, result, cv::Point(10, 30), cv::FONT_HERSHEY_SIMPLEX, 1.0,
                cv::Scalar(0, 255, 0), 2, cv::LINE_AA);

    bool alert = false;
    if (result == kBadPostureResult) {
        // The alert sounds once per stretch of bad posture: bad, bad, good, bad plays at the first
        // and fourth frame. With audio alerts off the flag stays false, so switching them on
        // during bad posture sounds at the next bad frame. Bringing the window forward depends on
        // the same condition.
        if (audio_alerts_enabled_ && !bad_posture_played_) {
            services().sound->load(asset_in(kFolder, "bad_posture_alert.wav").toStdString());
            services().sound->play();
            bad_posture_played_ = true;
            alert = true;
        }
    } else {
        bad_posture_played_ = false;
    }
    const QImage shown = preview_image(frame);

    if (!day_counter_) day_counter_ = std::make_unique<store::DayCounter>();
    day_counter_->count(result, *services().clock);  // a failure has gone to stderr

    // The job captures locals by reference, so it has to finish before tick() returns.
    dispatcher_.run([&] {
        if (alert) {
            if (root_) {
                // raise() does not restore a minimised window, so that comes first.
                if (root_->isMinimized()) root_->showNormal();
                root_->raise();
                root_->activateWindow();
            }
            controller().bring_to_front();
        }
        show_preview(shown);
        // Index into posture_counters_: 0 good, 1 bad, 2 for any other result.
        int kind = 2;
        const QPixmap* status = &status_unknown_;
        const char* instruction = kUnknownInstruction;
        if (result == kGoodPostureResult) {
            kind = 0, status = &status_good_, instruction = kGoodInstruction;
        } else if (result == kBadPostureResult) {
            kind = 1, status = &status_bad_, instruction = kBadInstruction;
        }
        ui::Canvas* c = canvas();
        c->set_image(status_item_, *status);
        ++posture_counters_[kind];
        if (current_instruction_text_id_) delete_instruction_text();
        // Only the first kInstructionLimit frames of each kind show advice. Starting or stopping a
        // run does not reset the counts.
        if (posture_counters_[kind] <= kInstructionLimit) {
            current_instruction_text_id_ =
                c->create_text(830, 270, instruction, ui::inter_px(14, "Bold"), kWhite);
            services().scheduler->after(kInstructionMs, [this] { delete_instruction_text(); });
        }
        // A stop may have come during the comparison. It runs on this same thread, so none can
        // slip in between this test and the booking below.
        if (gen != run_gen_) {
            monitor_alive_ = false;
            return;
        }
        update_frame_id_ = services().scheduler->after(kTickMs, [this, gen] { tick(gen); });
        monitor_alive_ = true;
    });
}

void PostureMonit::delete_instruction_text() {
    // Both the timer and the next tick() come here, so finding no text is normal; id 0 means none.
    if (current_instruction_text_id_) canvas()->remove(current_instruction_text_id_);
    current_instruction_text_id_ = 0;
}

void PostureMonit::stop_monitoring() {
    say("Monitoring stopped");
    replace_camera(nullptr);
    remove_webcam_label();
    // Needed for the case without a label, where the call above returns early. Raising the number
    // twice does not matter, as it only has to differ.
    end_runs();
    // Both loops store their id here, so this cancels the call booked last; one left from the
    // other loop ends at its number test.
    if (update_frame_id_) services().scheduler->cancel(update_frame_id_);
    update_frame_id_ = 0;
    // Only a run started since the last stop adds its seconds.
    if (!start_time_ || !timing_) return;
    // Cleared before the sum, so a second press of stop adds nothing.
    timing_ = false;
    const double elapsed = services().clock->wall_seconds() - *start_time_;
    Json& record = *user_data_;
    double total = 0;
    // A missing or non-numeric total counts as 0: a stored 120.5 and a run of 30 seconds give
    // 150.5, a stored text gives 30.
    if (record.is_object() && record.contains("elapsed_time") && record["elapsed_time"].is_number())
        total = record["elapsed_time"].get<double>();
    total += elapsed;
    if (!record.is_object()) record = Json::object();
    record["elapsed_time"] = total;
    say("elapsed :" + number_text(total));
    store::write_elapsed_time_file(record);
    // The dashboard may not exist; the new total is in the record and the file either way.
    if (Page* dashboard = controller().page(dashboard_kind())) dashboard->update_user_data(user_data_);
}

// ---------------------------------------------------------------- cameras

int PostureMonit::get_available_webcams() {
    int count = 0;
    for (int i = 0; i < kMaxCameraIndex; ++i) {
        auto cam = services().cameras->open(i);
        if (cam->is_opened()) {
            ++count;
            // Closed again at once, so that switch_webcam() can open the one it picks.
            cam->release();
        }
    }
    return count;
}

void PostureMonit::switch_webcam() {
    // Let go before the probing, since a device in use may refuse another open.
    replace_camera(nullptr);
    const int count = get_available_webcams();
    // Wraps round: with three cameras, index 2 goes to (2 + 1) % 3 = 0. The test for 0 avoids a
    // division by zero.
    int index = count == 0 ? 0 : (current_webcam_ + 1) % count;
    auto cam = std::shared_ptr<Camera>(services().cameras->open(index));
    if (!cam->is_opened()) {
        say_camera_error(index);
        index = 0;
        cam = services().cameras->open(0);
    }
    current_webcam_ = index;
    replace_camera(std::move(cam));
    update_webcam_label();
}

void PostureMonit::update_webcam_label() {
    if (!webcam_label_) create_webcam_label();
    preview_step(run_gen_);
    // Removing the label raises the run number, so this preview, and any monitoring still going
    // on, lasts only until then.
    services().scheduler->after(kSwitchPreviewMs, [this] { destroy_webcam_label(); });
}

void PostureMonit::destroy_webcam_label() {
    remove_webcam_label();
    if (update_frame_id_) services().scheduler->cancel(update_frame_id_);
    update_frame_id_ = 0;
}

// ---------------------------------------------------------------- controls

void PostureMonit::check_streak() {
    say("Opening reward page...");
    controller().show_frame(PageKind::RewardPage);
}

void PostureMonit::toggle_click(int which) {
    ToggleState& t = toggles_[which];
    ui::Canvas* c = canvas();
    if (t.on) {
        // The break timer follows its toggle directly; the audio toggle only sets a flag, which
        // tick() reads at each bad frame.
        if (which == BreakAlerts && breaks_) breaks_->stop_timer();
        t.on = false;
        c->set_image(t.item, toggle_off_);
        if (which == AudioAlerts) audio_alerts_enabled_ = false;
        return;
    }
    if (which == BreakAlerts && breaks_) breaks_->start_timer();
    t.on = true;
    c->set_image(t.item, t.on_picture);
    if (which == AudioAlerts) audio_alerts_enabled_ = true;
    const std::string path = relative_to_assets("toggle.wav").toStdString();
    say("Attempting to play sound from: " + path);
    SoundPlayer& sound = *services().sound;
    // A click may come before any monitoring run has opened the audio output, so it is initialised
    // here too. Only switching on plays the sound.
    sound.init();
    sound.load(path);
    sound.play();
}

}  // namespace stavora
