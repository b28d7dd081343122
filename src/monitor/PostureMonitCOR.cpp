/*
 * Puts the corporate navigation bar on the posture monitor page and makes its streak button open
 * the reward page. Both constructors let the base set up the page first, then run the same
 * corporate step on top of it.
 */
#include "monitor/PostureMonitCOR.h"

#include "dashboard/navbar.h"
#include "platform/console.h"
#include "ui/widgets.h"

namespace stavora {

PostureMonitCOR::PostureMonitCOR(QWidget* parent, Controller& controller, Services& services,
                                 const UserRecord& startup_map)
    : PostureMonit(parent, controller, services, startup_map) {
    build_cor();
}

PostureMonitCOR::PostureMonitCOR(QWidget* parent, Controller& controller, Services& services,
                                 const UserRecord& startup_map, QWidget* root, BreakSwitch* breaks)
    : PostureMonit(parent, controller, services, startup_map, root, breaks) {
    build_cor();
}

void PostureMonitCOR::build_cor() {
    // The corporate bar covers the individual one completely.
    draw_navbar(*this, NavFamily::Corporate, NavItem::PostureMonitoring);
    // The button is used without a null check, so the base constructor must already have created
    // it.
    check_streak_button()->set_action([this] { check_streak_cor(); });
}

void PostureMonitCOR::check_streak_cor() {
    console::line("Opening reward page...");
    controller().show_frame(PageKind::RewardPage);
}

}  // namespace stavora
