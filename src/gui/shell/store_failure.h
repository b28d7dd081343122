#pragma once
#include <string>

#include "gui/shell/services.h"

namespace stavora {

// The line the monitor pages keep while app.db cannot be written.
inline constexpr const char* kNothingRecorded =
    "Nothing is recorded: Stavora cannot write its data.";

// app.db cannot be opened or written: the first time, an "Error" box says where and why;
// the reason stays in services.store_failure for the pages' lines.
void tell_store_failure(Services& services, const std::string& reason);

}  // namespace stavora
