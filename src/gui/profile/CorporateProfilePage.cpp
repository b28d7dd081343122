/*
 * Picks the corporate navigation bar and leaves the rest of the page to the ProfilePage base.
 */
#include "gui/profile/CorporateProfilePage.h"

namespace stavora {

CorporateProfilePage::CorporateProfilePage(QWidget* parent, Controller& controller,
                                           Services& services, const UserRecord& startup_map)
    : ProfilePage(parent, controller, services, startup_map, NavFamily::Corporate) {}

}  // namespace stavora
