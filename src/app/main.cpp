#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPixmap>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/account/account_calls.h"
#include "core/account/account_client.h"
#include "core/platform/camera.h"
#include "core/platform/clock.h"
#include "core/platform/comfort_settings.h"
#include "core/platform/console.h"
#include "core/platform/curl_http_client.h"
#include "core/platform/local_file.h"
#include "core/platform/paths.h"
#include "core/platform/sdl_sound.h"
#include "core/platform/settings.h"
#include "core/platform/smtp_mail_sender.h"
#include "core/platform/sound.h"
#include "core/store/data_cli.h"
#include "core/store/posture_store.h"
#include "gui/monitor/monitoring_dispatch.h"
#include "gui/platform/keychain_store.h"
#include "gui/platform/notifications.h"
#include "gui/platform/qt_adapters.h"
#include "gui/platform/screen_lock.h"
#include "gui/shell/services.h"
#include "gui/ui/fonts.h"
#include "gui/ui/images.h"
#include "gui/ui/style.h"
#include "gui/window/application_window.h"
#include "gui/window/single_instance.h"
#include "gui/window/tray.h"

namespace stavora {
namespace {

constexpr const char* kUsage =

    "Usage: stavora [--quit-after-ms N | --export-csv FILE | --backup FILE]\n"
    "Coaches you towards a healthy posture at the computer.\n\n"
    "  --quit-after-ms N  close the window by itself N milliseconds after it is\n"
    "                     first drawn\n"
    "  --export-csv FILE  write every stored day of app.db to FILE as CSV\n"
    "  --backup FILE      write a consistent copy of app.db to FILE (also while\n"
    "                     Stavora runs and monitors)\n"
    "  --version          print the version\n"
    "  --help             show this text\n\n"
    "Data (app.db, session.json, captured_frames/) lives in the working folder;\n"
    "the installed stavora command works in $XDG_DATA_HOME/stavora.\n"
    "Settings: $XDG_CONFIG_HOME/stavora/settings.json and STAVORA_* variables.";

void print_usage() { console::line(kUsage); }

// The options the program knows, with whether each takes a value.
bool known_option(std::string_view arg, bool& takes_value) {
    takes_value = arg == "--quit-after-ms" || arg == "--export-csv" || arg == "--backup";
    return takes_value || arg == "--version" || arg == "--help" || arg == "-h";
}

// An argument that is no option of the program: the usage on standard error, status 2.
std::optional<int> refuse_unknown(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        bool takes_value = false;
        if (known_option(argv[i], takes_value)) {
            if (takes_value) ++i;
            continue;
        }
        console::error("stavora: unknown option ", argv[i]);
        console::error(kUsage);
        return 2;
    }
    return std::nullopt;
}

// The program's own files, made private when an older version (or the umask) left them
// readable by others. Folders the program did not make (the data folder) keep their mode.
void tighten_private_files(const std::filesystem::path& folder,
                           const std::filesystem::path& settings_file) {
    for (const char* name : {"", "-wal", "-shm", "-journal"})
        tighten_mode(folder / (std::string(store::kDatabaseFile) + name));
    for (const char* name :
         {"session.json", store::kUserDataFile, "monitored_time.json", ".stavora.lock"})
        tighten_mode(folder / name);
    const std::filesystem::path frames = folder / store::kFramesFolder;
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(frames, ec))) {
        tighten_mode(frames);
        for (const auto& entry : std::filesystem::directory_iterator(frames, ec))
            tighten_mode(entry.path());
    }
    tighten_mode(settings_file.parent_path());
    tighten_mode(settings_file);
}

// --version and --help: the exit status once answered, nothing for any other command line.
std::optional<int> answer_info_option(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            console::line("stavora " STAVORA_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            print_usage();
            return 0;
        }
    }
    return std::nullopt;
}

// --quit-after-ms N: close the window by itself N ms after its first paint (demos, timing:
// 0 ends a start-up at its first drawn frame); -1 when not given.
int quit_after_ms(int argc, char** argv) {
    int ms = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after-ms") == 0 && i + 1 < argc) ms = std::atoi(argv[++i]);
    }
    return ms;
}

