#pragma once
#include "gui/monitor/MonitorPage.h"

namespace stavora {

// The monitor page of corporate accounts: the same page under the corporate bar, whose
// stop refreshes the corporate dashboard.
class CorporateMonitorPage : public MonitorPage {
    Q_OBJECT

  public:
    CorporateMonitorPage(QWidget* parent, Controller& controller, Services& services,
                         const UserRecord& startup_map);
    CorporateMonitorPage(QWidget* parent, Controller& controller, Services& services,
                         const UserRecord& startup_map, QWidget* root, BreakSwitch* breaks);

    void check_streak_cor();

  protected:
    PageKind dashboard_kind() const override { return PageKind::CorporateDashboard; }

  private:
    void build_cor();
};

}  // namespace stavora
