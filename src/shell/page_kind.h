/*
 * Gives each page a number, a place in a list to loop over, and a text name. A new page has to be
 * added to the enum, the array and the name table together.
 */
#pragma once
#include <array>
#include <string_view>

namespace stavora {

// The twenty page kinds, in construction order.
enum class PageKind {
    StartPage,
    Page1,
    Page2,
    Dashboard,
    DashboardCOR,
    PostureMonit,
    PostureMonitCOR,
    ProfilPage,
    ProfilPageCOR,
    EducationalPage,
    HelpnSupport,
    EducationalPageCOR,
    MyEmployees,
    HelpnSupportCOR,
    RewardPage,
    EmployeeList,
    PictureFrame,
    ForgottenPassword,
    ReportView,
    ReportViewCOR,
};

// The size is fixed: a 21st entry would not compile, but a dropped one would leave a trailing zero
// value, which is StartPage again.
inline constexpr std::array<PageKind, 20> kAllPageKinds = {
    PageKind::StartPage,       PageKind::Page1,           PageKind::Page2,
    PageKind::Dashboard,       PageKind::DashboardCOR,    PageKind::PostureMonit,
    PageKind::PostureMonitCOR, PageKind::ProfilPage,      PageKind::ProfilPageCOR,
    PageKind::EducationalPage, PageKind::HelpnSupport,    PageKind::EducationalPageCOR,
    PageKind::MyEmployees,     PageKind::HelpnSupportCOR, PageKind::RewardPage,
    PageKind::EmployeeList,    PageKind::PictureFrame,    PageKind::ForgottenPassword,
    PageKind::ReportView,      PageKind::ReportViewCOR,
};

std::string_view page_name(PageKind kind);

}  // namespace stavora
