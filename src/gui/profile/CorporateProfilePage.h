#pragma once
#include "gui/profile/ProfilePage.h"

namespace stavora {

// The profile page of corporate accounts: the same fields, picture and account calls, with
// state of its own, under the corporate bar.
class CorporateProfilePage : public ProfilePage {
    Q_OBJECT

  public:
    CorporateProfilePage(QWidget* parent, Controller& controller, Services& services,
                         const UserRecord& startup_map);
};

}  // namespace stavora
