#include "gui/dashboard/CorporateDashboard.h"

namespace stavora {

CorporateDashboard::CorporateDashboard(QWidget* parent, Controller& controller, Services& services,
                                       const UserRecord& startup_map)
    : Dashboard(parent, controller, services, startup_map) {
    // The corporate background covers the whole individual bar, its logout included, so
    // only the corporate items can be reached. The other quick actions are overridden steps.
    draw_navbar(*this, NavFamily::Corporate, NavItem::Home);
    bind_quick_action(QuickAction::EditProfile, [this] { redirect_to_profil(); });
}

void CorporateDashboard::start_monitor() { start_monitor_on(PageKind::CorporateMonitorPage); }

void CorporateDashboard::redirect_to_analytics() {
    controller().show_frame(PageKind::CorporateHelpPage);
}

void CorporateDashboard::redirect_to_alert() {
    controller().show_frame(PageKind::CorporateMonitorPage);
}

void CorporateDashboard::redirect_to_profil() {
    controller().show_frame(PageKind::CorporateProfilePage);
}

}  // namespace stavora
