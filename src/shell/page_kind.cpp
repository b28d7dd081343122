/*
 * Turns a page kind into its text name by a table lookup.
 */
#include "shell/page_kind.h"

namespace stavora {

std::string_view page_name(PageKind kind) {
    // Indexed by the enum's value, so the order must match PageKind: StartPage is 0, ReportViewCOR
    // is 19.
    static constexpr std::string_view names[] = {
        "StartPage",       "Page1",           "Page2",
        "Dashboard",       "DashboardCOR",    "PostureMonit",
        "PostureMonitCOR", "ProfilPage",      "ProfilPageCOR",
        "EducationalPage", "HelpnSupport",    "EducationalPageCOR",
        "MyEmployees",     "HelpnSupportCOR", "RewardPage",
        "EmployeeList",    "PictureFrame",    "ForgottenPassword",
        "ReportView",      "ReportViewCOR",
    };
    return names[static_cast<int>(kind)];
}

}  // namespace stavora
