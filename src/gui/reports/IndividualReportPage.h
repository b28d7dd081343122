#pragma once
#include "gui/reports/ReportPage.h"

namespace stavora {

// The report page of individual and employee accounts.
class IndividualReportPage : public ReportPage {
    Q_OBJECT

  public:
    // The start-up map is not used: the page shows the local counts whoever signs in.
    IndividualReportPage(QWidget* parent, Controller& controller, Services& services,
                         const UserRecord& startup_map);
};

}  // namespace stavora
