/*
 * Selects the individual navigation bar; ReportPage builds the page and fills it from the local
 * store.
 */
#include "gui/reports/IndividualReportPage.h"

namespace stavora {

IndividualReportPage::IndividualReportPage(QWidget* parent, Controller& controller,
                                           Services& services, const UserRecord&)
    : ReportPage(parent, controller, services, NavFamily::Individual) {}

}  // namespace stavora
