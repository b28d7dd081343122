// What the monitor pages show about the run beyond its verdicts: the idle note, the reason
// for a plain preview, the lasting run badge with the lit start control, the camera a switch
// chose, and the one reference set of both pages.
#include <gtest/gtest.h>

#include <QLabel>

#include "gui/monitor/CorporateMonitorPage.h"
#include "gui/ui/widgets.h"
#include "gui/window/application_window.h"
#include "monitor_fixture.h"
#include "support/capture_stdout.h"

using namespace stavora;
using test::MonitorFixture;
using test::SceneCameras;

namespace {

// Compared as whole strings, so any change to the page's wording has to be made here too. The
// endings that give a reason also begin with "Not monitoring:" but are longer, and so count as
// different from this plain note.
const QString kIdle = "Not monitoring: nobody is being watched.";
// fromUtf8 decodes the bullet from the literal's bytes, so the badge texts match only when the
// compiler encodes ordinary literals as UTF-8.
const QString kBadgeOn = QString::fromUtf8("\u25CF Monitoring");
const QString kBadgePaused = QString::fromUtf8("\u25CF Monitoring paused");
const QString kBadgePreview = QString::fromUtf8("\u25CF Preview only");

// The tests read an empty string as "this state is not shown"; the item id is asked of the page at
// each check.
QString text_of(const MonitorPage& p, ui::ItemId id) { return p.canvas()->text(id); }

// True when the status picture equals the named asset pixel for pixel. Both sides go to ARGB32
// first, because QImage treats images of different formats as unequal even when they look alike.
bool shows(const MonitorPage& p, const char* file) {
    const QImage want(
        QString::fromStdString((test::program_dir() / "posturemassets/frame0" / file).string()));
    return p.canvas()->image(p.status_item()).toImage().convertToFormat(QImage::Format_ARGB32) ==
           want.convertToFormat(QImage::Format_ARGB32);
}

// Every state text that shows lies inside the window, clear of every other text and of the
// widgets over the canvas (buttons, the preview area).
void expect_clear_of_the_layout(MonitorPage& p) {
    // Works in any state of the page: only the state texts that currently have words are measured,
    // so a test can call it before, during and after a run.
    ui::Canvas* c = p.canvas();
    // The window's area in canvas coordinates. A text may touch the border, since QRectF::contains
    // accepts shared edges.
    const QRectF page(0, 0, 1146, 744);
    for (ui::ItemId id :
         {p.idle_text_item(), p.reason_text_item(), p.run_badge_item(), p.camera_text_item()}) {
        if (c->text(id).isEmpty()) continue;
        const QRectF b = c->bounds(id);
        const std::string what = c->text(id).toStdString();
        EXPECT_TRUE(page.contains(b)) << what;
        // Compares with every canvas item that has visible words. Pictures and shapes without text
        // are passed over, so a text may lie on a background. Rectangles that merely share an edge
        // do not intersect.
        for (ui::ItemId other : c->items()) {
            if (other == id || c->text(other).trimmed().isEmpty()) continue;
            EXPECT_FALSE(b.intersects(c->bounds(other)))
                << what << " covers " << c->text(other).toStdString();
        }
        // Only direct children are taken, because a widget's geometry is relative to its parent: a
        // nested widget's rectangle would be in other coordinates. The canvas itself is left out,
        // as it lies under every text. The comparison takes the canvas to start at the page's
        // origin.
        for (QWidget* w : p.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w != c && w->isVisible()) {
                EXPECT_FALSE(b.intersects(QRectF(w->geometry())))
                    << what << " under " << w->objectName().toStdString();
            }
    }
}

// Runs the check on a page of each family.
template <class Check>
void on_both_pages(Check check) {
    {
        SCOPED_TRACE("MonitorPage");
        // The lambda has no argument from which the page type could be deduced, so the type is
        // passed to its call operator explicitly. A failed ASSERT inside the lambda returns from
        // the lambda alone, so the other family is still checked.
        check.template operator()<MonitorPage>();
    }
    {
        SCOPED_TRACE("CorporateMonitorPage");
        check.template operator()<CorporateMonitorPage>();
    }
}

}  // namespace

