// Every text of every page, measured on the page as rendered: its glyphs against the ground
// that lies beneath them (WCAG: 4.5:1, 3:1 for large text). The art under the texts is ours,
// so a failure here is a backdrop, panel, chart ground or button face to redesign.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

#include "contrast.h"
#include "core/account/account_client.h"
#include "core/platform/curl_http_client.h"
#include "core/store/posture_store.h"
#include "gui/monitor/MonitorPage.h"
#include "gui/reports/IndividualReportPage.h"
#include "gui/signin/ForgottenPassword.h"
#include "gui/signin/LoginPage.h"
#include "gui/signin/RegistrationPage.h"
#include "gui/ui/style.h"
#include "gui/ui/widgets.h"
#include "gui/window/application_window.h"
#include "support/app_fixture.h"
#include "support/canned_service.h"

using namespace stavora;
using test::TextContrast;

namespace {

struct Finding {
    std::string where;
    TextContrast m;
    double needed;
};

QString show_text(const QString& s) { return s.left(40).replace('\n', ' '); }

class Sweep {
  public:
    explicit Sweep(ApplicationWindow& w) : w_(w) {}

    // Every canvas text, rounded button, entry, label and list box of the page, as shown now.
    void page(PageKind kind, const std::string& state = {}) {
        w_.show_frame(kind);
        QApplication::processEvents();
        // Measured as the page shows before the keyboard reaches a control: a focus ring
        // beside a text is no part of it.
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        Page* p = w_.page(kind);
        const std::string name =
            std::string(page_name(kind)) + (state.empty() ? "" : " (" + state + ")");
        const QRect page_rect = p->rect();
        // STAVORA_GRAB_DIR keeps each page as measured, for a look at the design.
        if (const char* dir = std::getenv("STAVORA_GRAB_DIR"))
            w_.grab().save(QString("%1/%2.png").arg(dir, QString::fromStdString(name)));
        if (ui::Canvas* c = p->canvas()) {
            for (ui::ItemId id : c->items()) {
                const QString text = c->text(id);
                if (text.trimmed().isEmpty()) continue;
                const QRect area = c->bounds(id).toAlignedRect().adjusted(-2, -2, 2, 2) & page_rect;
                if (area.isEmpty()) continue;
                const TextContrast m = test::measure_text(
                    p, area, [&] { c->set_text(id, QString()); }, [&] { c->set_text(id, text); });
                const std::string where = name + ": \"" + show_text(text).toStdString() + "\"";
                if (m.glyph_pixels == 0 && !covered(*p, *c, id))
                    invisible_.push_back(where);  // drawn in the colour of its own ground
                add(where, m, test::required_contrast(c->font(id)));
            }
        }
        for (auto* b : p->findChildren<QAbstractButton*>()) {
            // Disabled controls are exempt from contrast; they must look disabled instead.
            if (!b->isVisible() || !b->isEnabled() || b->text().isEmpty()) continue;
            const QString t = b->text();
            const TextContrast m = test::measure_text(
                b, b->rect(), [&] { b->setText(QString()); }, [&] { b->setText(t); });
            add(name + ": button \"" + t.toStdString() + "\"", m,
                test::required_contrast(b->font()));
        }
        for (auto* e : p->findChildren<QLineEdit*>()) {
            if (!e->isVisible() || e->parentWidget() != p) continue;
            const QString t = e->text(), ph = e->placeholderText();
            if (t.isEmpty() && ph.isEmpty()) continue;
            // Read-only while measured: a blinking cursor is no text.
            const bool read_only = e->isReadOnly();
            e->setReadOnly(true);
            const TextContrast m = test::measure_text(
                e, e->rect(), [&] { e->setText(QString()), e->setPlaceholderText(QString()); },
                [&] { e->setText(t), e->setPlaceholderText(ph); });
            e->setReadOnly(read_only);
            add(name + ": field " + e->objectName().toStdString() + " \"" +
                    (t.isEmpty() ? ph : t).toStdString() + "\"",
                m, test::required_contrast(e->font()));
        }
        for (auto* l : p->findChildren<QLabel*>()) {
            if (!l->isVisible() || l->text().isEmpty() || l->parentWidget() != p) continue;
            const QString t = l->text();
            const TextContrast m = test::measure_text(
                l, l->rect(), [&] { l->setText(QString()); }, [&] { l->setText(t); });
            add(name + ": label \"" + t.toStdString() + "\"", m,
                test::required_contrast(l->font()));
        }
        for (auto* box : p->findChildren<QComboBox*>()) {
            if (!box->isVisible() || box->currentText().isEmpty()) continue;
            const int i = box->currentIndex();
            const QString t = box->currentText();
            const TextContrast m = test::measure_text(
                box, box->rect().adjusted(0, 0, -24, 0),
                [&] { box->isEditable() ? box->setEditText(QString()) : box->setCurrentIndex(-1); },
                [&] { box->isEditable() ? box->setEditText(t) : box->setCurrentIndex(i); });
            add(name + ": list \"" + t.toStdString() + "\"", m,
                test::required_contrast(box->font()));
        }
        for (auto* view : p->findChildren<QChartView*>()) chart(name, view);
    }

