/*
 * Selects the corporate bar for the shared ReportPage; the start-up record is accepted but not
 * used.
 */
#include "gui/reports/CorporateReportPage.h"

namespace stavora {

CorporateReportPage::CorporateReportPage(QWidget* parent, Controller& controller,
                                         Services& services, const UserRecord&)
    : ReportPage(parent, controller, services, NavFamily::Corporate) {}

}  // namespace stavora
