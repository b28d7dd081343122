#include "gui/shell/sign_in_routing.h"

#include "core/account/account_client.h"
#include "core/platform/console.h"
#include "gui/shell/page.h"
#include "gui/shell/session.h"

namespace stavora {
namespace {

// The pages take the record as they are built, so a sign-in builds only what it shows; the
// employees page takes it at once: it asks the service for the seat counts, and an unreachable
// service ends the sign-in.
void give(Controller& controller, PageKind kind, const UserRecord& record) {
    if (kind != PageKind::MyEmployees) return controller.hand_record(kind, record);
    if (Page* p = controller.page(kind)) p->update_user_data(record);
}

}  // namespace

Family family_of(const UserRecord& record, bool first_sign_in) {
    const std::string type = record ? text_member(*record, "account_type") : std::string();
    if (type == "individual" || type == "employee") return Family::Individual;
    if (type == "corporal" || !first_sign_in) return Family::Corporate;
    return Family::None;
}

PageKind dashboard_of(Family family) {
    return family == Family::Individual ? PageKind::Dashboard : PageKind::CorporateDashboard;
}

const std::vector<PageKind>& family_pages(Family family) {
    static const std::vector<PageKind> individual = {PageKind::Dashboard, PageKind::MonitorPage,
                                                     PageKind::ProfilePage, PageKind::RewardPage,
                                                     PageKind::TutorialPage};
    static const std::vector<PageKind> corporate = {
        PageKind::CorporateDashboard,   PageKind::MyEmployees, PageKind::CorporateMonitorPage,
        PageKind::CorporateProfilePage, PageKind::RewardPage,  PageKind::TutorialPage};
    static const std::vector<PageKind> none;
    switch (family) {
        case Family::Individual:
            return individual;
        case Family::Corporate:
            return corporate;
        case Family::None:
            break;
    }
    return none;
}

Outcome<> route_sign_in(Controller& controller, Services& services, const UserRecord& record,
                        SignInOrigin origin, const std::string& typed_email,
                        const std::string& typed_password) {
    console::line("Logged in as: ", text_member(*record, "first_name"), " ",
                  text_member(*record, "last_name"));

    const auto file = services.paths.working_dir / kSessionFile;
    const bool first =
        origin == SignInOrigin::LoginPage && !load_session(*services.credentials, file).complete();
    const Family family = family_of(record, first);
    const PageKind before = controller.current_page();
    try {
        if (first) {
            for (PageKind kind : family_pages(family)) give(controller, kind, record);
            controller.show_frame(PageKind::TutorialPage);
            save_session(*services.credentials, typed_email, typed_password, file);
        } else {
            const PageKind dashboard = dashboard_of(family);
            give(controller, dashboard, record);
            controller.show_frame(dashboard);
            for (PageKind kind : family_pages(family))
                if (kind != dashboard) give(controller, kind, record);
            // The saved account signed in by hand with a password changed elsewhere: the
            // next start uses the one that worked.
            if (origin == SignInOrigin::LoginPage)
                follow_password_change(*services.credentials, typed_email, typed_password, file);
        }
    } catch (const TransportError& e) {
        // A page could not reach the service while taking the record (see raise_unreachable).
        controller.show_frame(before);
        return Unreachable{e.what(), dynamic_cast<const CallEnded*>(&e) != nullptr};
    }
    return Done{};
}

void tell_connection_error(Dialogs& dialogs, const Outcome<>& outcome) {
    if (outcome.unreachable()) tell_unreachable(dialogs, outcome.already_told());
}

Outcome<UserRecord> call_login(Services& services, const std::string& email,
                               const std::string& password) {
    return services.account->login_to_api(email, password);
}

}  // namespace stavora
