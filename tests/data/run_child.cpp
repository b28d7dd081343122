// A monitoring run of the real window, offscreen, with real time and a picture camera, that
// the crash test kills: the run counts into app.db of the current folder until it is ended.
// Usage: run_child CAMERA_PATTERN   (references already in captured_frames/)
#include <QApplication>
#include <cstdio>
#include <filesystem>

#include "account/account_client.h"
#include "account/user_record.h"
#include "app/application_window.h"
#include "app/single_instance.h"
#include "monitor/PostureMonit.h"
#include "monitor/posture_store.h"
#include "platform/camera.h"
#include "platform/clock.h"
#include "platform/qt_adapters.h"
#include "platform/settings.h"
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

    ApplicationWindow window(services);
    end_on_signals(&window, [&window] { window.end_cleanly(); });
    window.show();
    window.show_frame(PageKind::PostureMonit);
    auto* page = window.page_as<PostureMonit>(PageKind::PostureMonit);
    page->update_user_data(make_record({{"email", "kill@example.org"}}));
    page->toggle_monitoring();
    std::printf("started\n");
    std::fflush(stdout);
    return app.exec();
}
