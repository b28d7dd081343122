/*
 * Drives the tutorial page inside a whole sign-in window, with pictures written to a slide folder
 * on disk and time moved by hand. A test first puts its slides in place and then starts the
 * window, because the page takes its slide list from the folder at start-up. Clicks on the page's
 * buttons then change the slide index, and the index decides the picture, the text of the next
 * button and whether skip is shown. Leaving the tutorial depends on the user record given to the
 * page last. The ordering of slide names is also tested alone, without a window.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "gui/ui/images.h"
#include "signin_fixture.h"
#include "support/capture_stdout.h"

using namespace stavora;

namespace {

// The fixture does not start the window by itself, so that a test can still add, spoil or remove
// slides. Slides added after start() would come too late for the list that start() reads.
struct TutorialTest : ::testing::Test {
    test::SigninApp app{"http://127.0.0.1:1"};
    // Built from app.program, so it has to stay declared after app: members are initialised in
    // declaration order.
    std::filesystem::path slides = app.program / "Tutorial";

    // The picture is 40 by 30 in one colour. Its 4:3 shape differs from that of the page, so
    // stretching shows in the size, while a single pixel is enough to tell which slide is drawn.
    void add_slide(const std::string& name, const char* color = "#2180C6") {
        test::write_png(slides / name, 40, 30, QColor(color));
    }
    // Takes the page anew after starting; a test that starts twice uses the reference from its
    // latest call.
    TutorialPage& start() {
        app.start();
        return app.tutorial();
    }
    QString button_text(TutorialPage& t) { return t.next_button()->text(); }
    // Asks isHidden() and not isVisible(), because a child of a window that was not shown is never
    // visible in Qt, whatever the page did with the button.
    bool skip_shown(TutorialPage& t) { return !t.skip_button()->isHidden(); }
};

}  // namespace

TEST(SlideOrder, NumberedSlidesFirstByNumberOthersInListingOrder) {
    struct Case {
        QStringList listing;
        QStringList ordered;
    };
    const std::vector<Case> cases = {
        {{"F10.png", "F2.png", "F1.png"}, {"F1.png", "F2.png", "F10.png"}},
        {{"intro.png", "F2.png", "F1.png"}, {"F1.png", "F2.png", "intro.png"}},
        // Not "F" and digits: lower-case f, no digits, letters after the digits, a suffix.
        {{"zeta.png", "f3.png", "F.png", "F2b.png", "F1.png", "alpha.png"},
         {"F1.png", "zeta.png", "f3.png", "F.png", "F2b.png", "alpha.png"}},
        // Equal numbers keep their order; numbers beyond any machine integer still sort.
        {{"F01.png", "F1.jpg", "F99999999999999999999999.png", "F100.png"},
         {"F01.png", "F1.jpg", "F100.png", "F99999999999999999999999.png"}},
        // Only the last ending is the extension.
        {{"F2.png.png", "F3.png"}, {"F3.png", "F2.png.png"}},
    };
    // The failure text carries the input listing, which tells the rows apart.
    for (const auto& c : cases)
        EXPECT_EQ(order_slides(c.listing), c.ordered) << c.listing.join(" ").toStdString();
}

TEST_F(TutorialTest, TakesPictureEndingsInAnyCaseFromTheFolder) {
    // Every accepted ending appears here, some in mixed case, and five of the nine names follow no
    // numbering.
    for (const char* n :
         {"F10.png", "F2.png", "F1.png", "intro.png", "b.PNG", "c.Jpeg", "d.GIF", "e.bmp", "f.jpg"})
        add_slide(n);
    std::ofstream(slides / "notes.txt") << "not a slide";
    // A file called just "png" has no dot and so no ending; a plain check on the last letters
    // would let it in.
    std::ofstream(slides / "png") << "no ending";
    TutorialPage& t = start();
    ASSERT_EQ(t.images().size(), 9);
    EXPECT_EQ(t.images().mid(0, 3), (QStringList{"F1.png", "F2.png", "F10.png"}));
    QStringList rest = t.images().mid(3);
    // A directory listing has no fixed order, so the names are first compared sorted, as a set,
    // and their order is compared separately below.
    rest.sort();
    EXPECT_EQ(rest, (QStringList{"b.PNG", "c.Jpeg", "d.GIF", "e.bmp", "f.jpg", "intro.png"}));
    // The others keep the folder listing's order.
    QStringList listed;
    for (const auto& e : std::filesystem::directory_iterator(slides)) {
        QString n = QString::fromStdString(e.path().filename().string());
        // Leaves out the numbered slides and the two files that are no slides. The test on "F" is
        // case-sensitive, so f.jpg stays among the others.
        if (!n.startsWith("F") && !n.endsWith(".txt") && n != "png") listed << n;
    }
    EXPECT_EQ(t.images().mid(3), listed);
}

TEST_F(TutorialTest, StepsWrapAroundAndTheLastSlideEndsTheTutorial) {
    add_slide("F1.png", "#FF0000");
    add_slide("F2.png", "#00FF00");
    add_slide("F3.png", "#0000FF");
    TutorialPage& t = start();
    auto* c = t.canvas();
    // Nothing is drawn until 100 ms after construction.
    EXPECT_TRUE(c->items().empty());
    // Moves the app's timers by hand, so the delayed first drawing happens here without real
    // waiting.
    app.timers->advance(100);
    // Stops the test on an empty canvas, since front() below needs an item.
    ASSERT_EQ(c->items().size(), 1u);
    const QImage first = c->image(c->items().front()).toImage();
    EXPECT_EQ(first.size(), QSize(1146, 744));  // scaled to the whole page, proportions lost
    EXPECT_EQ(first.pixelColor(10, 10), QColor("#FF0000"));
    EXPECT_EQ(c->bounds(c->items().front()).topLeft(), QPointF(0, 0));
    EXPECT_TRUE(skip_shown(t));
    EXPECT_EQ(button_text(t), "Next");
    EXPECT_EQ(t.skip_button()->pos(), QPoint(200, 600));
    EXPECT_EQ(t.prev_button()->pos(), QPoint(700, 600));
    EXPECT_EQ(t.next_button()->pos(), QPoint(850, 600));

    // Previous on the first slide shows the last one.
    t.prev_button()->click();
    // With three slides the indexes run from 0 to 2, so one step back from 0 wraps to 2.
    EXPECT_EQ(t.current_image_index(), 2);
    // Still one item: the new slide replaces the old one and is not stacked on it.
    EXPECT_EQ(c->items().size(), 1u);
    EXPECT_EQ(c->image(c->items().front()).toImage().pixelColor(10, 10), QColor("#0000FF"));
    EXPECT_FALSE(skip_shown(t));
    EXPECT_EQ(button_text(t), "Get Started");
    t.prev_button()->click();
    EXPECT_EQ(t.current_image_index(), 1);
    EXPECT_TRUE(skip_shown(t));
    t.next_button()->click();
    EXPECT_EQ(t.current_image_index(), 2);

    // Capturing starts just before the last click, so the count below covers what leaving the
    // tutorial prints and nothing from start-up.
    test::CaptureStdout out;
    t.next_button()->click();  // "Get Started"
    EXPECT_EQ(app.window->current_page(), PageKind::Dashboard);
    EXPECT_EQ(out.count_line("{}"), 1);  // the start-up map, empty here
    // Shown again later: it opens where it was left.
    app.window->show_frame(PageKind::TutorialPage);
    // Finishing does not rewind the index, so the button text and the hidden skip button must
    // still fit the last slide.
    EXPECT_EQ(t.current_image_index(), 2);
    EXPECT_EQ(button_text(t), "Get Started");
    EXPECT_FALSE(skip_shown(t));
}

TEST_F(TutorialTest, SkipAndGetStartedLeadToTheFamilyDashboard) {
    add_slide("F1.png");
    add_slide("F2.png");
    TutorialPage& t = start();
    app.timers->advance(100);
    struct Case {
        Json record;
        PageKind dashboard;
    };
    // Just "corporal" leads to the corporate dashboard. Other account types, a null and a record
    // without the key all fall back to the ordinary one, so none of them may throw.
    const std::vector<Case> cases = {
        {{{"account_type", "corporal"}}, PageKind::CorporateDashboard},
        {{{"account_type", "individual"}}, PageKind::Dashboard},
        {{{"account_type", "employee"}}, PageKind::Dashboard},
        {{{"account_type", "partner"}}, PageKind::Dashboard},
        {{{"account_type", nullptr}}, PageKind::Dashboard},
        {Json::object(), PageKind::Dashboard},
    };
    test::CaptureStdout out;
    for (const auto& c : cases) {
        // The record is replaced before each click, which shows that the target is worked out from
        // the latest record and not from the one at start-up.
        t.update_user_data(make_record(c.record));
        app.window->show_frame(PageKind::TutorialPage);
        t.skip_button()->click();
        EXPECT_EQ(app.window->current_page(), c.dashboard) << c.record.dump();
        // Skipping leaves the index alone, so each row, and the two clicks after the loop, begin
        // at the first slide.
        EXPECT_EQ(t.current_image_index(), 0);
    }
    t.update_user_data(make_record({{"account_type", "corporal"}, {"first_name", "Cora"}}));
    // Of two slides, the first click moves from index 0 to 1 and the second one finishes. The last
    // row ended on the ordinary dashboard, so arriving at the corporate one must come from these
    // clicks.
    t.next_button()->click();
    t.next_button()->click();
    EXPECT_EQ(app.window->current_page(), PageKind::CorporateDashboard);
    EXPECT_TRUE(out.contains(R"({"account_type":"corporal","first_name":"Cora"})"));
}

TEST_F(TutorialTest, OneSlideAlreadyEndsAndNoSlidesStillLeadOn) {
    add_slide("only.png");
    TutorialPage& one = start();
    app.timers->advance(100);
    // A single slide is first and last at once, so it gets the ending state with no step taken.
    EXPECT_EQ(button_text(one), "Get Started");
    EXPECT_FALSE(skip_shown(one));

    std::filesystem::remove(slides / "only.png");
    // The second start reads the folder again, now empty. An empty folder is allowed, unlike a
    // missing one.
    TutorialPage& none = start();
    app.timers->advance(100);
    EXPECT_TRUE(none.canvas()->items().empty());
    // With no slides there is no index to step to: next and previous must change neither the
    // canvas nor the page, and skip remains the way on.
    none.next_button()->click();
    none.prev_button()->click();
    EXPECT_EQ(app.window->current_page(), PageKind::StartPage);
    EXPECT_TRUE(none.canvas()->items().empty());
    none.skip_button()->click();
    EXPECT_EQ(app.window->current_page(), PageKind::Dashboard);
}

// A full-page slide is megabytes decoded: it is decoded when drawn on screen and let go when
// the page hides, so a tutorial never shown costs nothing.
TEST_F(TutorialTest, ASlideIsDecodedOnlyOnScreenAndReleasedWhenThePageHides) {
    add_slide("F1.png", "#FF0000");
    add_slide("F2.png", "#00FF00");
    TutorialPage& t = start();
    auto* c = t.canvas();
    app.timers->advance(100);
    ASSERT_EQ(c->items().size(), 1u);
    // The window is not shown yet, so the item stands on the canvas with its full bounds but
    // without decoded pixels. Reading its image here would itself need the pixels and spoil the
    // check.
    EXPECT_FALSE(c->picture(c->items().front()).decoded()) << "decoded while hidden";
    EXPECT_EQ(c->bounds(c->items().front()), QRectF(0, 0, 1146, 744));

    app.window->show();
    app.window->show_frame(PageKind::TutorialPage);
    // Grabbing renders the page, and that drawing is what triggers the decoding.
    const QImage drawn = t.grab().toImage();
    EXPECT_EQ(drawn.pixelColor(10, 10), QColor("#FF0000"));
    ASSERT_EQ(c->items().size(), 1u);
    EXPECT_TRUE(c->picture(c->items().front()).decoded());

    app.window->show_frame(PageKind::Dashboard);
    EXPECT_TRUE(c->items().empty()) << "the slide is held while hidden";
    // Shown again: the same slide, decoded once drawn.
    app.window->show_frame(PageKind::TutorialPage);
    ASSERT_EQ(c->items().size(), 1u);
    EXPECT_EQ(t.grab().toImage().pixelColor(10, 10), QColor("#FF0000"));
    t.next_button()->click();
    EXPECT_EQ(t.grab().toImage().pixelColor(10, 10), QColor("#00FF00"));
}

TEST_F(TutorialTest, AnUnreadableSlideIsReportedAndLeftBlack) {
    add_slide("F1.png");
    // The name passes the check on endings, so the file joins the list and fails only when its
    // turn comes.
    std::ofstream(slides / "F2.png") << "not a picture";
    add_slide("F3.png");
    TutorialPage& t = start();
    app.timers->advance(100);
    test::CaptureStdout out;
    t.next_button()->click();
    EXPECT_EQ(out.count_line("Cannot read tutorial slide F2.png"), 1);
    // The canvas must be emptied on a failure; otherwise the slide before would stay in view under
    // the new index.
    EXPECT_TRUE(t.canvas()->items().empty());
    // The unreadable slide keeps its place in the sequence, so the next step reaches F3 as the
    // last of three.
    t.next_button()->click();
    EXPECT_EQ(button_text(t), "Get Started");
}

TEST_F(TutorialTest, AMissingFolderStopsTheStartUp) {
    std::filesystem::remove_all(slides);
    // The exception must come out of start() itself.
    EXPECT_THROW(start(), ui::MissingAsset);
}

// Each account comes back to its own slide; an account new to this run starts at the first.
TEST_F(TutorialTest, EachAccountKeepsItsOwnSlideAndANewOneStartsAtTheFirst) {
    add_slide("F1.png", "#FF0000");
    add_slide("F2.png", "#00FF00");
    add_slide("F3.png", "#0000FF");
    TutorialPage& t = start();
    app.timers->advance(100);
    // Gives an invalid colour for an empty canvas, so a missing slide fails the comparison instead
    // of calling front() on nothing.
    auto shown = [&] {
        auto* c = t.canvas();
        return c->items().empty() ? QColor()
                                  : c->image(c->items().front()).toImage().pixelColor(10, 10);
    };
    t.update_user_data(make_record({{"email", "ada@example.org"}}));
    t.next_button()->click();
    ASSERT_EQ(t.current_image_index(), 1);
    t.sign_out();
    // Signing out shows the first slide again but must not overwrite the index 1 remembered for
    // this account.
    EXPECT_EQ(t.current_image_index(), 0);
    t.update_user_data(make_record({{"email", "ben@example.org"}}));
    EXPECT_EQ(t.current_image_index(), 0);
    EXPECT_EQ(shown(), QColor("#FF0000"));
    t.next_button()->click();
    t.next_button()->click();
    EXPECT_EQ(button_text(t), "Get Started");
    t.sign_out();
    // The same address, typed with other case and blanks around it.
    t.update_user_data(make_record({{"email", " Ada@Example.org"}}));
    EXPECT_EQ(t.current_image_index(), 1);
    EXPECT_EQ(shown(), QColor("#00FF00"));
    EXPECT_TRUE(skip_shown(t));
    EXPECT_EQ(button_text(t), "Next");
    // Changes accounts without a sign-out between them; the record alone must bring back index 2.
    t.update_user_data(make_record({{"email", "ben@example.org"}}));
    EXPECT_EQ(t.current_image_index(), 2);
    EXPECT_EQ(button_text(t), "Get Started");
}
