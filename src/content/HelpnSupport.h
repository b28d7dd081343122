#pragma once
#include "dashboard/navbar.h"
#include "shell/page.h"
#include "ui/widgets.h"

namespace stavora {

// Links to the maker's web pages, the support contact details, an invitation to give
// feedback with a "Rate Us" button, and a button that shows the tutorial again.
class HelpnSupport : public Page {
    Q_OBJECT

  public:
    HelpnSupport(QWidget* parent, Controller& controller, Services& services);

    // The link images and "Rate Us": ask the browser to open the address in the matching
    // setting. No line is printed and the page does not change.
    void redirect_to_articles();
    void redirect_to_aboutus();
    void redirect_to_privacyPOL();
    void redirect_to_contactpage();
    // "Rerun Tutorial": raises the slideshow as it was left.
    void redirect_to_picture_frame();

    ui::RoundedButton* picture_frame_button() const { return picture_frame_button_; }
    ui::RoundedButton* rate_us_button() const { return rate_us_button_; }
    ui::ItemId phone_text() const { return phone_text_; }
    ui::ItemId email_text() const { return email_text_; }
    ui::ItemId web_name_text() const { return web_name_text_; }

  protected:
    HelpnSupport(QWidget* parent, Controller& controller, Services& services, NavFamily family);

  private:
    ui::RoundedButton* picture_frame_button_ = nullptr;
    ui::RoundedButton* rate_us_button_ = nullptr;
    ui::ItemId phone_text_ = 0;
    ui::ItemId email_text_ = 0;
    ui::ItemId web_name_text_ = 0;
};

// The help page of corporate accounts: the corporate bar, and "/" after the web name.
class HelpnSupportCOR : public HelpnSupport {
    Q_OBJECT

  public:
    HelpnSupportCOR(QWidget* parent, Controller& controller, Services& services);
};

}  // namespace stavora
