#pragma once
#include <array>
#include <cstddef>
#include <functional>
#include <vector>

#include "core/store/posture_store.h"
#include "gui/shell/page.h"
#include "gui/ui/widgets.h"

namespace stavora {

// The streak of days in a row of mostly good posture, an encouragement and one of three
// posture facts. The fact is fixed for the run; the streak is read again whenever the
// page is shown, so today's counts count at once.
class RewardPage : public Page {
    Q_OBJECT

  public:
    // Picks the index of the fact to show among `count`; the default draws it from an
    // engine seeded by std::random_device.
    using ParagraphPicker = std::function<std::size_t(std::size_t count)>;

    RewardPage(QWidget* parent, Controller& controller, Services& services,
               const UserRecord& startup_map, ParagraphPicker pick = {});

    // Keeps the record, shows the streak and points the back button at the monitor page of
    // the record's family.
    void update_user_data(const UserRecord& record) override;
    // The record goes; the streak stays (the day counts are the machine's).
    void sign_out() override {
        user_data_ = make_record();
        back_target_ = PageKind::MonitorPage;
    }
    // Reads the latest days from the store and shows the streak they make.
    void refresh_streak();
    // Draws one of the three facts (called once, by the constructor).
    void show_random_paragraph();
    // What "Back to Monitoring" does: shows the monitor page it points at.
    void back_to_monitoring();

    // A day counts when frames were counted on it and at least half of them were good.
    static bool day_counts(const store::DayRow& row);
    // The counting days in a row that end today, or yesterday while today does not count
    // (yet); a day that does not count, or has no row, ends the run. Rows in any order.
    static int streak_of(const std::vector<store::DayRow>& rows, const Clock& clock);

    static const std::array<const char*, 3> paragraphs;

    int total_login() const { return total_login_; }
    const UserRecord& user_data() const { return user_data_; }
    PageKind back_target() const { return back_target_; }
    ui::ItemId streak_text() const { return streak_text_; }
    ui::ItemId heading_text() const { return heading_text_; }
    ui::ItemId paragraph_text() const { return paragraph_text_; }
    ui::RoundedButton* back_button() const { return back_button_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    UserRecord user_data_;
    int total_login_ = 0;
    ParagraphPicker pick_;
    ui::ItemId streak_text_ = 0;
    ui::ItemId heading_text_ = 0;
    ui::ItemId paragraph_text_ = 0;
    ui::RoundedButton* back_button_ = nullptr;
    PageKind back_target_ = PageKind::MonitorPage;
};

}  // namespace stavora
