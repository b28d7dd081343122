/*
 * Passes NavFamily::Corporate to the ProfilPage constructor, which builds the whole page with the
 * corporate bar.
 */
#include "profile/ProfilPageCOR.h"

namespace stavora {

ProfilPageCOR::ProfilPageCOR(QWidget* parent, Controller& controller, Services& services,
                             const UserRecord& startup_map)
    : ProfilPage(parent, controller, services, startup_map, NavFamily::Corporate) {}

}  // namespace stavora
