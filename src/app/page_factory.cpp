/*
 * Supplies the list of pages the window can build, pairing each PageKind with a function that
 * creates its page. Two templates cover the two constructor shapes, and default_page_factories()
 * picks one for each page class. Nothing is constructed while the list is made; a page comes into
 * being when the window calls its entry.
 */
#include "app/page_factory.h"

#include "content/EducationalPage.h"
#include "content/HelpnSupport.h"
#include "content/PictureFrame.h"
#include "dashboard/Dashboard.h"
#include "dashboard/DashboardCOR.h"
#include "employees/EmployeeList.h"
#include "employees/MyEmployees.h"
#include "monitor/PostureMonit.h"
#include "monitor/PostureMonitCOR.h"
#include "monitor/RewardPage.h"
#include "profile/ProfilPage.h"
#include "profile/ProfilPageCOR.h"
#include "reports/ReportView.h"
#include "reports/ReportViewCOR.h"
#include "shell/page.h"
#include "signin/ForgottenPassword.h"
#include "signin/Page1.h"
#include "signin/Page2.h"
#include "signin/StartPage.h"

namespace stavora {
namespace {

template <class T>
PageFactory plain() {
    // The record parameter is unnamed because these pages take none; it remains so that both
    // templates fit the one PageFactory signature.
    return [](QWidget* parent, Controller& c, Services& s, const UserRecord&) -> Page* {
        return new T(parent, c, s);
    };
}

template <class T>
PageFactory with_map() {
    // The record arrives by reference from the window, which passes the same user_data_ to every
    // factory.
    return [](QWidget* parent, Controller& c, Services& s, const UserRecord& map) -> Page* {
        return new T(parent, c, s, map);
    };
}

}  // namespace

// The order matters: the window constructs and stacks pages in the sequence it is given, so with
// this list ReportViewCOR is built last and lies on top until the start page is shown.
std::vector<PageEntry> default_page_factories() {
    return {
        {PageKind::StartPage, plain<StartPage>()},
        {PageKind::Page1, plain<Page1>()},
        {PageKind::Page2, plain<Page2>()},
        {PageKind::Dashboard, with_map<Dashboard>()},
        {PageKind::DashboardCOR, with_map<DashboardCOR>()},
        {PageKind::PostureMonit, with_map<PostureMonit>()},
        {PageKind::PostureMonitCOR, with_map<PostureMonitCOR>()},
        {PageKind::ProfilPage, with_map<ProfilPage>()},
        {PageKind::ProfilPageCOR, with_map<ProfilPageCOR>()},
        {PageKind::EducationalPage, plain<EducationalPage>()},
        {PageKind::HelpnSupport, plain<HelpnSupport>()},
        {PageKind::EducationalPageCOR, plain<EducationalPageCOR>()},
        {PageKind::MyEmployees, with_map<MyEmployees>()},
        {PageKind::HelpnSupportCOR, plain<HelpnSupportCOR>()},
        {PageKind::RewardPage, with_map<RewardPage>()},
        {PageKind::EmployeeList, with_map<EmployeeList>()},
        {PageKind::PictureFrame, with_map<PictureFrame>()},
        {PageKind::ForgottenPassword, plain<ForgottenPassword>()},
        {PageKind::ReportView, with_map<ReportView>()},
        {PageKind::ReportViewCOR, with_map<ReportViewCOR>()},
    };
}

}  // namespace stavora
