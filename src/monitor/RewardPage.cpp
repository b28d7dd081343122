/*
 * Shows how many days in a row have a stored record, beside a posture tip and a button back to the
 * monitor page. The constructor draws the canvas once; after that only the streak number is
 * rewritten, from the store whenever the page is shown. A new user record decides which monitor
 * page the back button opens.
 */
#include "monitor/RewardPage.h"

#include <random>

#include "platform/clock.h"
#include "ui/fonts.h"

namespace stavora {

// Adjacent literals join into one paragraph and only the commas separate entries: a lost comma
// would merge two and leave the last pointer null.
const std::array<const char*, 3> RewardPage::paragraphs = {
    "Good posture improves breathing. When you stand or sit straight, your lungs have more room\n"
    "to expand. This lets you take in more oxygen, boosting your energy and focus. Poor posture\n"
    "can reduce lung capacity by up to 30%, leading to shallow breathing and fatigue.",

    "Proper posture prevents back pain. Aligning your spine correctly\n"
    "reduces pressure on joints, ligaments, and muscles. This lowers\n"
    "the risk of strain and injuries. Good posture also distributes body\n"
    "weight evenly, minimizing joint wear and tear. Poor posture can\n"
    "cause long-term structural changes in your spine.",

    "Good posture boosts confidence. Standing tall with shoulders back\n"
    "projects an image of assurance. This physical display can influence\n"
    "your mental state, increasing self-esteem and reducing stress.\n"
    "Research shows that sitting upright can make you more resilient to\n"
    "stress and maintain a positive outlook.",
};

// Expects the newest row first: row k must carry the date k days before today. Rows for today,
// yesterday and the day before give 3, an empty list gives 0, and a mismatch at any k ends the
// scan with 1.
int RewardPage::streak_of(const std::vector<store::DayRow>& rows, const Clock& clock) {
    int streak = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (rows[k].captured_date != clock.local_date_days_before(static_cast<int>(k))) return 1;
        ++streak;
    }
    return streak;
}

RewardPage::RewardPage(QWidget* parent, Controller& controller, Services& services,
                       const UserRecord& startup_map, ParagraphPicker pick)
    : Page(parent, controller, services, "posturemassets/frame0"),
      user_data_(startup_map ? startup_map : make_record()),
      pick_(std::move(pick)) {
    ui::Canvas& c = *make_canvas();
    const QColor white("#FFFFFF");
    c.create_text(573, 100, "Good Job!", ui::inter_px(48, "ExtraBold"), white);
    c.create_text(573, 180, "You have maintained good posture for", ui::inter_px(24, "Bold"),
                  white);
    c.create_image(1000, 600, load_asset("reward_image.png"));
    // Created empty because refresh_streak() writes into this item, so it has to exist before that
    // call.
    streak_text_ = c.create_text(773, 250, QString(), ui::inter_px(120, "Bold"), white, {"streak"});
    refresh_streak();
    c.create_text(700, 450, "Continous Days", ui::inter_px(24, "Bold"), white);
    c.create_text(350, 610, "Did you know ?", ui::inter_px(19, "Bold"), white);
    show_random_paragraph();
    c.create_image(147, 372, load_asset("image_100.png"));

    ui::ButtonStyle style;
    style.face = QColor("#91c01a");
    style.text = QColor("white");
    style.hover = QColor("gray");
    style.surround = QColor("black");
    style.font = ui::inter_pt(14, "Bold");
    style.radius = 10;
    style.border_width = 2;
    back_button_ = new ui::RoundedButton(this, "Back to Monitoring", style);
    back_button_->place(750, 550, 200, 50);
    back_button_->set_action([this] { back_to_monitoring(); });
}

void RewardPage::refresh_streak() {
    // An unreadable store has already said why on stderr; it counts as no days.
    const auto rows = services().store->read_recent_days();
    total_login_ = rows ? streak_of(rows.value, *services().clock) : 0;
    canvas()->set_text(streak_text_, QString::number(total_login_));
}

// Reads the store again at each showing, so days recorded since the page was built are counted.
void RewardPage::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    refresh_streak();
}

void RewardPage::show_random_paragraph() {
    std::size_t index = 0;
    if (pick_) {
        // The modulo keeps any picker's answer inside the array: with three paragraphs, 5 selects
        // index 2.
        index = pick_(paragraphs.size()) % paragraphs.size();
    } else {
        std::mt19937 engine{std::random_device{}()};
        // The distribution includes both ends, hence size minus one.
        index = std::uniform_int_distribution<std::size_t>(0, paragraphs.size() - 1)(engine);
    }
    paragraph_text_ = canvas()->create_text(350, 635, paragraphs[index], ui::inter_px(12),
                                            QColor("#FFFFFF"), {"paragraph"});
}

void RewardPage::update_user_data(const UserRecord& record) {
    // A null record changes nothing: the earlier user and back target stay.
    if (!record) return;
    user_data_ = record;
    canvas()->set_text(streak_text_, QString::number(total_login_));
    const Json& r = *user_data_;
    // The order matters: the key is read only once the record is known to be an object that has
    // it. A missing or non-string account type leads to the individual page.
    const bool corporal = r.is_object() && r.contains("account_type") &&
                          r["account_type"].is_string() && r["account_type"] == "corporal";
    back_target_ = corporal ? PageKind::PostureMonitCOR : PageKind::PostureMonit;
}

void RewardPage::back_to_monitoring() { controller().show_frame(back_target_); }

}  // namespace stavora
