// Renders every page of the window to PNG files, offscreen, for design review:
//   stavora-render-pages OUT_DIR [--record user.json]
// With a record, the pages of its family receive it first (as after a sign-in).
#include <QApplication>
#include <QDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/platform/console.h"
#include "core/platform/http_client.h"
#include "gui/shell/page.h"
#include "gui/shell/user_record_file.h"
#include "gui/ui/fonts.h"
#include "gui/ui/images.h"
#include "gui/ui/style.h"
#include "gui/window/application_window.h"
#include "testing/offscreen_services.h"

int main(int argc, char** argv) {
    using namespace stavora;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("OPENCV_LOG_LEVEL", "ERROR", 0);
    if (argc < 2) {
        console::error("usage: stavora-render-pages OUT_DIR [--record user.json]");
        return 2;
    }
    const std::filesystem::path out = std::filesystem::absolute(argv[1]);
    std::filesystem::path record_file;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--record")
            record_file = std::filesystem::absolute(argv[i + 1]);

    QApplication app(argc, argv);
    ui::install_application_font();
    ui::install_dark_style(QString::fromStdString(Paths::executable_dir().string()));
    std::filesystem::create_directories(out);

    // A scratch working folder, so review renders never touch a user's data.
    OffscreenServices tools(Paths::executable_dir(),
                            std::filesystem::temp_directory_path() / "stavora-render-pages",
                            Settings::load_default());
    Services& services = tools.services;
    ManualScheduler& scheduler = tools.scheduler;

    try {
        ApplicationWindow window(services);
        window.show();
        if (!record_file.empty()) {
            UserRecord record = read_user_record_file(record_file);
            for (PageKind k : kAllPageKinds) {
                // No account service here: pages that fetch on receipt keep what they had.
                try {
                    window.page(k)->update_user_data(record);
                } catch (const TransportError& e) {
                    console::error(page_name(k), ": ", e.what());
                }
            }
        }
        scheduler.advance(200);  // first tutorial slide and other short start-up timers
        for (PageKind k : kAllPageKinds) {
            window.show_frame(k);
            QApplication::processEvents();
            // Drawn as the page looks before anyone reaches a control with the keyboard.
            if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
            const auto file = out / (std::string(page_name(k)) + ".png");
            if (!window.grab().save(QString::fromStdString(file.string())))
                console::error("could not write ", file.string());
        }
    } catch (const ui::MissingAsset& e) {
        console::error(e.what());
        return 1;
    }
    console::line("Rendered ", kAllPageKinds.size(), " pages into ", out.string());
    return 0;
}
