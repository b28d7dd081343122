/*
 * Builds real application windows and checks them from start-up to closing: the order of the
 * start-up steps, when pages and their pictures come into being, which page is on top, and what
 * the window does with a bad user record or a missing icon. Each test makes its fixture before the
 * window, so the window is destroyed before the services it was given. The options are the way in:
 * a step callback watches construction from inside, and replaced page factories put probe pages
 * into the window. Files and service overrides must be in place before the window is constructed,
 * because start-up already reads them.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QIcon>
#include <algorithm>

#include "gui/monitor/break_alarm.h"
#include "gui/shell/page.h"
#include "gui/ui/images.h"
#include "gui/window/application_window.h"
#include "support/app_fixture.h"
#include "support/capture_stdout.h"

using namespace stavora;

namespace {

// A page that records the record it was built with and what it was given.
class ProbePage : public Page {
  public:
    // The record is taken by value and moved on, so built_with holds the same pointer that the
    // factory passed; the sharing test compares those pointers.
    ProbePage(QWidget* parent, Controller& c, Services& s, UserRecord map)
        : Page(parent, c, s, QString()), built_with(std::move(map)) {
        make_canvas();
    }
    void update_user_data(const UserRecord& r) override { given = r; }
    UserRecord built_with;
    UserRecord given;
};

// Opens the database read-only, so a missing file gives an empty list instead of being created by
// the check itself. The names come back sorted, which lets tests compare them with a fixed list.
std::vector<std::string> table_names(const char* db_path) {
    sqlite3* db = nullptr;
    std::vector<std::string> out;
    if (sqlite3_open_v2(db_path, &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name",
                           -1, &st, nullptr);
        // SQLite's text pointer is valid only until the next step, so each name is copied into a
        // string at once.
        while (sqlite3_step(st) == SQLITE_ROW)
            out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    // Runs after a failed open too, since SQLite can hand out a handle that still has to be
    // released.
    sqlite3_close(db);
    return out;
}

}  // namespace

TEST(ApplicationWindow, StartsUpInOrderWithTwentyKindsAndTheStartPageBuiltAndOnTop) {
    test::AppFixture f;
    std::vector<std::string> steps;
    ApplicationWindow::Options opt;
    // Called while the constructor below is still running, so it sees the store as it is between
    // two steps.
    opt.on_step = [&](std::string_view s) {
        steps.emplace_back(s);
        // The tables exist before anything else looks at the store.
        if (s == "create window") {
            EXPECT_EQ(table_names("app.db").size(), 2u);
        }
    };
    ApplicationWindow w(f.services, std::move(opt));
    EXPECT_EQ(steps,
              (std::vector<std::string>{"create tables", "create window", "start break reminder",
                                        "set title", "create container", "construct start page",
                                        "show start page", "schedule automatic sign-in"}));
    EXPECT_EQ(table_names("app.db"),
              (std::vector<std::string>{"posture_capture", "posture_percent"}));
    // Must come before the loop below, whose page() calls ask for every kind.
    EXPECT_EQ(w.built_kinds(), std::vector<PageKind>{PageKind::StartPage});
    EXPECT_EQ(w.current_page(), PageKind::StartPage);
    ASSERT_EQ(w.registered().size(), 20u);
    for (std::size_t i = 0; i < kAllPageKinds.size(); ++i) {
        EXPECT_EQ(w.registered()[i], kAllPageKinds[i]);
        EXPECT_NE(w.page(kAllPageKinds[i]), nullptr) << page_name(kAllPageKinds[i]);
    }
    EXPECT_EQ(w.windowTitle(), "Stavora");
    EXPECT_EQ(w.size(), QSize(1146, 744));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());  // not resizable
    EXPECT_FALSE(w.windowIcon().isNull());
    // The break reminder's first run is one hour out; the automatic sign-in 100 ms out.
    EXPECT_EQ(f.scheduler.due_in(w.ba_timer().pending()), 3'600'000);
    // The automatic sign-in is the last step: the newest timer, 100 ms out.
    TimerId newest = 0;
    // Relies on timer ids growing with each new timer: the last pending id found is the newest.
    for (TimerId id = 1; id < 1000; ++id)
        if (f.scheduler.is_pending(id)) newest = id;
    EXPECT_EQ(f.scheduler.due_in(newest), 100);
}

// A page's pictures are decoded when it is first drawn (and then shared), not while the page
// is built.
TEST(ApplicationWindow, APagesPicturesAreDecodedWhenItIsFirstDrawn) {
    test::AppFixture f;
    PictureCache decoded;
    f.services.pictures = &decoded;
    ApplicationWindow w(f.services);
    // The slashes around the folder name keep it from matching part of a longer name.
    auto in_folder = [&](const char* folder) {
        return std::count_if(decoded.begin(), decoded.end(), [&](const auto& entry) {
            return entry.first.contains(QString("/%1/").arg(folder));
        });
    };
    for (PageKind k : kAllPageKinds) w.page(k);
    for (const char* folder : {"helpassets", "educationalassets", "dashboardassets"})
        EXPECT_EQ(in_folder(folder), 0) << folder;
    w.show();
    w.show_frame(PageKind::HelpPage);
    // grab() paints the page at once, so the cache can be checked without running the event loop.
    w.page(PageKind::HelpPage)->grab();
    EXPECT_GT(in_folder("helpassets"), 0);
    EXPECT_EQ(in_folder("educationalassets"), 0);
}

TEST(ApplicationWindow, ShowFrameOnlyRaises) {
    test::AppFixture f;
    ApplicationWindow w(f.services);
    w.show_frame(PageKind::Dashboard);
    EXPECT_EQ(w.current_page(), PageKind::Dashboard);
    w.show_frame(PageKind::Dashboard);
    EXPECT_EQ(w.current_page(), PageKind::Dashboard);
    w.show_frame(PageKind::StartPage);
    EXPECT_EQ(w.current_page(), PageKind::StartPage);
    // The window is never shown here, so isVisible() would be false for both pages; isVisibleTo()
    // asks whether a page would show if the window did.
    EXPECT_TRUE(w.page(PageKind::StartPage)->isVisibleTo(&w));
    EXPECT_FALSE(w.page(PageKind::Dashboard)->isVisibleTo(&w));
}

TEST(ApplicationWindow, StartupMapIsSharedByThePagesThatTakeIt) {
    test::AppFixture f;
    f.write_resource("user_data.json", R"({"first_name": "Ada", "elapsed_time": 12.5})");
    ApplicationWindow::Options opt;
    // The default page list stays as it is except for the two factories replaced here.
    for (auto& e : opt.pages) {
        if (e.kind == PageKind::Dashboard || e.kind == PageKind::RewardPage)
            e.make = [](QWidget* p, Controller& c, Services& s, const UserRecord& m) -> Page* {
                return new ProbePage(p, c, s, m);
            };
    }
    ApplicationWindow w(f.services, std::move(opt));
    auto* a = w.page_as<ProbePage>(PageKind::Dashboard);
    auto* b = w.page_as<ProbePage>(PageKind::RewardPage);
    ASSERT_TRUE(a && b);
    // Compares addresses: two equal copies of the record would fail.
    EXPECT_EQ(a->built_with.get(), b->built_with.get());
    EXPECT_EQ((*a->built_with)["first_name"], "Ada");
}

TEST(ApplicationWindow, UserDataThatIsNotAnObjectOrMissingGivesAnEmptyRecord) {
    for (const char* content :
         std::vector<const char*>{"[1, 2, 3]", "not json at all", "\"text\"", nullptr}) {
        // A new fixture for each round keeps one round's file from reaching the next; the null
        // entry stands for no file at all.
        test::AppFixture f;
        if (content) f.write_resource("user_data.json", content);
        test::CaptureStdout out;
        ApplicationWindow w(f.services);
        ASSERT_TRUE(w.user_data());
        EXPECT_TRUE(w.user_data()->is_object());
        EXPECT_TRUE(w.user_data()->empty());
        // A file with the wrong content is reported once, while an absent file is accepted
        // silently.
        EXPECT_EQ(
            out.count_line("user_data.json is not a JSON object; starting with an empty record."),
            content ? 1 : 0);
    }
}

TEST(ApplicationWindow, ClosingEndsWithStatusZero) {
    test::AppFixture f;
    ApplicationWindow w(f.services);
    w.show();
    w.close();
    EXPECT_EQ(f.exit_status, 0);
}

TEST(ApplicationWindow, MissingIconStopsStartupNamingTheFile) {
    test::AppFixture f;
    std::filesystem::remove(f.services.paths.resource_dir / "logo.ico");
    try {
        ApplicationWindow w(f.services);
        // Reached only when the constructor returns normally; an exception of another type passes
        // the handler and fails the test as well.
        FAIL() << "start-up went on without its icon";
    } catch (const ui::MissingAsset& e) {
        EXPECT_NE(std::string(e.what()).find("logo.ico"), std::string::npos);
    }
}
