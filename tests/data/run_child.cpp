// A monitoring run of the real window, offscreen, with real time and a picture camera, that
// the crash test kills: the run counts into app.db of the current folder until it is ended.
// Usage: run_child CAMERA_PATTERN   (references already in captured_frames/)
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/account/account_client.h"
#include "core/account/user_record.h"
#include "core/platform/camera.h"
#include "core/platform/clock.h"
#include "core/platform/settings.h"
#include "core/store/posture_store.h"
#include "gui/monitor/MonitorPage.h"
#include "gui/platform/qt_adapters.h"
#include "gui/window/application_window.h"
#include "gui/window/single_instance.h"
#include "testing/memory_credential_store.h"
#include "testing/recording_browser.h"
#include "testing/recording_dialogs.h"
#include "testing/recording_sound_player.h"

using namespace stavora;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    QApplication app(argc, argv);
    const std::filesystem::path work = std::filesystem::current_path();
    const std::filesystem::path program = std::getenv("STAVORA_PROGRAM_DIR");
    Settings settings;
    QtScheduler scheduler;
    SystemClock clock;
    RecordingDialogs dialogs;
    OpenCvCameraFactory cameras{{argv[1]}};
    RecordingSoundPlayer sound;
    MemoryCredentialStore credentials;
    RecordingBrowser browser;
    AccountClient account;
    store::PostureStore store = store::PostureStore::in(work);
    Services services;
    services.scheduler = &scheduler;
    services.clock = &clock;
    services.dialogs = &dialogs;
    services.cameras = &cameras;
    services.sound = &sound;
    services.credentials = &credentials;
    services.browser = &browser;
    services.settings = &settings;
    services.paths = {program, program, work};
    services.account = &account;
    services.store = &store;

    MonitorPage* page = nullptr;
    // The good frames the window was shown, for the test to hold the stored count to.
    services.exit_process = [&page](int status) {
        std::printf("shown_good=%lld\n", page ? page->posture_counters()[0] : -1LL);
        std::fflush(stdout);
        std::_Exit(status);
    };
    ApplicationWindow window(services);
    end_on_signals(&window, [&window] { window.end_cleanly(); });
    window.show();
    window.show_frame(PageKind::MonitorPage);
    page = window.page_as<MonitorPage>(PageKind::MonitorPage);
    page->update_user_data(make_record({{"email", "kill@example.org"}}));
    page->toggle_monitoring();
    std::printf("started\n");
    std::fflush(stdout);
    return app.exec();
}
