#pragma once
#include "gui/reports/ReportPage.h"

namespace stavora {

// The report page of corporate accounts: the same figures under the corporate bar, with the
// chart library's first two palette colours in the pie.
class CorporateReportPage : public ReportPage {
    Q_OBJECT

  public:
    CorporateReportPage(QWidget* parent, Controller& controller, Services& services,
                        const UserRecord& startup_map);
};

}  // namespace stavora
