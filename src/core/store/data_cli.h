#pragma once
#include <optional>

#include "core/store/posture_store.h"

namespace stavora {

// The data options of the command line, answered without a window:
//   --export-csv FILE  every stored day of app.db as CSV
//   --backup FILE      a consistent copy of app.db, also while the application monitors
// No value when the arguments hold neither; otherwise the exit status (0 done, 1 the file
// could not be made, 2 an option without its file). The outcome is a console line.
std::optional<int> run_data_command(int argc, const char* const* argv,
                                    const store::PostureStore& store);

}  // namespace stavora
