#pragma once
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/application_window.h"
#include "app/page.h"
#include "app/page_factory.h"
#include "dashboard/navbar.h"
#include "support/app_fixture.h"
#include "support/capture_stdout.h"

namespace stavora::test {

// The pictures the bars and the dashboards load, with the sizes the asset design gives them.
// While the build has no asset folders yet, a test writes plain stand-ins of these sizes into
// a program folder of its own; once the build has them, the tests run on the real ones.
struct StandIn {
    const char* folder;
    const char* file;
    int w, h;
};

inline std::vector<StandIn> bar_stand_ins() {
    std::vector<StandIn> out;
    const char* individual[] = {"dashboardassets/frame0", "posturemassets/frame0",
                                "profilassets/frame0", "educationalassets/frame0",
                                "helpassets/frame0"};
    const char* corporate[] = {"profilassets/frame0", "educationalassets/frame0",
                               "helpassets/frame0", "employeeassets/frame0"};
    for (const char* f : individual) {
        const bool own_logout =
            std::string(f) == "dashboardassets/frame0" || std::string(f) == "posturemassets/frame0";
        for (StandIn s : std::initializer_list<StandIn>{{f, "image_1.png", 294, 744},
                                                        {f, "image_2.png", 236, 44},
                                                        {f, "image_3.png", 200, 64},
                                                        {f, "image_4.png", 28, 28},
                                                        {f, "image_5.png", 28, 28},
                                                        {f, "image_6.png", 28, 28},
                                                        {f, "image_7.png", 28, 28},
                                                        {f, "img_report.png", 28, 28},
                                                        {f, "image_8.png", 28, 28}})
            out.push_back(s);
        out.push_back({f, "image_9.png", own_logout ? 28 : 150, own_logout ? 28 : 40});
        if (own_logout) out.push_back({f, "image_30.png", 150, 40});
    }
    for (const char* f : corporate)
        for (StandIn s : std::initializer_list<StandIn>{{f, "navback.png", 294, 744},
                                                        {f, "logo.png", 200, 64},
                                                        {f, "selectback.png", 240, 44},
                                                        {f, "homeicon.png", 200, 40},
                                                        {f, "Posturemicon.png", 200, 40},
                                                        {f, "profilicon.png", 28, 28},
                                                        {f, "img_report.png", 28, 28},
                                                        {f, "Educationalicon.png", 200, 40},
                                                        {f, "employeesicon.png", 200, 40},
                                                        {f, "helpicon.png", 200, 40},
                                                        {f, "logout.png", 150, 40},
                                                        {f, "image_2.png", 236, 44}})
            out.push_back(s);
    const char* d = "dashboardassets/frame0";
    for (const char* n : {"image_10.png", "image_12.png", "image_13.png", "image_14.png"})
        out.push_back({d, n, 168, 152});
    for (const char* n : {"image_11.png", "image_15.png", "image_16.png", "image_17.png"})
        out.push_back({d, n, 44, 44});
    for (const char* n : {"image_19.png", "image_21.png", "image_23.png", "image_25.png"})
        out.push_back({d, n, 300, 66});
    for (const char* n : {"image_18.png", "image_20.png", "image_24.png", "image_26.png"})
        out.push_back({d, n, 28, 28});
    return out;
}

// The program folder the page tests use: the build's when it has every picture above,
// else a temporary one with stand-ins.
inline std::filesystem::path program_dir_for_bars(const std::filesystem::path& scratch) {
    bool complete = true;
    for (const auto& s : bar_stand_ins())
        complete = complete && std::filesystem::exists(program_dir() / s.folder / s.file);
    if (complete) return program_dir();
    const auto dir = scratch / "program";
    int n = 0;
    for (const auto& s : bar_stand_ins()) {
        std::filesystem::create_directories(dir / s.folder);
        QImage img(s.w, s.h, QImage::Format_ARGB32);
        img.fill(QColor::fromHsv((n++ * 37) % 360, 120, 90));
        QPainter p(&img);
        p.setPen(Qt::white);
        p.drawRect(0, 0, s.w - 1, s.h - 1);
        p.end();
        img.save(QString::fromStdString((dir / s.folder / s.file).string()));
    }
    return dir;
}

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

// Replaces the factory of one kind in a page list.
inline void set_page(std::vector<PageEntry>& pages, PageKind kind, PageFactory make) {
    for (auto& e : pages)
        if (e.kind == kind) e.make = std::move(make);
}

// The fixture of the page tests: the app's services, a program folder with the pictures,
// and the page list to change before the window is built.
struct NavFixture : AppFixture {
    std::vector<PageEntry> pages = default_page_factories();
    NavFixture() { services.paths.program_dir = program_dir_for_bars(workdir.path()); }
    std::unique_ptr<ApplicationWindow> window() {
        ApplicationWindow::Options opt;
        opt.pages = pages;
        return std::make_unique<ApplicationWindow>(services, std::move(opt));
    }
};

}  // namespace stavora::test
