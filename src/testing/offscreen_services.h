#pragma once
#include <QPixmap>
#include <QString>
#include <filesystem>

#include "core/account/account_client.h"
#include "core/platform/browser.h"
#include "core/platform/camera.h"
#include "core/platform/clock.h"
#include "core/platform/credential_store.h"
#include "core/platform/settings.h"
#include "core/platform/sound.h"
#include "core/store/posture_store.h"
#include "gui/shell/services.h"
#include "testing/manual_scheduler.h"
#include "testing/memory_credential_store.h"
#include "testing/recording_browser.h"
#include "testing/recording_dialogs.h"
#include "testing/recording_sound_player.h"

namespace stavora {

// Services for the review and timing tools: the real clock and settings, time by hand, no
// camera, no sound, boxes and links recorded, nothing remembered, and a scratch working
// folder of its own (made empty, with captured_frames/default.png); the process stays where it is.
struct OffscreenServices {
    Settings settings;
    ManualScheduler scheduler;
    SystemClock clock;
    RecordingDialogs dialogs;
    OpenCvCameraFactory cameras{{""}};
    RecordingSoundPlayer sound;
    MemoryCredentialStore credentials;
    RecordingBrowser browser;
    PictureCache pictures;
    AccountClient account;  // unconfigured: every call unreachable
    store::PostureStore store;
    Services services;

    OffscreenServices(const std::filesystem::path& program, const std::filesystem::path& work,
                      Settings s = Settings())
        : settings(std::move(s)), store(store::PostureStore::in(work)) {
        std::filesystem::remove_all(work);
        std::filesystem::create_directories(work / "captured_frames");
        std::error_code ec;
        std::filesystem::copy_file(program / "captured_frames" / "default.png",
                                   work / "captured_frames" / "default.png", ec);
        sound.available = false;
        services.scheduler = &scheduler;
        services.clock = &clock;
        services.dialogs = &dialogs;
        services.cameras = &cameras;
        services.sound = &sound;
        services.credentials = &credentials;
        services.browser = &browser;
        services.settings = &settings;
        services.paths = {program, program, work};
        services.pictures = &pictures;
        services.account = &account;
        services.store = &store;
        services.exit_process = [](int) {};
    }
};

}  // namespace stavora
