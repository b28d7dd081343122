#pragma once
#include "profile/ProfilPage.h"

namespace stavora {

// The profile page of corporate accounts: the same fields, picture and account calls, with
// state of its own, under the corporate bar.
class ProfilPageCOR : public ProfilPage {
    Q_OBJECT

  public:
    ProfilPageCOR(QWidget* parent, Controller& controller, Services& services,
                  const UserRecord& startup_map);
};

}  // namespace stavora
