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
#include "platform/browser.h"
#include "platform/credential_store.h"
#include "platform/manual_scheduler.h"
#include "platform/recording_dialogs.h"
#include "platform/sound.h"
#include "ui/fonts.h"

int main(int argc, char** argv) {
    using namespace stavora;
    using clk = std::chrono::steady_clock;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("OPENCV_LOG_LEVEL", "ERROR", 0);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    QApplication app(argc, argv);
    ui::install_application_font();

    const auto work = std::filesystem::temp_directory_path() / "stavora-startup-bench";
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work / "captured_frames");
    std::filesystem::current_path(work);
    const auto program = Paths::executable_dir();

    Settings settings;
    ManualScheduler scheduler;
    SystemClock clock;
    RecordingDialogs dialogs;
    OpenCvCameraFactory cameras({""});
    RecordingSoundPlayer sound;
    MemoryCredentialStore credentials;
    RecordingBrowser browser;
    Services s;
    s.scheduler = &scheduler;
    s.clock = &clock;
    s.dialogs = &dialogs;
    s.cameras = &cameras;
    s.sound = &sound;
    s.credentials = &credentials;
    s.browser = &browser;
    s.settings = &settings;
    s.paths = {program, program, work};
    s.exit_process = [](int) {};

    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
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
