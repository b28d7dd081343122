#include "app/page_factory.h"

#include "app/page.h"
#include "dashboard/Dashboard.h"
#include "dashboard/DashboardCOR.h"
#include "signin/ForgottenPassword.h"
#include "signin/Page2.h"

namespace stavora {
namespace {

template <class T>
PageFactory plain() {
    return [](QWidget* parent, Controller& c, Services& s, const UserRecord&) -> Page* {
        return new T(parent, c, s);
    };
}

template <class T>
PageFactory with_map() {
    return [](QWidget* parent, Controller& c, Services& s, const UserRecord& map) -> Page* {
        return new T(parent, c, s, map);
    };
}

PageFactory empty() { return plain<EmptyPage>(); }

}  // namespace

std::vector<PageEntry> default_page_factories() {
    return {
        {PageKind::StartPage, empty()},
        {PageKind::Page1, empty()},
        {PageKind::Page2, plain<Page2>()},
        {PageKind::Dashboard, with_map<Dashboard>()},
        {PageKind::DashboardCOR, with_map<DashboardCOR>()},
        {PageKind::PostureMonit, empty()},
        {PageKind::PostureMonitCOR, empty()},
        {PageKind::ProfilPage, empty()},
        {PageKind::ProfilPageCOR, empty()},
        {PageKind::EducationalPage, empty()},
        {PageKind::HelpnSupport, empty()},
        {PageKind::EducationalPageCOR, empty()},
        {PageKind::MyEmployees, empty()},
        {PageKind::HelpnSupportCOR, empty()},
        {PageKind::RewardPage, empty()},
        {PageKind::EmployeeList, empty()},
        {PageKind::PictureFrame, empty()},
        {PageKind::ForgottenPassword, plain<ForgottenPassword>()},
        {PageKind::ReportView, empty()},
        {PageKind::ReportViewCOR, empty()},
    };
}

}  // namespace stavora
