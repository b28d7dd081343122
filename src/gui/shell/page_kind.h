/*
 * Numbers the window's pages and lists them once more in an array, so that code such as
 * sign_out_pages can loop over them.
 */
#pragma once
#include <array>
#include <string_view>

namespace stavora {

// The twenty page kinds, in the window's order.
enum class PageKind {
    // Values run from 0 to 19 and index the table in page_name.
    StartPage,
    LoginPage,
    RegistrationPage,
    Dashboard,
    CorporateDashboard,
    MonitorPage,
    CorporateMonitorPage,
    ProfilePage,
    CorporateProfilePage,
    EducationalPage,
    HelpPage,
    CorporateEducationalPage,
    MyEmployees,
    CorporateHelpPage,
    RewardPage,
    EmployeeList,
    TutorialPage,
    ForgottenPassword,
    IndividualReportPage,
    CorporateReportPage,
};

// A kind added to the enum alone is missed by loops over this list. Raising the size without
// adding an entry would repeat StartPage, the value 0.
inline constexpr std::array<PageKind, 20> kAllPageKinds = {
    PageKind::StartPage,
    PageKind::LoginPage,
    PageKind::RegistrationPage,
    PageKind::Dashboard,
    PageKind::CorporateDashboard,
    PageKind::MonitorPage,
    PageKind::CorporateMonitorPage,
    PageKind::ProfilePage,
    PageKind::CorporateProfilePage,
    PageKind::EducationalPage,
    PageKind::HelpPage,
    PageKind::CorporateEducationalPage,
    PageKind::MyEmployees,
    PageKind::CorporateHelpPage,
    PageKind::RewardPage,
    PageKind::EmployeeList,
    PageKind::TutorialPage,
    PageKind::ForgottenPassword,
    PageKind::IndividualReportPage,
    PageKind::CorporateReportPage,
};

std::string_view page_name(PageKind kind);

}  // namespace stavora
