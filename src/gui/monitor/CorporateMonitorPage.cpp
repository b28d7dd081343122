/*
 * Turns the finished base monitor page into the corporate one: both constructors let MonitorPage
 * build everything first, then build_cor() adds the corporate bar and points the streak button at
 * this class.
 */
#include "gui/monitor/CorporateMonitorPage.h"

#include "core/platform/console.h"
#include "gui/dashboard/navbar.h"
#include "gui/ui/widgets.h"

namespace stavora {

CorporateMonitorPage::CorporateMonitorPage(QWidget* parent, Controller& controller,
                                           Services& services, const UserRecord& startup_map)
    : MonitorPage(parent, controller, services, startup_map) {
    // Must follow the base constructor, which creates the canvas and the button that build_cor()
    // works on.
    build_cor();
}

// Root window and break switch come from the caller here; the other constructor leaves the base to
// ask the controller for them.
CorporateMonitorPage::CorporateMonitorPage(QWidget* parent, Controller& controller,
                                           Services& services, const UserRecord& startup_map,
                                           QWidget* root, BreakSwitch* breaks)
    : MonitorPage(parent, controller, services, startup_map, root, breaks) {
    build_cor();
}

void CorporateMonitorPage::build_cor() {
    // The corporate bar covers the individual one completely.
    draw_navbar(*this, NavFamily::Corporate, NavItem::PostureMonitoring);
    check_streak_button()->set_action([this] { check_streak_cor(); });
}

void CorporateMonitorPage::check_streak_cor() {
    console::line("Opening reward page...");
    controller().show_frame(PageKind::RewardPage);
}

}  // namespace stavora
