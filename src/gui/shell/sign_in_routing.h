#pragma once
#include <string>
#include <vector>

#include "core/account/outcome.h"
#include "core/account/user_record.h"
#include "gui/shell/connection_error.h"
#include "gui/shell/controller.h"
#include "gui/shell/page_kind.h"
#include "gui/shell/services.h"

namespace stavora {

// Where a sign-in came from.
enum class SignInOrigin { LoginPage, Automatic };

enum class Family { Individual, Corporate, None };

// "individual" and "employee" are the individual family, "corporal" the corporate one.
// For a returning sign-in every other value counts as corporate; for a first sign-in as none.
Family family_of(const UserRecord& record, bool first_sign_in);
PageKind dashboard_of(Family family);
// The pages that receive the record, in their order (dashboard first).
const std::vector<PageKind>& family_pages(Family family);

// Hands a signed-in user's record to the pages of their family and shows the tutorial or
// the dashboard. From the login page, with no saved session, this is a first sign-in: the
// tutorial is raised and the session saved with the typed address and password; otherwise
// the dashboard is raised at once and nothing is written.
//
// A page's own call to the service while it takes the record (the employees page's seat
// counts) may find it unreachable (it throws TransportError). The routing then puts back the
// page that was on top before it started and answers unreachable, so the caller shows its
// "Connection Error" box over the page the sign-in started from and no half-routed family
// is left.
Outcome<> route_sign_in(Controller& controller, Services& services, const UserRecord& record,
                        SignInOrigin origin, const std::string& typed_email = {},
                        const std::string& typed_password = {});

// The "Connection Error" box for an unreachable sign-in, unless the user has been told why
// already (too many attempts, an ended session).
void tell_connection_error(Dialogs& dialogs, const Outcome<>& outcome);

// The sign-in call: the record, refused, or unreachable.
Outcome<UserRecord> call_login(Services& services, const std::string& email,
                               const std::string& password);

}  // namespace stavora
