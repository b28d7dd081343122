// Start-up time: from the window's construction to StartPage shown, all twenty pages built,
// and to StartPage drawn once (its pictures decoded and its texts laid out).
//   build/bin/startup_bench [runs]
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <vector>

#include "gui/ui/fonts.h"
#include "gui/window/application_window.h"
#include "testing/offscreen_services.h"

int main(int argc, char** argv) {
    using namespace stavora;
    using clk = std::chrono::steady_clock;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("OPENCV_LOG_LEVEL", "ERROR", 0);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    QApplication app(argc, argv);
    ui::install_application_font();

    OffscreenServices tools(Paths::executable_dir(),
                            std::filesystem::temp_directory_path() / "stavora-startup-bench");
    Services& s = tools.services;

    std::vector<double> ms, drawn_ms;
    auto since = [](clk::time_point a, clk::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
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
    }
    auto report = [runs](const char* what, std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        std::cout << "start-up to " << what << " (20 pages): median " << v[v.size() / 2]
                  << " ms, min " << v.front() << " ms, max " << v.back() << " ms over " << runs
                  << " runs" << std::endl;
    };
    report("StartPage shown", ms);
    report("StartPage drawn", drawn_ms);
    return 0;
}
