// Start-up time: from the window's construction to StartPage shown (the one page start-up
// builds) and to StartPage drawn once (its pictures decoded and its texts laid out); then what
// each other page costs on its first show, in the order of the page kinds: built and raised,
// and drawn once. Pictures shared between pages are decoded by the first that draws them. Last,
// in the window on screen, each page shown again after another: a page out of sight holds no
// decoded pictures, so this drawing decodes them again.
//   build/bin/startup_bench [runs]
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <vector>

#include "gui/ui/fonts.h"
#include "gui/window/application_window.h"
#include "testing/offscreen_services.h"

namespace {

using clk = std::chrono::steady_clock;

double since(clk::time_point a, clk::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char* what, std::vector<double> v, int runs) {
    std::sort(v.begin(), v.end());
    std::cout << "start-up to " << what << " (start page built): median " << v[v.size() / 2]
              << " ms, min " << v.front() << " ms, max " << v.back() << " ms over " << runs
              << " runs" << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace stavora;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("OPENCV_LOG_LEVEL", "ERROR", 0);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    QApplication app(argc, argv);
    ui::install_application_font();

    OffscreenServices tools(Paths::executable_dir(),
                            std::filesystem::temp_directory_path() / "stavora-startup-bench");
    Services& s = tools.services;

    std::vector<double> ms, drawn_ms, all_ms;
    std::map<PageKind, std::vector<double>> built_ms, first_drawn_ms, again_ms;
    for (int i = 0; i < runs; ++i) {
        tools.pictures.clear();  // every start decodes its pictures afresh
        clk::time_point start = clk::now(), shown;
        ApplicationWindow::Options opt;
        opt.on_step = [&](std::string_view step) {
            if (step == "schedule automatic sign-in") shown = clk::now();
        };
        ApplicationWindow w(s, std::move(opt));
        w.grab();  // the first drawing of the page on screen
        const clk::time_point drawn = clk::now();
        ms.push_back(since(start, shown));
        drawn_ms.push_back(since(start, drawn));
        double all = since(start, shown);
        for (PageKind k : kAllPageKinds) {
            if (k == PageKind::StartPage) continue;
            const clk::time_point asked = clk::now();
            w.show_frame(k);
            const clk::time_point raised = clk::now();
            w.grab();
            built_ms[k].push_back(since(asked, raised));
            first_drawn_ms[k].push_back(since(raised, clk::now()));
            all += since(asked, raised);
        }
        all_ms.push_back(all);
        w.show();
        for (PageKind k : kAllPageKinds) {
            if (k == PageKind::StartPage) continue;
            w.show_frame(k);
            w.grab();
            w.show_frame(PageKind::StartPage);
            const clk::time_point asked = clk::now();
            w.show_frame(k);
            w.grab();
            again_ms[k].push_back(since(asked, clk::now()));
        }
    }
    report("StartPage shown", ms, runs);
    report("StartPage drawn", drawn_ms, runs);
    std::cout << "first show of each other page, medians over " << runs
              << " runs: built and raised | drawn once | shown again after another page, drawn"
              << std::endl;
    for (PageKind k : kAllPageKinds)
        if (k != PageKind::StartPage)
            std::cout << "  " << std::left << std::setw(26) << page_name(k) << std::right
                      << std::fixed << std::setprecision(2) << std::setw(8) << median(built_ms[k])
                      << " ms | " << std::setw(8) << median(first_drawn_ms[k]) << " ms | "
                      << std::setw(8) << median(again_ms[k]) << " ms" << std::endl;
    std::cout << "start-up and every other page built (the twenty): median " << median(all_ms)
              << " ms" << std::endl;
    return 0;
}
