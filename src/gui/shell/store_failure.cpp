/*
 * Tells the user once that data cannot be written and keeps the reason.
 */
#include "gui/shell/store_failure.h"

namespace stavora {

void tell_store_failure(Services& services, const std::string& reason) {
    if (!services.store_failure.empty()) return;
    // Never left empty: the check above takes an empty text as no failure yet.
    services.store_failure = reason.empty() ? std::string("it cannot be written") : reason;
    if (!services.dialogs) return;
    services.dialogs->error(
        "Error", "Stavora cannot write its data in " + services.paths.working_dir.string() + ": " +
                     services.store_failure + ". Nothing is recorded until this is fixed.");
}

}  // namespace stavora
