// Every page as the keyboard and a screen reader meet it: each control it shows is in its
// Tab chain, once, with a name. The chains are printed, for a review of their order.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <cstdio>
#include <set>

#include "gui/shell/page.h"
#include "gui/ui/style.h"
#include "gui/window/application_window.h"
#include "support/app_fixture.h"

using namespace stavora;

namespace {

QString spoken(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

// As Tab moves: a widget that hands its focus to another (a list to its line edit) is passed.
bool takes_tab(QWidget* w) {
    return (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && !w->focusProxy();
}

// The page's controls as Tab visits them, from the first after the page itself.
std::vector<QWidget*> chain_of(Page* page) {
    std::vector<QWidget*> out;
    QWidget* w = page;
    for (int guard = 0; guard < 2000; ++guard) {
        w = w->nextInFocusChain();
        if (w == page) break;
        if (!page->isAncestorOf(w) || !takes_tab(w)) continue;
        if (std::find(out.begin(), out.end(), w) != out.end()) break;
        out.push_back(w);
    }
    return out;
}

// A control inside another one (an editable list's line edit) is reached through it.
bool part_of_control(QWidget* w, QWidget* page) {
    for (QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget())
        if (p->focusPolicy() & Qt::TabFocus) return true;
    return false;
}

}  // namespace

TEST(PageKeys, EveryShownControlIsInTheTabChainWithAName) {
    test::AppFixture f;
    ui::install_dark_style(QString::fromStdString(test::program_dir().string()));
    ApplicationWindow w(f.services);
    w.show();
    f.scheduler.advance(200);
    for (PageKind k : kAllPageKinds) {
        w.show_frame(k);
        QApplication::processEvents();  // the chains are ordered once the page is drawn
        Page* page = w.page(k);
        const std::vector<QWidget*> chain = chain_of(page);
        std::string line;
        for (QWidget* c : chain) {
            line += (line.empty() ? "" : " > ") + spoken(c).toStdString();
            EXPECT_FALSE(spoken(c).isEmpty())
                << page_name(k) << ": a " << c->metaObject()->className() << " without a name";
        }
        std::printf("%s: %s\n", std::string(page_name(k)).c_str(), line.c_str());
        const std::set<QWidget*> reached(chain.begin(), chain.end());
        for (QWidget* c : page->findChildren<QWidget*>())
            if (takes_tab(c) && !part_of_control(c, page)) {
                EXPECT_TRUE(reached.count(c))
                    << page_name(k) << ": " << spoken(c).toStdString() << " is never reached";
            }
        EXPECT_FALSE(chain.empty()) << page_name(k);
    }
}

// The monitor pages' alert switches are check boxes, named without their state, which Space
// turns off and on.
TEST(PageKeys, TheAlertTogglesAreCheckBoxesSpaceSwitches) {
    test::AppFixture f;
    ApplicationWindow w(f.services);
    w.show();
    f.scheduler.advance(200);
    for (PageKind k : {PageKind::MonitorPage, PageKind::CorporateMonitorPage}) {
        w.show_frame(k);
        QApplication::processEvents();
        std::vector<QWidget*> toggles;
        for (QWidget* c : chain_of(w.page(k))) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
            if (a->role() != QAccessible::CheckBox) continue;
            toggles.push_back(c);
            EXPECT_TRUE(a->state().checkable);
            EXPECT_TRUE(a->state().checked) << spoken(c).toStdString();
        }
        QStringList names;
        for (QWidget* c : toggles) names << spoken(c);
        EXPECT_EQ(names.join(", ").toStdString(),
                  "Visual alerts, Track Hydration, Audio alerts, Break alerts")
            << page_name(k);
        for (QWidget* c : toggles) {
            for (bool want : {false, true}) {
                c->setFocus(Qt::TabFocusReason);
                QTest::keyClick(c, Qt::Key_Space);
                QApplication::processEvents();
                EXPECT_EQ(QAccessible::queryAccessibleInterface(c)->state().checked, want)
                    << page_name(k) << ": " << spoken(c).toStdString();
            }
        }
    }
}
