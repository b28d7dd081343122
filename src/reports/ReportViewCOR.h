#pragma once
#include "reports/ReportPage.h"

namespace stavora {

// The report page of corporate accounts: the same figures under the corporate bar, with the
// chart library's first two palette colours in the pie.
class ReportViewCOR : public ReportPage {
    Q_OBJECT

  public:
    ReportViewCOR(QWidget* parent, Controller& controller, Services& services,
                  const UserRecord& startup_map);
};

}  // namespace stavora
