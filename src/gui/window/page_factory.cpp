/*
 * Tells how each kind of page is built, without building one. default_page_factories pairs every
 * kind with a callable from one of two templates, which bring differing page constructors under
 * the single PageFactory signature. A page comes into being only when its entry's `make` is
 * called.
 */
#include "gui/window/page_factory.h"

#include "gui/content/EducationalPage.h"
#include "gui/content/HelpPage.h"
#include "gui/content/TutorialPage.h"
#include "gui/dashboard/CorporateDashboard.h"
#include "gui/dashboard/Dashboard.h"
#include "gui/employees/EmployeeList.h"
#include "gui/employees/MyEmployees.h"
#include "gui/monitor/CorporateMonitorPage.h"
#include "gui/monitor/MonitorPage.h"
#include "gui/monitor/RewardPage.h"
#include "gui/profile/CorporateProfilePage.h"
#include "gui/profile/ProfilePage.h"
#include "gui/reports/CorporateReportPage.h"
#include "gui/reports/IndividualReportPage.h"
#include "gui/shell/page.h"
#include "gui/signin/ForgottenPassword.h"
#include "gui/signin/LoginPage.h"
#include "gui/signin/RegistrationPage.h"
#include "gui/signin/StartPage.h"

namespace stavora {
namespace {

// For pages whose constructor takes no start-up record: the argument is accepted to match
// PageFactory and dropped.
template <class T>
PageFactory plain() {
    return [](QWidget* parent, Controller& c, Services& s, const UserRecord&) -> Page* {
        return new T(parent, c, s);
    };
}

// The record is the one given when `make` is called, not one held since the list was made, because
// the lambda captures nothing.
template <class T>
PageFactory with_map() {
    return [](QWidget* parent, Controller& c, Services& s, const UserRecord& map) -> Page* {
        return new T(parent, c, s, map);
    };
}

}  // namespace

// Each call returns a new vector, so a caller may drop or replace entries without affecting
// another's list. The template chosen must match the page's constructor, or the entry does not
// compile.
std::vector<PageEntry> default_page_factories() {
    return {
        {PageKind::StartPage, plain<StartPage>()},
        {PageKind::LoginPage, plain<LoginPage>()},
        {PageKind::RegistrationPage, plain<RegistrationPage>()},
        {PageKind::Dashboard, with_map<Dashboard>()},
        {PageKind::CorporateDashboard, with_map<CorporateDashboard>()},
        {PageKind::MonitorPage, with_map<MonitorPage>()},
        {PageKind::CorporateMonitorPage, with_map<CorporateMonitorPage>()},
        {PageKind::ProfilePage, with_map<ProfilePage>()},
        {PageKind::CorporateProfilePage, with_map<CorporateProfilePage>()},
        {PageKind::EducationalPage, plain<EducationalPage>()},
        {PageKind::HelpPage, plain<HelpPage>()},
        {PageKind::CorporateEducationalPage, plain<CorporateEducationalPage>()},
        {PageKind::MyEmployees, with_map<MyEmployees>()},
        {PageKind::CorporateHelpPage, plain<CorporateHelpPage>()},
        {PageKind::RewardPage, with_map<RewardPage>()},
        {PageKind::EmployeeList, with_map<EmployeeList>()},
        {PageKind::TutorialPage, with_map<TutorialPage>()},
        {PageKind::ForgottenPassword, plain<ForgottenPassword>()},
        {PageKind::IndividualReportPage, with_map<IndividualReportPage>()},
        {PageKind::CorporateReportPage, with_map<CorporateReportPage>()},
    };
}

}  // namespace stavora
