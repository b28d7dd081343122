#pragma once
#include <QStringList>
#include <filesystem>
#include <map>
#include <string>

#include "core/account/user_record.h"
#include "gui/shell/page.h"
#include "gui/ui/widgets.h"

namespace stavora {

// The tutorial: full-page slides from the Tutorial folder, stepped with Previous and Next,
// ending on the dashboard of the signed-in user's family.
class TutorialPage : public Page {
    Q_OBJECT

  public:
    TutorialPage(QWidget* parent, Controller& controller, Services& services,
                 const UserRecord& startup_map);

    // Stores the record; the slides go on where this account left them (the first slide
    // for an account new to this run of the program).
    void update_user_data(const UserRecord& record) override;
    // The signed-out account's slide is kept for its return; the next account starts anew.
    void sign_out() override;

    // The slide names of the folder, numbered slides (F1, F2, F10, ...) first.
    QStringList load_images_from_folder() const;
    void load_image();
    void update_button_positions();
    void next_image();
    void prev_image();
    void skip_image();
    void go_to_dashboard();

    const QStringList& images() const { return images_; }
    int current_image_index() const { return current_image_index_; }
    const UserRecord& user_data() const { return user_data_; }
    ui::RoundedButton* skip_button() const { return skip_; }
    ui::RoundedButton* prev_button() const { return prev_; }
    ui::RoundedButton* next_button() const { return next_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    // A full-page slide is megabytes decoded: held only while the page is on screen.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // Shows the slide kept for the record's account.
    void take_account(const UserRecord& record);

    std::filesystem::path tutorial_path_;
    QStringList images_;
    int current_image_index_ = 0;
    bool slide_released_ = false;  // hidden after a slide was drawn: drawn again when shown
    UserRecord user_data_;
    std::map<std::string, int> slide_of_account_;  // by address, case and blanks aside
    ui::RoundedButton* skip_ = nullptr;
    ui::RoundedButton* prev_ = nullptr;
    ui::RoundedButton* next_ = nullptr;
};

// The order of the slide list: "F" and decimal digits sort by the number, before all other
// names; otherwise the given order stays. Exposed for tests of the ordering alone.
QStringList order_slides(const QStringList& names_in_listing_order);

}  // namespace stavora
