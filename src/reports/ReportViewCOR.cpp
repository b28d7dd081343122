/*
 * Passes its arguments to ReportPage with the Corporate navigation family; the user record goes
 * unused.
 */
#include "reports/ReportViewCOR.h"

namespace stavora {

ReportViewCOR::ReportViewCOR(QWidget* parent, Controller& controller, Services& services,
                             const UserRecord&)
    : ReportPage(parent, controller, services, NavFamily::Corporate) {}

}  // namespace stavora
