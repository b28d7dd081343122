/*
 * Turns a page kind into its text by using the enum value as an array index.
 */
#include "gui/shell/page_kind.h"

namespace stavora {

std::string_view page_name(PageKind kind) {
    // Same order as PageKind: Dashboard has the value 3 and reads names[3], so a kind inserted
    // there needs its name inserted here.
    static constexpr std::string_view names[] = {
        "StartPage",
        "LoginPage",
        "RegistrationPage",
        "Dashboard",
        "CorporateDashboard",
        "MonitorPage",
        "CorporateMonitorPage",
        "ProfilePage",
        "CorporateProfilePage",
        "EducationalPage",
        "HelpPage",
        "CorporateEducationalPage",
        "MyEmployees",
        "CorporateHelpPage",
        "RewardPage",
        "EmployeeList",
        "TutorialPage",
        "ForgottenPassword",
        "IndividualReportPage",
        "CorporateReportPage",
    };
    return names[static_cast<int>(kind)];
}

}  // namespace stavora