    // Titles, axis texts and the texts placed on the chart (the pie's names and shares).
    void chart(const std::string& name, QChartView* view) {
        QChart* ch = view->chart();
        const QRect all = view->rect();
        const QString title = ch->title();
        if (!title.isEmpty())
            add(name + ": chart title \"" + title.toStdString() + "\"",
                test::measure_text(
                    view, all, [&] { ch->setTitle(QString()); }, [&] { ch->setTitle(title); }),
                test::required_contrast(ch->titleFont()));
        for (QAbstractAxis* axis : ch->axes()) {
            add(name + ": axis labels",
                test::measure_text(
                    view, all, [&] { axis->setLabelsVisible(false); },
                    [&] { axis->setLabelsVisible(true); }),
                test::required_contrast(axis->labelsFont()));
            if (!axis->titleText().isEmpty())
                add(name + ": axis title \"" + axis->titleText().toStdString() + "\"",
                    test::measure_text(
                        view, all, [&] { axis->setTitleVisible(false); },
                        [&] { axis->setTitleVisible(true); }),
                    test::required_contrast(axis->titleFont()));
        }
        for (QGraphicsItem* item : ch->childItems()) {
            auto* t = dynamic_cast<QGraphicsSimpleTextItem*>(item);
            if (!t || !t->isVisible() || t->text().isEmpty()) continue;
            const QRect area =
                view->mapFromScene(t->sceneBoundingRect()).boundingRect().adjusted(-2, -2, 2, 2);
            add(name + ": chart text \"" + t->text().toStdString() + "\"",
                test::measure_text(
                    view, area & all, [&] { t->setVisible(false); }, [&] { t->setVisible(true); }),
                test::required_contrast(t->font()));
        }
    }

    void add(const std::string& where, const TextContrast& m, double needed) {
        if (m.glyph_pixels == 0) return;  // hidden, or covered by what lies above it
        findings_.push_back({where, m, needed});
    }

