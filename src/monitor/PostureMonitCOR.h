#pragma once
#include "monitor/PostureMonit.h"

namespace stavora {

// The monitor page of corporate accounts: the same page under the corporate bar, whose
// stop refreshes the corporate dashboard.
class PostureMonitCOR : public PostureMonit {
    Q_OBJECT

  public:
    PostureMonitCOR(QWidget* parent, Controller& controller, Services& services,
                    const UserRecord& startup_map);
    PostureMonitCOR(QWidget* parent, Controller& controller, Services& services,
                    const UserRecord& startup_map, QWidget* root, BreakSwitch* breaks);

    void check_streak_cor();

  protected:
    PageKind dashboard_kind() const override { return PageKind::DashboardCOR; }

  private:
    void build_cor();
};

}  // namespace stavora
