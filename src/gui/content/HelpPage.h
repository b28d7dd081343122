#pragma once
#include "gui/dashboard/navbar.h"
#include "gui/shell/page.h"
#include "gui/ui/widgets.h"

namespace stavora {

// Links to the maker's web pages, the support contact details, an invitation to give
// feedback with a "Rate Us" button, and a button that shows the tutorial again.
class HelpPage : public Page {
    Q_OBJECT

  public:
    HelpPage(QWidget* parent, Controller& controller, Services& services);

    // The link images and "Rate Us": ask the browser to open the address in the matching
    // setting. No line is printed and the page does not change.
    void redirect_to_articles();
    void redirect_to_aboutus();
    void redirect_to_privacyPOL();
    void redirect_to_contactpage();
    // "Rerun Tutorial": raises the slideshow as it was left.
    void redirect_to_tutorial();

    ui::RoundedButton* tutorial_button() const { return picture_frame_button_; }
    ui::RoundedButton* rate_us_button() const { return rate_us_button_; }
    ui::ItemId phone_text() const { return phone_text_; }
    ui::ItemId email_text() const { return email_text_; }
    ui::ItemId web_name_text() const { return web_name_text_; }

  protected:
    HelpPage(QWidget* parent, Controller& controller, Services& services, NavFamily family);

  private:
    ui::RoundedButton* picture_frame_button_ = nullptr;
    ui::RoundedButton* rate_us_button_ = nullptr;
    ui::ItemId phone_text_ = 0;
    ui::ItemId email_text_ = 0;
    ui::ItemId web_name_text_ = 0;
};

// The help page of corporate accounts: the corporate bar, and "/" after the web name.
class CorporateHelpPage : public HelpPage {
    Q_OBJECT

  public:
    CorporateHelpPage(QWidget* parent, Controller& controller, Services& services);
};

}  // namespace stavora
