/*
 * Opens a break dialog at a fixed interval and logs how each one ended. start_timer arms a
 * scheduler timer; when it fires, run_timer shows a dialog, records the offer and schedules the
 * next run, so the cycle goes on until stop_timer. The dialog closes after dialog_ms or earlier by
 * the user, and its finished signal passes the result to the handler that record installed.
 */
#include "gui/monitor/break_alarm.h"

#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>
#include <algorithm>
#include <chrono>

#include "core/platform/console.h"
#include "core/store/break_log.h"
#include "core/store/posture_store.h"
#include "gui/ui/canvas.h"
#include "gui/ui/images.h"

namespace stavora {

ProgressDialog::ProgressDialog(QWidget* master, Services& services)
    : QDialog(master), services_(services) {
    setObjectName("ProgressDialog");
    setWindowTitle("Take a Break");
    // The dialog frees itself once closed, which is why dialog_ and the close timer hold it
    // through a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(300, 100);
    auto* canvas = new ui::Canvas(this, 300, 100, Qt::black);
    canvas->move(0, 0);
    const auto bg = services_.paths.asset_path("educationalassets/frame0", "bg.png");
    QImage img(QString::fromStdString(bg.string()));
    if (img.isNull())
        console::error("Missing asset file: ", bg.string());
    else
        canvas->create_image(150, 50, QPixmap::fromImage(img));
    bar_ = new QProgressBar(this);
    bar_->setObjectName("break_progress");
    bar_->setGeometry(80, 50, 200, 20);
    bar_->setTextVisible(false);
    bar_->setRange(0, 0);  // indeterminate: a block moving to and fro

    // Every way out (the timed close, the close control, Escape) ends in finished().
    connect(this, &QDialog::finished, this, [this] {
        if (!on_end) return;
        // Moved out and cleared before the call, so the handler runs at most once.
        auto end = std::move(on_end);
        on_end = nullptr;
        end(ran_full_time_);
    });

    // Hold all input of the application while the dialog is open.
    setWindowModality(Qt::ApplicationModal);
    show();
    // The close timer is not cancelled when the user closes early; its callback then finds a null
    // pointer and does nothing.
    QPointer<ProgressDialog> self(this);
    close_timer_ = services_.scheduler->after(BreakAlarm::dialog_ms, [self] {
        if (self) self->close_dialog();
    });
}

void ProgressDialog::close_dialog() {
    // Must be set before close(), which emits finished, where the flag is read.
    ran_full_time_ = true;
    bar_->setRange(0, 1);
    bar_->setValue(0);
    close();
}

BreakAlarm::BreakAlarm(QWidget* master, Services& services)
    : master_(master), services_(services) {}

BreakAlarm::~BreakAlarm() {
    // The pending callback captures this, so it must not outlive the alarm.
    if (pending_) services_.scheduler->cancel(pending_);
}

void BreakAlarm::schedule_next() {
    // At most one run pending: a new schedule replaces the old.
    if (pending_) services_.scheduler->cancel(pending_);
    pending_ = services_.scheduler->after(interval, [this] {
        // This id is spent once the timer fires; clearing it keeps schedule_next from cancelling
        // it again.
        pending_ = 0;
        run_timer();
    });
}

void BreakAlarm::start_timer() {
    timer_flag_ = true;
    // The first start after construction or a stop waits a full interval. A further start without
    // a stop in between shows the dialog at once.
    if (is_startup_) {
        is_startup_ = false;
        schedule_next();
    } else {
        run_timer();
    }
}

void BreakAlarm::stop_timer() {
    is_startup_ = true;
    timer_flag_ = false;
    if (pending_) services_.scheduler->cancel(pending_);
    pending_ = 0;
}

void BreakAlarm::run_timer() {
    console::line("Timer triggered!");
    if (!timer_flag_) return;
    auto* d = new ProgressDialog(master_, services_);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        // Centres the 300 by 100 window: on a 1920 by 1080 screen its corner lands at 810, 490.
        d->setGeometry(g.width() / 2 - 150, g.height() / 2 - 50, 300, 100);
    }
    dialog_ = d;
    record(*d);
    schedule_next();
}

void BreakAlarm::record(ProgressDialog& dialog) {
    const store::BreakLog log(services_.store->database());
    const auto offered = log.offered(services_.clock->local_datetime());
    if (!offered) return;  // the store has said why; the reminder itself goes on
    const auto shown_at = services_.clock->now();
    // Captures the clock, log and entry id rather than the alarm, so the handler does not depend
    // on the alarm still existing.
    dialog.on_end = [clock = services_.clock, log, id = offered.value, shown_at](bool taken) {
        using namespace std::chrono;
        const double full = dialog_ms / 1000.0;
        const double open = duration<double>(clock->now() - shown_at).count();
        // A break that ran its time is logged as exactly 180 seconds. One closed after 42.5
        // seconds logs 42.5, and the clamp keeps a shifted clock from giving a value below 0 or
        // above 180.
        log.ended(id, taken ? full : std::clamp(open, 0.0, full), taken);
    };
}

}  // namespace stavora
