/*
 * Passes its arguments to ReportPage with the Individual navigation family; the user record goes
 * unused.
 */
#include "reports/ReportView.h"

namespace stavora {

ReportView::ReportView(QWidget* parent, Controller& controller, Services& services,
                       const UserRecord&)
    : ReportPage(parent, controller, services, NavFamily::Individual) {}

}  // namespace stavora
