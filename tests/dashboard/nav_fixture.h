#pragma once
#include <vector>

#include "gui/dashboard/navbar.h"
#include "gui/shell/page.h"
#include "gui/window/application_window.h"
#include "gui/window/page_factory.h"
#include "support/app_fixture.h"
#include "support/capture_stdout.h"

namespace stavora::test {

// A page that is nothing but a canvas with the bar of one family.
class BarPage : public Page {
  public:
    BarPage(QWidget* parent, Controller& c, Services& s, NavFamily family, NavItem own)
        : Page(parent, c, s, QString()) {
        make_canvas();
        items = draw_navbar(*this, family, own);
    }
    NavbarItems items;
};

inline PageFactory bar_page(NavFamily family, NavItem own) {
    return [family, own](QWidget* parent, Controller& c, Services& s, const UserRecord&) -> Page* {
        return new BarPage(parent, c, s, family, own);
    };
}

// A page built with the start-up map, as the registry builds it.
template <class T>
PageFactory map_page() {
    return [](QWidget* parent, Controller& c, Services& s, const UserRecord& map) -> Page* {
        return new T(parent, c, s, map);
    };
}

// Replaces the factory of one kind in a page list.
inline void set_page(std::vector<PageEntry>& pages, PageKind kind, PageFactory make) {
    for (auto& e : pages)
        if (e.kind == kind) e.make = std::move(make);
}

// The fixture of the page tests: the app's services on the build's program folder, and the
// page list to change before the window is built.
struct NavFixture : AppFixture {
    std::vector<PageEntry> pages = default_page_factories();
    std::unique_ptr<ApplicationWindow> window() {
        ApplicationWindow::Options opt;
        opt.pages = pages;
        return std::make_unique<ApplicationWindow>(services, std::move(opt));
    }
};

}  // namespace stavora::test