const char* env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The real adapters behind the services, alive as long as the window.
struct RealServices {
    Settings settings = Settings::load_default();
    QtScheduler scheduler;
    SystemClock clock;
    QtDialogs dialogs;
    OpenCvCameraFactory cameras{
        OpenCvCameraFactory::parse_sources(settings.get(setting::camera_sources))};
    SdlSoundPlayer sound;
    QtBrowser browser;
    KeychainCredentialStore credentials;
    CurlHttpClient http;
    AccountClient account{http, settings.get(setting::api_url), clock};
    // Account calls wait on a thread of their own; answers come back through the dispatcher.
    QtUiDispatcher window_thread;
    WorkerAccountCalls calls{window_thread};
    // Mail settings are read at each send; STAVORA_SMTP_CA_FILE adds a CA bundle (test servers).
    SmtpMailSender mail{settings, env_or_empty("STAVORA_SMTP_CA_FILE")};
    PictureCache pictures;
    DbusNotifier notifier;
    store::PostureStore posture_store = store::PostureStore::in(std::filesystem::current_path());
    Services services;

    RealServices() {
        services.settings = &settings;
        services.paths.program_dir = Paths::executable_dir();
        // A compiled Stavora runs in its packaged form: resources sit beside the program.
        services.paths.resource_dir = services.paths.program_dir;
        services.paths.working_dir = std::filesystem::current_path();
        services.scheduler = &scheduler;
        services.clock = &clock;
        services.dialogs = &dialogs;
        services.cameras = &cameras;
        services.sound = &sound;
        services.browser = &browser;
        services.credentials = &credentials;
        services.http = &http;
        services.account = &account;
        services.calls = &calls;
        services.mail = &mail;
        services.pictures = &pictures;
        services.notifier = &notifier;
        services.store = &posture_store;
    }
};

// Counts from the first paint of the window or one of its pages, so that the whole first frame
// is drawn and flushed before the time runs.
class CloseAfterFirstPaint : public QObject {
  public:
    CloseAfterFirstPaint(QWidget& window, int ms) : QObject(&window), window_(window), ms_(ms) {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == &window_) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(ms_, &window_, [w = &window_] { w->close(); });
        }
        return false;
    }

  private:
    QWidget& window_;
    int ms_;
};

void close_after_first_paint(QWidget& window, int ms) { new CloseAfterFirstPaint(window, ms); }

int run_window(QApplication& app, RealServices& real, SingleInstance& instance, int quit_after) {
    try {
        ApplicationWindow::Options options;
        options.fit_screen = true;
        ApplicationWindow window(real.services, std::move(options));
        instance.listen([&window] { window.come_forward(); });
        end_on_signals(&window, [&window] { window.end_cleanly(); });
        real.dialogs.set_parent(&window);
        const ComfortSettings comfort = comfort_settings(&real.settings);
        std::unique_ptr<Tray> tray;
        if (comfort.tray_icon) tray = std::make_unique<Tray>(window, comfort);
        follow_screen_lock(window, *ScreenLockWatcher::for_desktop(&window));
        window.show();
        if (quit_after >= 0) close_after_first_paint(window, quit_after);
        return app.exec();
    } catch (const ui::MissingAsset& e) {
        console::error(e.what());
        return 1;
    }
}

}  // namespace
}  // namespace stavora

int main(int argc, char** argv) {
    using namespace stavora;
    // OpenCV's probing of absent cameras is noisy; keep standard error for our own lines.
    setenv("OPENCV_LOG_LEVEL", "ERROR", 0);
    // OpenCV is loaded at its first call, with one thread (opencv_on_demand.cpp).

    // Answered before the window system is touched, so they work without a display.
    if (auto status = answer_info_option(argc, argv)) return *status;
    if (auto status = refuse_unknown(argc, argv)) return *status;
    // The data options work on app.db of the working folder and open no window.
    if (auto status =
            run_data_command(argc, argv, store::PostureStore::in(std::filesystem::current_path())))
        return *status;
    const int quit_after = quit_after_ms(argc, argv);

    const std::filesystem::path folder = std::filesystem::current_path();
    SingleInstance instance(folder);
    if (!instance.first()) {
        QCoreApplication later(argc, argv);
        if (instance.ask_first_to_come_forward())
            console::line("Stavora already runs on ", folder.string(),
                          ": its window is brought forward.");
        else
            console::error("Stavora already runs on ", folder.string(), ".");
        return 0;
    }
    tighten_private_files(folder, Settings::default_file());

    QApplication app(argc, argv);
    ui::install_application_font();
    ui::install_dark_style(QString::fromStdString(Paths::executable_dir().string()));
    RealServices real;
    return run_window(app, real, instance, quit_after);
}
