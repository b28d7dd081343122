#pragma once
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/account/account_client.h"
#include "core/platform/browser.h"
#include "core/platform/camera.h"
#include "core/platform/clock.h"
#include "core/platform/credential_store.h"
#include "core/platform/settings.h"
#include "core/platform/sound.h"
#include "core/store/posture_store.h"
#include "gui/shell/services.h"
#include "gui/window/application_window.h"
#include "support/temp_dir.h"
#include "testing/held_account_calls.h"
#include "testing/manual_scheduler.h"
#include "testing/memory_credential_store.h"
#include "testing/recording_browser.h"
#include "testing/recording_dialogs.h"
#include "testing/recording_sound_player.h"
#include "testing/settable_clock.h"

namespace stavora::test {

// Services for a page or window test: manual time, recorded boxes and sounds, a fresh
// working directory, the build's real asset folders, and a resource folder of its own.
struct AppFixture {
    TempWorkdir workdir;
    store::PostureStore store = store::PostureStore::in(workdir.path());
    ManualScheduler scheduler;
    SettableClock clock;
    RecordingDialogs dialogs;
    std::unique_ptr<OpenCvCameraFactory> cameras = std::make_unique<OpenCvCameraFactory>(
        std::vector<std::string>{""});  // camera 0 opens nothing unless a test says so
    RecordingSoundPlayer sound;
    MemoryCredentialStore credentials;
    RecordingBrowser browser;
    Settings settings;
    AccountClient account;   // unconfigured until a test gives a service
    HeldAccountCalls calls;  // at once, unless a test holds them
    Services services;
    int exit_status = -1;

    AppFixture() {
        clock.set_local(2026, 12, 20, 12, 0, 0);
        std::filesystem::create_directories(workdir.path() / "res");
        services.scheduler = &scheduler;
        services.clock = &clock;
        services.dialogs = &dialogs;
        services.cameras = cameras.get();
        services.sound = &sound;
        services.credentials = &credentials;
        services.browser = &browser;
        services.settings = &settings;
        services.account = &account;
        services.calls = &calls;
        services.paths.program_dir = program_dir();
        services.paths.resource_dir = workdir.path() / "res";
        services.paths.working_dir = workdir.path();
        services.store = &store;
        services.exit_process = [this](int s) { exit_status = s; };
        write_icon();
    }

    // Camera index i opens sources[i] (a video file, an image pattern, "" for none).
    void set_camera_sources(std::vector<std::string> sources) {
        cameras = std::make_unique<OpenCvCameraFactory>(std::move(sources));
        services.cameras = cameras.get();
    }

    void write_icon() {
        auto from_build = program_dir() / "logo.ico";
        auto to = services.paths.resource_dir / "logo.ico";
        std::error_code ec;
        if (std::filesystem::exists(from_build)) {
            std::filesystem::copy_file(from_build, to,
                                       std::filesystem::copy_options::overwrite_existing, ec);
            return;
        }
        QImage img(32, 32, QImage::Format_ARGB32);
        img.fill(QColor("#2180C6"));
        img.save(QString::fromStdString(to.string()), "ICO");
    }

    void write_resource(const std::string& name, const std::string& content) {
        std::ofstream(services.paths.resource_dir / name) << content;
    }
};

}  // namespace stavora::test
