#include "dashboard/DashboardCOR.h"

namespace stavora {

DashboardCOR::DashboardCOR(QWidget* parent, Controller& controller, Services& services,
                           const UserRecord& startup_map)
    : Dashboard(parent, controller, services, startup_map) {
    // The corporate background covers the whole individual bar, its logout included, so
    // only the corporate items can be reached. The other quick actions are overridden steps.
    draw_navbar(*this, NavFamily::Corporate, NavItem::Home);
    bind_quick_action(QuickAction::EditProfile, [this] { redirect_to_profil(); });
}

void DashboardCOR::start_monitor() { start_monitor_on(PageKind::PostureMonitCOR); }

void DashboardCOR::redirect_to_analytics() { controller().show_frame(PageKind::HelpnSupportCOR); }

void DashboardCOR::redirect_to_alert() { controller().show_frame(PageKind::PostureMonitCOR); }

void DashboardCOR::redirect_to_profil() { controller().show_frame(PageKind::ProfilPageCOR); }

}  // namespace stavora