    // True when pictures drawn later or widgets over the canvas hide the whole text.
    static bool covered(Page& p, ui::Canvas& c, ui::ItemId id) {
        const QRectF b = c.bounds(id);
        for (double y = b.top() + 2; y < b.bottom() - 1; y += 3)
            for (double x = b.left() + 2; x < b.right() - 1; x += 3) {
                bool under_widget = false;
                for (QWidget* w : p.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    if (w != &c && w->isVisible() && w->geometry().contains(QPoint(int(x), int(y))))
                        under_widget = true;
                if (!under_widget && c.topmost_at(x, y) == id) return false;
            }
        return true;
    }

    // Prints every measurement (the figures of a design review) and fails on each short one.
    void check() const {
        for (const Finding& f : findings_) {
            std::printf("%6.2f:1 (needs %.1f)  text %s on %s  %s\n", f.m.ratio, f.needed,
                        test::hex(f.m.text).toStdString().c_str(),
                        test::hex(f.m.ground).toStdString().c_str(), f.where.c_str());
            EXPECT_GE(f.m.ratio, f.needed) << f.where << ": " << test::hex(f.m.text).toStdString()
                                           << " on " << test::hex(f.m.ground).toStdString();
        }
        for (const std::string& where : invisible_)
            ADD_FAILURE() << where << ": nothing of it shows";
    }
    const std::vector<Finding>& findings() const { return findings_; }

  private:
    ApplicationWindow& w_;
    std::vector<Finding> findings_;
    std::vector<std::string> invisible_;
};

// A camera at index 0 that shows a grey room with a bright window, the same every frame.
class StillCameras : public CameraFactory {
  public:
    std::unique_ptr<Camera> open(int index) override {
        struct Still : Camera {
            bool opened;
            explicit Still(bool o) : opened(o) {}
            bool is_opened() const override { return opened; }
            bool read(cv::Mat& frame) override {
                if (!opened) return false;
                frame = cv::Mat(240, 320, CV_8UC3, cv::Scalar(90, 100, 110));
                frame(cv::Rect(40, 30, 120, 90)).setTo(cv::Scalar(230, 230, 235));
                return true;
            }
            void release() override { opened = false; }
        };
        return std::make_unique<Still>(index == 0);
    }
};

struct Window {
    test::AppFixture f;
    std::unique_ptr<ApplicationWindow> w;
    Window() {
        ui::install_dark_style(QString::fromStdString(test::program_dir().string()));
        std::filesystem::create_directories("captured_frames");
        std::filesystem::copy_file(test::program_dir() / "captured_frames" / "default.png",
                                   "captured_frames/default.png");
    }
    ApplicationWindow& start() {
        w = std::make_unique<ApplicationWindow>(f.services);
        w->show();
        f.scheduler.advance(200);  // the first tutorial slide
        return *w;
    }
};

}  // namespace

TEST(PageContrast, EveryTextOfEveryPageReads) {
    Window app;
    ApplicationWindow& w = app.start();
    Sweep sweep(w);
    for (PageKind k : kAllPageKinds) sweep.page(k);
    EXPECT_GT(sweep.findings().size(), 200u);  // the sweep saw the pages' texts at all
    sweep.check();
}

TEST(PageContrast, StatesThatAddTextsRead) {
    Window app;
    // Totals of six digits on every figure of the summary line.
    const std::string today = app.f.clock.local_date();
    app.f.store.create_tables();
    app.f.store.open_day(today);
    app.f.store.store_day_counts(345678, 123456, today);
    ApplicationWindow& w = app.start();
    Sweep sweep(w);

    // A refused sign-in puts the error line on the login page.
    test::CannedService service(401, R"({"error": "Invalid credentials"})");
    CurlHttpClient http;
    AccountClient account(http, service.url(), app.f.clock);
    app.f.services.http = &http;
    app.f.services.account = &account;
    w.page_as<LoginPage>(PageKind::LoginPage)->handle_Login_click();
    sweep.page(PageKind::LoginPage, "refused sign-in");

    auto* reset = w.page_as<ForgottenPassword>(PageKind::ForgottenPassword);
    reset->show_code_entry();
    reset->show_new_password_entry();
    sweep.page(PageKind::ForgottenPassword, "all three steps");
    sweep.page(PageKind::IndividualReportPage, "six-digit totals");
    sweep.page(PageKind::CorporateReportPage, "six-digit totals");
    sweep.check();
}

// The monitor pages' run states: each adds texts of its own to the page.
TEST(PageContrast, MonitorStatesRead) {
    Window app;
    StillCameras cameras;
    app.f.services.cameras = &cameras;
    ApplicationWindow& w = app.start();
    Sweep sweep(w);
    const PageKind kinds[] = {PageKind::MonitorPage, PageKind::CorporateMonitorPage};
    for (PageKind kind : kinds) {
        auto* p = w.page_as<MonitorPage>(kind);
        ASSERT_TRUE(p);
        p->toggle_monitoring();
        p->wait_for_worker();
        sweep.page(kind, "started without references");
        p->stop_monitoring();
        sweep.page(kind, "stopped");
    }
    // One set of references serves both pages.
    w.page_as<MonitorPage>(PageKind::MonitorPage)->capture_good_posture();
    w.page_as<MonitorPage>(PageKind::MonitorPage)->capture_bad_posture();
    for (PageKind kind : kinds) {
        auto* p = w.page_as<MonitorPage>(kind);
        p->toggle_monitoring();
        p->wait_for_worker();
        sweep.page(kind, "monitoring is on");
        app.f.scheduler.advance(MonitorPage::kMonitoringOnMs);
        p->wait_for_worker();
        sweep.page(kind, "monitoring");
        ASSERT_TRUE(p->snooze(SnoozeChoice::Minutes15));
        sweep.page(kind, "paused");
        p->stop_monitoring();
        p->switch_webcam();
        app.f.scheduler.advance(MonitorPage::kSwitchPreviewMs);
        sweep.page(kind, "camera switched");
        app.f.scheduler.advance(MonitorPage::kCameraNameMs);
    }
    sweep.check();
}
