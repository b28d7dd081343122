// Start-up time: from the window's construction to StartPage shown, all twenty pages built.
//   build/bin/startup_bench [runs]
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <vector>

#include "app/application_window.h"
#include "testing/offscreen_services.h"
#include "ui/fonts.h"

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

    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        tools.pictures.clear();  // every start decodes its pictures afresh
        clk::time_point start = clk::now(), shown;
        ApplicationWindow::Options opt;
        opt.on_step = [&](std::string_view step) {
            if (step == "schedule automatic sign-in") shown = clk::now();
        };
        ApplicationWindow w(s, std::move(opt));
        ms.push_back(std::chrono::duration<double, std::milli>(shown - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::cout << "start-up to StartPage shown (20 pages): median " << ms[ms.size() / 2]
              << " ms, min " << ms.front() << " ms, max " << ms.back() << " ms over " << runs
              << " runs" << std::endl;
    return 0;
}
