#pragma once
#include "gui/shell/page.h"

namespace stavora {

// The landing page: the headline and the two ways in, login and registration.
class StartPage : public Page {
    Q_OBJECT

  public:
    StartPage(QWidget* parent, Controller& controller, Services& services);

    ui::ItemId login_button() const { return image_3_; }
    ui::ItemId register_button() const { return image_4_; }

  private:
    ui::ItemId image_3_ = 0;
    ui::ItemId image_4_ = 0;
};

}  // namespace stavora
