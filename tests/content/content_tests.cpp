/*
 * Drives the educational and help pages, individual and corporate, inside a real application
 * window and checks what they open, print and draw. ContentWindow fills the settings with
 * recognisable values, then builds the window; a test presses canvas items or clicks buttons and
 * reads the result from the fixture's browser, its dialogs, the captured standard output and the
 * current page. Because a setting's value contains its own name, an address in the browser's list
 * tells which setting a link used. The order matters: settings come before the window, and a
 * capture has to exist before the press whose output it checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <tuple>

#include "core/platform/settings.h"
#include "gui/content/EducationalPage.h"
#include "gui/content/HelpPage.h"
#include "gui/shell/page.h"
#include "gui/window/application_window.h"
#include "support/app_fixture.h"
#include "support/capture_stdout.h"

using namespace stavora;
using test::CaptureStdout;

namespace {

// A browser that cannot start.
class FailingBrowser : public Browser {
  public:
    // Counts before throwing, so that a failed attempt still shows in the total.
    void open(const std::string& url) override {
        ++attempts;
        throw std::runtime_error("no browser for " + url);
    }
    int attempts = 0;
};

// The real window with the real pages, its settings filled before the pages are built.
struct ContentWindow {
    // Declared before the window so that it is destroyed after it; the window is built on this
    // fixture's services.
    test::AppFixture f;
    std::unique_ptr<ApplicationWindow> w;
    ContentWindow() {
        // Gives each setting that is not secret a value of its own, such as "value of " followed
        // by its name. Two links that were swapped would then open visibly different addresses.
        for (const auto& k : Settings::keys())
            if (!k.secret) f.settings.set(k.name, std::string("value of ") + k.name);
        // These three come after the loop, which would otherwise overwrite them. The help page
        // tests compare the contact details with exactly these texts.
        f.settings.set(setting::support_phone, "+44 20 7946 0018");
        f.settings.set(setting::support_email, "help@stavora.test");
        f.settings.set(setting::web_name, "www.stavora.test");
        w = std::make_unique<ApplicationWindow>(f.services);
    }
    ui::Canvas& canvas(PageKind k) { return *w->page(k)->canvas(); }
    // Presses the centre of the one item with this tag.
    bool press_tag(PageKind k, const char* tag) {
        // The press goes by coordinates and not by item, so it also fails if something else covers
        // the centre of the picture. EXPECT_EQ does not end the function, hence the separate
        // return before ids[0] is used.
        auto ids = canvas(k).find_tag(tag);
        EXPECT_EQ(ids.size(), 1u) << tag;
        if (ids.empty()) return false;
        const QPointF c = canvas(k).bounds(ids[0]).center();
        return canvas(k).press(c.x(), c.y());
    }
    // Gives an empty string when nothing was opened, so a comparison fails cleanly instead of
    // reading the back of an empty list.
    std::string opened_last() const {
        return f.browser.opened.empty() ? std::string() : f.browser.opened.back();
    }
};

// Must build the same text as the loop in ContentWindow's constructor, since the tests compare
// opened addresses with it.
std::string value_of(const char* name) { return std::string("value of ") + name; }

struct LinkCase {
    const char* tag;
    const char* setting;
};

// The tags have to match the canvas letter by letter, sendtoarticl3 included; press_tag reports a
// failure unless exactly one item carries the tag.
const LinkCase kEducationalLinks[] = {
    {"sendtoarticle1", setting::edu_article_1}, {"sendtoarticle2", setting::edu_article_2},
    {"sendtoarticl3", setting::edu_article_3},  {"sendtovideo1", setting::edu_video_1},
    {"sendtovideo2", setting::edu_video_2},     {"sendtovideo3", setting::edu_video_3},
};

const LinkCase kHelpLinks[] = {
    {"redirect_to_articles", setting::web_articles},
    {"redirect_to_aboutus", setting::web_about_us},
    {"redirect_to_privacyPOL", setting::web_privacy},
};

}  // namespace

TEST(EducationalPage, EachImageOpensItsOwnLinkOnBothPages) {
    ContentWindow cw;
    // The corporate canvas is pressed below without being shown. The page set here must still be
    // current at the end, which shows that following a link does not navigate.
    cw.w->show_frame(PageKind::EducationalPage);
    for (PageKind k : {PageKind::EducationalPage, PageKind::CorporateEducationalPage}) {
        for (const auto& l : kEducationalLinks) {
            CaptureStdout out;
            // Emptied for each link, so the list compared below holds the two presses of this link
            // and nothing from the one before.
            cw.f.browser.opened.clear();
            ASSERT_TRUE(cw.press_tag(k, l.tag)) << l.tag;
            ASSERT_TRUE(cw.press_tag(k, l.tag)) << l.tag;  // twice opens twice
            EXPECT_EQ(cw.f.browser.opened,
                      (std::vector<std::string>{value_of(l.setting), value_of(l.setting)}))
                << l.tag;
            EXPECT_EQ(out.count_line("redirecting to article .. "), 2) << l.tag;
        }
    }
    EXPECT_EQ(cw.w->current_page(), PageKind::EducationalPage);
    EXPECT_TRUE(cw.f.dialogs.boxes().empty());
}

TEST(EducationalPage, AddressIsReadWhenTheLinkIsClicked) {
    ContentWindow cw;
    // Changed after the pages were built. A page that had copied the address while being built
    // would open "value of ..." here.
    cw.f.settings.set(setting::edu_video_2, "https://videos.test/changed");
    cw.press_tag(PageKind::CorporateEducationalPage, "sendtovideo2");
    EXPECT_EQ(cw.opened_last(), "https://videos.test/changed");
}

TEST(EducationalPage, BadgesOverTheVideosLeaveTheirCornersDead) {
    ContentWindow cw;
    for (PageKind k : {PageKind::EducationalPage, PageKind::CorporateEducationalPage}) {
        auto& c = cw.canvas(k);
        // The numbered badges lie over the top-left corner of each video picture.
        for (auto [x, y, tag, address] :
             {std::tuple{397.0, 316.0, "sendtovideo1", setting::edu_video_1},
              std::tuple{624.0, 316.0, "sendtovideo2", setting::edu_video_2},
              std::tuple{867.0, 316.0, "sendtovideo3", setting::edu_video_3}}) {
            const ui::ItemId video = c.find_tag(tag).at(0);
            // Makes sure the point lies within the picture, so that the dead press below is due to
            // the badge on top and not to a miss. For the first video (397, 316) must do nothing
            // while (417, 336) opens the link.
            ASSERT_TRUE(c.bounds(video).contains(x, y)) << tag;
            EXPECT_NE(c.topmost_at(x, y), video) << tag;
            EXPECT_FALSE(c.press(x, y)) << tag;
            // Beside the badge the same picture reacts.
            EXPECT_TRUE(c.press(x + 20, y + 20)) << tag;
            EXPECT_EQ(cw.opened_last(), value_of(address)) << tag;
        }
        // One successful press beside each of the three badges. The list is then emptied, so the
        // next check sees only the presses on the inert parts and the second page starts from
        // zero.
        EXPECT_EQ(cw.f.browser.opened.size(), 3u);
        cw.f.browser.opened.clear();
        // Tips, headings and backdrops do nothing.
        for (auto [x, y] :
             {std::pair{722.0, 640.0}, std::pair{390.0, 72.0}, std::pair{400.0, 280.0}})
            EXPECT_FALSE(c.press(x, y));
        EXPECT_TRUE(cw.f.browser.opened.empty());
    }
}

TEST(EducationalPage, StackingAndHeadingsAsDrawn) {
    ContentWindow cw;
    auto& ind = cw.canvas(PageKind::EducationalPage);
    auto& cor = cw.canvas(PageKind::CorporateEducationalPage);
    // The individual logo lies above the first two tip pictures and below the first tip text.
    const auto logo = ind.find_tag("logo");
    ASSERT_EQ(logo.size(), 1u);
    const auto order = ind.items();
    // items() runs from the bottom of the stack to the top, so an item with a smaller position
    // lies beneath one with a larger position.
    const auto pos = [&](ui::ItemId id) { return std::find(order.begin(), order.end(), id); };
    EXPECT_LT(pos(logo[0]), pos(ind.find_text("Stretch Often")));
    EXPECT_EQ(ind.position(logo[0]), QPointF(145.87, 71.20));
    EXPECT_FALSE(ind.has_binding(logo[0]));
    EXPECT_TRUE(cor.find_tag("logo").empty());  // the corporate bar brings its own logo

    for (ui::Canvas* c : {&ind, &cor}) {
        for (auto [text, x, y, px, bold] :
             {std::tuple{"Tips :", 384, 489, 18, true},
              std::tuple{"Take breaks to stretch every hour.", 884, 579, 9, false},
              std::tuple{"Keep your back straight and ", 656, 578, 9, false},
              std::tuple{"Stay Hydrated", 433, 556, 12, true},
              std::tuple{"Health article", 445, 189, 5, false}}) {
            const ui::ItemId id = c->find_text(text);
            ASSERT_NE(id, 0) << text;
            EXPECT_EQ(c->position(id), QPointF(x, y)) << text;
            EXPECT_EQ(c->font(id).pixelSize(), px) << text;
            EXPECT_EQ(c->font(id).weight() == QFont::Bold, bold) << text;
        }
        // Each heading twice: 12 px beneath the block's backdrop, 18 px on top.
        for (const char* heading : {"Exercice Video :", "Articles :"}) {
            // Collected in stacking order, so the comparison checks which of the two lies on top
            // as well as their sizes.
            std::vector<int> sizes;
            for (ui::ItemId id : c->items())
                if (c->text(id) == heading) sizes.push_back(c->font(id).pixelSize());
            EXPECT_EQ(sizes, (std::vector<int>{12, 18})) << heading;
        }
        EXPECT_EQ(c->position(c->items().back()), QPointF(722, 161));  // image_32 last
    }
}

TEST(EducationalPage, LooksTheSameAfterASignIn) {
    ContentWindow cw;
    for (PageKind k : {PageKind::EducationalPage, PageKind::CorporateEducationalPage}) {
        Page* page = cw.w->page(k);
        // Compares the rendered pixels before and after, which would also catch a change in an
        // item that the text search below does not look for.
        const QImage before = page->grab().toImage();
        auto record = make_record();
        (*record)["first_name"] = "Ada";
        (*record)["account_type"] = k == PageKind::EducationalPage ? "individual" : "corporal";
        page->update_user_data(record);
        EXPECT_EQ(page->grab().toImage(), before);
        EXPECT_EQ(page->canvas()->find_text("Ada"), 0);
    }
}

TEST(ContentPages, FailingBrowserShowsNothingAndLeavesThePage) {
    ContentWindow cw;
    FailingBrowser failing;
    // Swapped in after the window was built. The attempts counted below show that the pages take
    // the browser from the services when clicked instead of keeping the one they were built with.
    cw.f.services.browser = &failing;
    cw.w->show_frame(PageKind::CorporateHelpPage);
    CaptureStdout out;
    // The press still counts as handled: the browser's exception must not travel out through the
    // canvas.
    EXPECT_TRUE(cw.press_tag(PageKind::EducationalPage, "sendtoarticle1"));
    EXPECT_TRUE(cw.press_tag(PageKind::HelpPage, "redirect_to_aboutus"));
    auto* cor = cw.w->page_as<CorporateHelpPage>(PageKind::CorporateHelpPage);
    cor->rate_us_button()->click();
    // One attempt each for the article, the about-us link and the Rate Us button.
    EXPECT_EQ(failing.attempts, 3);
    EXPECT_TRUE(cw.f.dialogs.boxes().empty());
    EXPECT_EQ(cw.w->current_page(), PageKind::CorporateHelpPage);
    // Only the educational link prints a line, and it does so even though the browser fails; the
    // help page's link and button add none.
    EXPECT_EQ(out.count_line("redirecting to article .. "), 1);
}

TEST(HelpPage, LinksOpenTheSameThreePagesOnBothPagesWithoutALine) {
    ContentWindow cw;
    cw.w->show_frame(PageKind::HelpPage);
    for (PageKind k : {PageKind::HelpPage, PageKind::CorporateHelpPage}) {
        for (const auto& l : kHelpLinks) {
            CaptureStdout out;
            ASSERT_TRUE(cw.press_tag(k, l.tag)) << l.tag;
            EXPECT_EQ(cw.opened_last(), value_of(l.setting)) << l.tag;
            EXPECT_EQ(out.text(), "") << l.tag;
        }
    }
    // The list is not cleared between links, so three links on two pages make six.
    EXPECT_EQ(cw.f.browser.opened.size(), 6u);
    EXPECT_EQ(cw.w->current_page(), PageKind::HelpPage);
}

TEST(HelpPage, RateUsOpensTheReviewsPage) {
    ContentWindow cw;
    for (PageKind k : {PageKind::HelpPage, PageKind::CorporateHelpPage}) {
        auto* page = cw.w->page_as<HelpPage>(k);
        ui::RoundedButton* b = page->rate_us_button();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), "Rate Us");
        EXPECT_EQ(b->geometry().topLeft(), QPoint(880, 630));
        EXPECT_EQ(b->style_of().face, QColor("green"));
        EXPECT_EQ(b->style_of().hover, QColor("#0F6712"));
        EXPECT_EQ(b->style_of().surround, QColor("#191919"));
        EXPECT_EQ(b->font().pointSizeF(), 14);
        EXPECT_EQ(b->font().weight(), QFont::Bold);
        CaptureStdout out;
        b->click();
        EXPECT_EQ(cw.opened_last(), value_of(setting::web_reviews));
        EXPECT_EQ(out.text(), "");
    }
}

TEST(HelpPage, ContactDetailsFromTheSettingsAsPlainText) {
    ContentWindow cw;
    for (PageKind k : {PageKind::HelpPage, PageKind::CorporateHelpPage}) {
        auto* page = cw.w->page_as<HelpPage>(k);
        auto& c = *page->canvas();
        const bool cor = k == PageKind::CorporateHelpPage;
        // The corporate page shows the web name with a slash at the end. The setting has none, so
        // the page itself must add it.
        for (auto [id, text, y] :
             {std::tuple{page->phone_text(), "+44 20 7946 0018", 516},
              std::tuple{page->email_text(), "help@stavora.test", 567},
              std::tuple{page->web_name_text(), cor ? "www.stavora.test/" : "www.stavora.test",
                         614}}) {
            EXPECT_EQ(c.text(id), text);
            EXPECT_EQ(c.position(id), QPointF(480, y)) << text;
            EXPECT_EQ(c.font(id).pixelSize(), 12);
            EXPECT_EQ(c.font(id).weight(), QFont::Medium);
            EXPECT_EQ(c.text_color(id), QColor("#FFFFFF"));
            // A press on the middle of a contact detail must find nothing that reacts: the texts
            // are not links, and the browser's list is still empty at the end.
            const QPointF centre = c.bounds(id).center();
            EXPECT_FALSE(c.press(centre.x(), centre.y())) << text;
        }
        for (const char* t : {"Help & Support", "Links :", "Contact Support :",
                              "Like the app so far ?", "Your opinion matters to us please ",
                              "click on the following link and tell ", "us what you think"})
            EXPECT_NE(c.find_text(t), 0) << t;
        EXPECT_EQ(c.font(c.find_text("us what you think")).weight(), QFont::Light);
        // The title on its own, not the bar's caption of the same words.
        int titles = 0;
        // Looks for words and position together, because find_text gives a single item and could
        // return the caption.
        for (ui::ItemId id : c.items())
            if (c.text(id) == "Help & Support" && c.position(id) == QPointF(605, 54)) {
                ++titles;
                EXPECT_EQ(c.font(id).pixelSize(), 25);
            }
        EXPECT_EQ(titles, 1);
    }
    EXPECT_TRUE(cw.f.browser.opened.empty());
}

TEST(HelpPage, LogoLeadsToMonitoringOnlyOnTheIndividualPage) {
    ContentWindow cw;
    cw.w->show_frame(PageKind::HelpPage);
    {
        // The block ends this capture before the next one starts, so each page's output is checked
        // by itself.
        CaptureStdout out;
        EXPECT_TRUE(cw.canvas(PageKind::HelpPage).press(145.87, 71.20));
        EXPECT_EQ(cw.w->current_page(), PageKind::MonitorPage);
        EXPECT_EQ(out.count_line("redirecting to posture m "), 1);
    }
    cw.w->show_frame(PageKind::CorporateHelpPage);
    {
        CaptureStdout out;
        // The same point that leads to monitoring on the individual page must be dead here, with
        // no line and no change of page.
        EXPECT_FALSE(cw.canvas(PageKind::CorporateHelpPage).press(145.87, 71.20));
        EXPECT_EQ(cw.w->current_page(), PageKind::CorporateHelpPage);
        EXPECT_EQ(out.text(), "");
    }
}

TEST(HelpPage, RerunTutorialRaisesTheSlideshowAndNothingElse) {
    ContentWindow cw;
    for (PageKind k : {PageKind::HelpPage, PageKind::CorporateHelpPage}) {
        // Shown anew in each round. Without this the second round would start on the tutorial page
        // left by the first, and the check after the click would prove nothing.
        cw.w->show_frame(k);
        auto* page = cw.w->page_as<HelpPage>(k);
        ui::RoundedButton* b = page->tutorial_button();
        EXPECT_EQ(b->objectName(), "tutorial_button");
        EXPECT_EQ(b->text(), "Rerun Tutorial");
        EXPECT_EQ(b->geometry(), QRect(490, 660, 140, 28));
        EXPECT_EQ(b->style_of().face, QColor("#2B2B2B"));
        EXPECT_EQ(b->style_of().surround, QColor("#191919"));
        EXPECT_EQ(b->style_of().radius, 20);
        CaptureStdout out;
        b->click();
        EXPECT_EQ(cw.w->current_page(), PageKind::TutorialPage);
        // Unlike the logo, this button changes the page without printing a line.
        EXPECT_EQ(out.text(), "");
    }
    EXPECT_TRUE(cw.f.browser.opened.empty());
}