// Goes through each incomplete set of references: none, good only, bad only. The start still opens
// the camera and shows a live picture, but the page must give the matching reason, count no
// verdicts and show the preview badge. Stopping must clear both texts and bring the idle note
// back.
TEST(VisibleStates, StartWithoutReferencesSaysWhyOnThePageAndStillPrintsTheLines) {
    struct Case {
        const char* name;
        bool good, bad;  // which kinds are captured before the start
        QString reason;
    };
    const std::vector<Case> cases = {
        {"none", false, false,
         "Not classified: capture good and bad posture frames, then start again."},
        {"good only", true, false, "Not classified: capture bad posture frames, then start again."},
        {"bad only", false, true, "Not classified: capture good posture frames, then start again."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        on_both_pages([&]<class P>() {
            MonitorFixture m;
            m.use_scenes(160, 120, false);
            // Begun before the page is made, because the line about missing good frames is printed
            // while the page is being built.
            test::CaptureStdout load;
            auto page = m.make_page<P>();
            EXPECT_TRUE(
                load.contains("No good posture frames found. Please capture good posture frames."));
            if (k.good) page->capture_good_posture();
            if (k.bad) page->capture_bad_posture();
            // A second capture, begun after the reference captures, so that the expected line can
            // come only from the start.
            test::CaptureStdout out;
            m.start(*page);
            EXPECT_TRUE(out.contains(
                "Please capture good and bad posture frames before starting monitoring."));
            // Each capture made above has already raised one box: "good only" gives 1 + 0 = 1 and
            // "none" gives 0. A higher count would mean that the start raised a box of its own.
            EXPECT_EQ(m.f.dialogs.count(), std::size_t(k.good + k.bad));  // no new box
            EXPECT_EQ(text_of(*page, page->reason_text_item()), k.reason);
            EXPECT_EQ(text_of(*page, page->run_badge_item()), kBadgePreview);
            EXPECT_EQ(text_of(*page, page->idle_text_item()), "");
            m.ticks(3);
            // An ASSERT, since the next line dereferences the label.
            ASSERT_TRUE(page->webcam_label());
            EXPECT_FALSE(page->webcam_label()->picture().isNull());  // the live picture runs
            EXPECT_TRUE(shows(*page, "image_92.png"));
            // Still zero after three ticks: without both kinds of reference, frames are shown but
            // not counted under any verdict.
            EXPECT_EQ(page->posture_counters(), (std::array<int, 3>{0, 0, 0}));
            expect_clear_of_the_layout(*page);
            page->stop_monitoring();
            EXPECT_EQ(text_of(*page, page->reason_text_item()), "");
            EXPECT_EQ(text_of(*page, page->run_badge_item()), "");
            EXPECT_EQ(text_of(*page, page->idle_text_item()), kIdle);
        });
    }
}

// Follows one run through start, pause, resume and stop. The badge text changes with the pause
// while the lit frame stays, and both go away only at the stop.
TEST(VisibleStates, ARunShowsALastingBadgeAndALitStartControlUntilItEnds) {
    on_both_pages([]<class P>() {
        MonitorFixture m;
        m.use_scenes();
        auto page = m.make_page<P>();
        ui::Canvas* c = page->canvas();
        EXPECT_EQ(text_of(*page, page->run_badge_item()), "");
        EXPECT_TRUE(c->find_tag("start_lit").empty());
        m.start(*page);
        // Moves past the time that the passing "Monitoring is on" text is shown, so that the
        // checks below see what remains for the rest of the run.
        m.f.scheduler.advance(MonitorPage::kMonitoringOnMs);
        page->wait_for_worker();
        EXPECT_FALSE(c->find_text("Monitoring is on"));
        EXPECT_EQ(text_of(*page, page->run_badge_item()), kBadgeOn);
        EXPECT_EQ(c->find_tag("start_lit").size(), 4u);
        // The frame is four edges: the start control stays on top at the shortcut's point.
        EXPECT_EQ(c->topmost_at(864, 566), c->find_text("Start Monitoring"));
        expect_clear_of_the_layout(*page);
        ASSERT_TRUE(page->snooze(SnoozeChoice::Minutes15));
        EXPECT_EQ(text_of(*page, page->run_badge_item()), kBadgePaused);
        // A paused run has not ended, so all four edges of the frame must still be there.
        EXPECT_EQ(c->find_tag("start_lit").size(), 4u);
        page->resume_now();
        page->wait_for_worker();
        EXPECT_EQ(text_of(*page, page->run_badge_item()), kBadgeOn);
        page->stop_monitoring();
        EXPECT_EQ(text_of(*page, page->run_badge_item()), "");
        EXPECT_TRUE(c->find_tag("start_lit").empty());
    });
}

// Each way of ending a run is tried from the same point, a run showing the bad verdict. The end
// must clear that verdict, its picture and the badge, and a later run must work as the first did.
TEST(VisibleStates, AfterAnyEndTheStatusSaysNobodyIsWatchedNotTheLastVerdict) {
    struct Case {
        const char* name;
        // Takes the base page, so one list of endings serves both families.
        std::function<void(MonitorFixture&, MonitorPage&)> end;
    };
    const std::vector<Case> cases = {
        {"stop", [](MonitorFixture&, MonitorPage& p) { p.stop_monitoring(); }},
        {"press on the stop text",
         [](MonitorFixture&, MonitorPage& p) { p.canvas()->press(870, 622); }},
        {"capture during the run",
         [](MonitorFixture& m, MonitorPage& p) {
             // The scene is turned to good first, so the frame taken as a good reference really
             // shows the good scene. No stop is called: the capture itself has to end the run.
             m.scenes->scene = SceneCameras::Good;
             p.capture_good_posture();
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        on_both_pages([&]<class P>() {
            MonitorFixture m;
            m.use_scenes();
            auto page = m.make_page<P>();
            // The idle note must be there before any run, not only after one has ended.
            EXPECT_EQ(text_of(*page, page->idle_text_item()), kIdle);  // nobody yet
            expect_clear_of_the_layout(*page);
            m.scenes->scene = SceneCameras::Bad;
            m.start(*page);
            m.ticks(2);
            EXPECT_TRUE(shows(*page, "image_91.png"));
            EXPECT_EQ(text_of(*page, page->idle_text_item()), "");
            k.end(m, *page);
            EXPECT_TRUE(shows(*page, "image_92.png"));
            EXPECT_EQ(page->last_verdict(), "");
            EXPECT_EQ(text_of(*page, page->idle_text_item()), kIdle);
            EXPECT_EQ(text_of(*page, page->run_badge_item()), "");
            expect_clear_of_the_layout(*page);
            // A new run shows its own first verdict again.
            m.scenes->scene = SceneCameras::Bad;
            m.start(*page);
            EXPECT_TRUE(shows(*page, "image_91.png"));
            page->stop_monitoring();
        });
    }
}

// Uses two video files as cameras and switches during a run. The note about the ended run and the
// camera's name have different lifetimes: the name goes after a while, the reason stays until
// another action replaces it.
TEST(VisibleStates, ASwitchNamesTheCameraNowUsedOnBothPagesAndEndsTheRunVisibly) {
    on_both_pages([]<class P>() {
        MonitorFixture m;
        const auto dir = m.f.workdir.path();
        std::vector<std::string> s = {test::write_video(dir / "a.avi", test::good_scene()),
                                      test::write_video(dir / "b.avi", test::bad_scene())};
        // Fills the list up to the page's camera limit with empty entries, so only two cameras can
        // be opened and the page must say "2 of 2".
        s.resize(MonitorPage::kMaxCameraIndex);
        m.f.set_camera_sources(s);
        test::write_references(test::good_scene(), test::bad_scene());
        auto page = m.make_page<P>();
        m.start(*page);
        ui::Canvas* c = page->canvas();
        EXPECT_TRUE(c->find_text("Monitoring is on"));
        EXPECT_NE(page->current_instruction_text_id(), 0);
        // Goes through the button, found by its object name, so the button's connection to the
        // switch is tested too; the later switches call the method directly.
        page->template findChild<ui::RoundedButton*>("Switch Webcam")->invoke();
        EXPECT_EQ(text_of(*page, page->camera_text_item()), "Now using camera 2 of 2");
        // The switch ended the run: one state on the page, which says why.
        const QString changed =
            "Not monitoring: the run ended because the camera changed.\nStart again to watch "
            "camera 2.";
        EXPECT_EQ(text_of(*page, page->idle_text_item()), changed);
        EXPECT_FALSE(c->find_text("Monitoring is on"));
        EXPECT_EQ(page->current_instruction_text_id(), 0);
        EXPECT_EQ(text_of(*page, page->run_badge_item()), "");
        EXPECT_TRUE(shows(*page, "image_92.png"));
        expect_clear_of_the_layout(*page);  // the flash preview is up
        m.f.scheduler.advance(MonitorPage::kSwitchPreviewMs);
        // The name must outlast the flash preview, so kCameraNameMs has to be longer than
        // kSwitchPreviewMs for this to hold.
        EXPECT_EQ(text_of(*page, page->camera_text_item()), "Now using camera 2 of 2");
        EXPECT_EQ(text_of(*page, page->idle_text_item()), changed);
        m.f.scheduler.advance(MonitorPage::kCameraNameMs);
        EXPECT_EQ(text_of(*page, page->camera_text_item()), "");
        EXPECT_EQ(text_of(*page, page->idle_text_item()), changed);
        // A switch with nothing running ends nothing; a stop says nobody is watched.
        page->switch_webcam();
        // This switch wraps round from camera 2 to camera 1. The next run therefore starts on
        // camera 1, and the switch during it leads to camera 2 again, which is why the same text
        // with "camera 2" is expected below.
        EXPECT_EQ(text_of(*page, page->idle_text_item()), kIdle);
        m.start(*page);
        page->switch_webcam();
        EXPECT_EQ(text_of(*page, page->idle_text_item()), changed);
        page->stop_monitoring();
        EXPECT_EQ(text_of(*page, page->idle_text_item()), kIdle);
    });
}

// While a pause or the screen lock holds the run, the status pill shows that, never the last
// verdict, and nothing of the run ("Monitoring is on", the instruction) stays beside it.
TEST(VisibleStates, ThePillShowsThePauseOrTheLockNotTheLastVerdict) {
    // The pause and the lock are separate holds that can overlap. The run goes on only when both
    // are gone, and while both hold, the pause decides the picture.
    on_both_pages([]<class P>() {
        MonitorFixture m;
        m.use_scenes();
        auto page = m.make_page<P>();
        ui::Canvas* c = page->canvas();
        m.scenes->scene = SceneCameras::Bad;
        m.start(*page);
        EXPECT_TRUE(shows(*page, "image_91.png"));
        ASSERT_TRUE(page->snooze(SnoozeChoice::Minutes15));
        EXPECT_TRUE(shows(*page, "image_93.png"));  // "Paused"
        EXPECT_FALSE(c->find_text("Monitoring is on"));
        EXPECT_EQ(page->current_instruction_text_id(), 0);
        page->set_screen_locked(true);  // both hold: the pause is the one the user chose
        EXPECT_TRUE(shows(*page, "image_93.png"));
        page->resume_now();  // the lock still holds
        // resume_now ends only the pause, so paused() stays true for the lock alone.
        EXPECT_TRUE(page->paused());
        EXPECT_TRUE(shows(*page, "image_94.png"));  // "Screen locked"
        page->set_screen_locked(false);
        // Checked before waiting for the worker: the resumed run must not bring back the bad
        // verdict from before the hold. Image 91 may return only once a new frame has been
        // classified.
        EXPECT_TRUE(shows(*page, "image_92.png"));  // resumed: no verdict yet
        page->wait_for_worker();
        EXPECT_TRUE(shows(*page, "image_91.png"));
        EXPECT_EQ(text_of(*page, page->run_badge_item()), kBadgeOn);
        page->set_screen_locked(true);
        EXPECT_TRUE(shows(*page, "image_94.png"));
        // Stopping while the lock still holds must also clear the lock's picture, as no run is
        // left to be held.
        page->stop_monitoring();
        EXPECT_TRUE(shows(*page, "image_92.png"));
        EXPECT_EQ(text_of(*page, page->idle_text_item()), kIdle);
    });
}

// A camera that does not open at the start (a missing source, a device that does not answer):
// the page names it and says what to try, until the next start or stop.
TEST(VisibleStates, ACameraThatDoesNotOpenIsNamedOnThePageWithWhatToTry) {
    on_both_pages([]<class P>() {
        MonitorFixture m;
        const auto dir = m.f.workdir.path();
        // The first source is a path where no file was written and the second a good clip, so the
        // start fails on camera 1 and succeeds after one switch.
        m.f.set_camera_sources(
            {(dir / "missing.avi").string(), test::write_video(dir / "b.avi", test::good_scene())});
        test::write_references(test::good_scene(), test::bad_scene());
        auto page = m.make_page<P>();
        test::CaptureStdout out;
        m.start(*page);
        // The printed line counts cameras from 0 and the page from 1: index 0 here is "camera 1"
        // in the note below.
        EXPECT_TRUE(out.contains("Error: Could not open webcam with index 0"));
        EXPECT_EQ(text_of(*page, page->idle_text_item()),
                  "Not monitoring: camera 1 did not open. Check that it is connected and not "
                  "used by another\nprogram, or choose another with Switch Webcam.");
        EXPECT_EQ(text_of(*page, page->run_badge_item()), "");
        expect_clear_of_the_layout(*page);
        page->switch_webcam();
        EXPECT_EQ(text_of(*page, page->camera_text_item()), "Now using camera 2 of 2");
        m.start(*page);
        EXPECT_EQ(page->last_verdict(), "Good Posture");
        page->stop_monitoring();
        EXPECT_EQ(text_of(*page, page->idle_text_item()), kIdle);
    });
}

// The real window: references captured on one monitor page classify the other's run.
TEST(VisibleStates, ACaptureOnEitherMonitorPageIsUsedByTheOther) {
    // Runs in both directions with a new fixture and window each time, so references from the
    // first pass cannot help the second.
    for (bool on_individual : {true, false}) {
        SCOPED_TRACE(on_individual ? "captured on MonitorPage"
                                   : "captured on CorporateMonitorPage");
        MonitorFixture m;
        m.use_scenes(160, 120, false);
        ApplicationWindow w(m.f.services);
        auto* individual = w.page_as<MonitorPage>(PageKind::MonitorPage);
        auto* corporate = w.page_as<CorporateMonitorPage>(PageKind::CorporateMonitorPage);
        ASSERT_TRUE(individual && corporate);
        // Both branches of the conditional need a common type, so one is cast to the base and the
        // other converts to it.
        MonitorPage* taker = on_individual ? static_cast<MonitorPage*>(individual) : corporate;
        MonitorPage* runner = on_individual ? static_cast<MonitorPage*>(corporate) : individual;
        m.scenes->scene = SceneCameras::Good;
        taker->capture_good_posture();
        m.scenes->scene = SceneCameras::Bad;
        taker->capture_bad_posture();
        // Read from the page that captured nothing. One good capture adds one reference and one
        // bad capture adds five, so these counts also show that each capture arrived exactly once.
        EXPECT_EQ(runner->references().good_count(), 1u);
        EXPECT_EQ(runner->references().bad_count(), 5u);
        // The window owns these pages and make_page is not used here, so the fixture is told by
        // hand which page it is working with.
        m.page = runner;
        m.scenes->scene = SceneCameras::Good;
        m.start(*runner);
        EXPECT_EQ(runner->last_verdict(), "Good Posture");
        EXPECT_TRUE(shows(*runner, "image_90.png"));
        EXPECT_EQ(runner->canvas()->text(runner->reason_text_item()), "");
        m.scenes->scene = SceneCameras::Bad;
        m.ticks(2);
        EXPECT_EQ(runner->last_verdict(), "Bad Posture");
        runner->stop_monitoring();
    }
}
