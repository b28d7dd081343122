/*
 * Carries out the first data option found on the command line and turns its outcome into a console
 * line and an exit status; whatever follows its file is not looked at. Other arguments are
 * skipped, and if no data option turns up the caller gets nullopt.
 */
#include "core/store/data_cli.h"

#include <string_view>

#include "core/platform/console.h"
#include "core/store/data_export.h"

namespace stavora {

std::optional<int> run_data_command(int argc, const char* const* argv,
                                    const store::PostureStore& store) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg != "--export-csv" && arg != "--backup") continue;
        // The bound is tested first, so the null at argv[argc] never becomes a string_view. An
        // empty argument counts as a missing file.
        if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
            console::error("stavora: ", arg, " needs a FILE");
            return 2;
        }
        const std::filesystem::path file = argv[i + 1];
        if (arg == "--export-csv") {
            auto written = store::export_csv(store, file);
            if (!written) {
                console::error("stavora: export failed: ", written.error);
                return 1;
            }
            console::line("Exported ", written.value, (written.value == 1 ? " day" : " days"),
                          " to ", file.string());
            return 0;
        }
        if (store::Status s = store::backup_database(store.database(), file); !s) {
            console::error("stavora: backup failed: ", s.error);
            return 1;
        }
        console::line("Backed up ", store.database().string(), " to ", file.string());
        return 0;
    }
    return std::nullopt;
}

}  // namespace stavora
