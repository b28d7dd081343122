/*
 * Scans the arguments for a data command, runs the first one found on the database in the working
 * directory and turns the outcome into an exit code: 0 for done, 1 for a failed export or backup,
 * 2 for a missing FILE. Without such an argument it returns nullopt, which the caller can tell
 * from success.
 */
#include "monitor/data_cli.h"

#include <string_view>

#include "monitor/data_export.h"

namespace stavora {

std::optional<int> run_data_command(int argc, const char* const* argv,
                                    const std::filesystem::path& working_dir, std::ostream& out,
                                    std::ostream& err) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg != "--export-csv" && arg != "--backup") continue;
        // The bound is tested first, so argv[i + 1] is read only when it exists. An empty FILE
        // counts as missing.
        if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
            err << "stavora: " << arg << " needs a FILE" << std::endl;
            return 2;
        }
        const std::filesystem::path file = argv[i + 1];
        const auto database = working_dir / store::kDatabaseFile;
        if (arg == "--export-csv") {
            auto written = store::export_csv(store::PostureStore(database), file);
            if (!written) {
                err << "stavora: export failed: " << written.error << std::endl;
                return 1;
            }
            out << "Exported " << written.value << (written.value == 1 ? " day" : " days") << " to "
                << file.string() << std::endl;
            return 0;
        }
        if (store::Status s = store::backup_database(database, file); !s) {
            err << "stavora: backup failed: " << s.error << std::endl;
            return 1;
        }
        out << "Backed up " << database.string() << " to " << file.string() << std::endl;
        return 0;
    }
    return std::nullopt;
}

}  // namespace stavora
