#pragma once
#include "core/account/outcome.h"
#include "core/platform/console.h"
#include "core/platform/dialogs.h"

namespace stavora {

// The box of an account call that found the service out of reach.
inline constexpr const char* kConnectionErrorTitle = "Connection Error";
inline constexpr const char* kConnectionErrorText =
    "Please check your internet connection and try again.";

// The "Connection Error" box, unless the user has been told why already (too many attempts,
// an ended session).
inline void tell_unreachable(Dialogs& dialogs, bool already_told) {
    if (!already_told) dialogs.error(kConnectionErrorTitle, kConnectionErrorText);
}

// A failed connection ends a click: "what: why" on stderr, the box, the page as it was.
// True when the service answered, yes or no.
template <class T>
bool answered(Dialogs& dialogs, const Outcome<T>& outcome, const char* what) {
    if (!outcome.unreachable()) return true;
    console::error(what, ": ", outcome.message());
    tell_unreachable(dialogs, outcome.already_told());
    return false;
}

}  // namespace stavora
