#pragma once
#include "gui/dashboard/Dashboard.h"

namespace stavora {

// The home page of corporate accounts: the individual dashboard with the corporate bar
// drawn over its left column and quick actions that lead to the corporate pages.
class CorporateDashboard : public Dashboard {
    Q_OBJECT

  public:
    CorporateDashboard(QWidget* parent, Controller& controller, Services& services,
                       const UserRecord& startup_map);

    void start_monitor() override;
    void redirect_to_analytics() override;
    void redirect_to_alert() override;
    void redirect_to_profil();
};

}  // namespace stavora
