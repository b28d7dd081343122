/*
 * Shows how many days in a row had mostly good posture, under a heading that fits the count,
 * together with one posture fact. The constructor places its layout tables on the canvas, keeps
 * the ids of the texts that change and fills them from the store. Each later show runs the same
 * refresh, which takes the day rows through streak_of to the two texts. A new user record changes
 * where the back button leads, but not the count.
 */
#include "gui/monitor/RewardPage.h"

#include <random>
#include <set>
#include <string>

#include "core/platform/clock.h"
#include "gui/ui/layout.h"

namespace stavora {
namespace {

constexpr const char* kWhite = "#FFFFFF";
constexpr const char* kPraise = "Good Job!";
constexpr const char* kInvite = "Start a streak today";

// The ids "heading" and "streak" are looked up by the constructor, so they must match there. The
// streak text starts empty and gets its number from refresh_streak.
constexpr ui::LayoutItem kHead[] = {
    ui::text(kPraise, 573, 100, ui::px(48, "ExtraBold"), kWhite, "heading"),
    ui::text("You have maintained good posture for", 573, 180, ui::px(24, "Bold"), kWhite),
    ui::picture("reward_image.png", 1000, 600),
    ui::text("", 773, 250, ui::px(120, "Bold"), kWhite, "streak"),
};
// The fact is placed separately at x 350, y 635, just under the question at y 610, so the two
// positions have to move together.
constexpr ui::LayoutItem kMiddle[] = {
    ui::text("Continous Days", 700, 450, ui::px(24, "Bold"), kWhite),
    ui::text("Did you know ?", 350, 610, ui::px(19, "Bold"), kWhite),
};
// After the paragraph.
constexpr ui::ButtonLook kBackLook{"#91c01a", "white", "gray", "black", 10, 2};
constexpr ui::LayoutItem kTail[] = {
    ui::picture("image_100.png", 147, 372),
    ui::button("Back to Monitoring", 750, 550, 200, 50, &kBackLook, ui::pt(14, "Bold"),
               "back_to_monitoring", "back"),
};

}  // namespace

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

bool RewardPage::day_counts(const store::DayRow& row) {
    // The first test is needed because a day with 0 good and 0 bad frames would pass the second. A
    // tie counts: 5 good and 5 bad gives 10 > 0 and 5 >= 5.
    return row.good_count + row.bad_count > 0 && row.good_count >= row.bad_count;
}

int RewardPage::streak_of(const std::vector<store::DayRow>& rows, const Clock& clock) {
    // Collecting the dates in a set makes the order of the rows irrelevant and lets a date that
    // appears twice count once.
    std::set<std::string> counting;
    for (const auto& row : rows)
        if (day_counts(row)) counting.insert(row.captured_date);
    // Today may not count yet: the run then ends yesterday.
    int back = counting.count(clock.local_date()) ? 0 : 1;
    int streak = 0;
    // Walks back one day at a time until a date is not in the set. If only yesterday and the day
    // before count, back is 1, the dates 1 and 2 days before today are found, and the result is 2.
    // The size bound ends the walk once every counting date is used, and an empty set gives 0 at
    // once.
    while (streak < static_cast<int>(counting.size()) &&
           counting.count(clock.local_date_days_before(back + streak)))
        ++streak;
    return streak;
}

RewardPage::RewardPage(QWidget* parent, Controller& controller, Services& services,
                       const UserRecord& startup_map, ParagraphPicker pick)
    : Page(parent, controller, services, "posturemassets/frame0"),
      user_data_(startup_map ? startup_map : make_record()),
      pick_(std::move(pick)) {
    ui::Canvas& c = *make_canvas();
    const ui::PictureLoader load = asset_loader();
    const ui::Placed head = ui::place(c, this, kHead, load);
    streak_text_ = head.id("streak");
    heading_text_ = head.id("heading");
    // Needs both text ids, so it has to come after the head table is placed.
    refresh_streak();
    ui::place(c, this, kMiddle, load);
    show_random_paragraph();
    // "back" ties the button's action in kTail to this callback, while "back_to_monitoring" is the
    // id by which the button is fetched.
    back_button_ = ui::place(c, this, kTail, load, {{"back", [this] { back_to_monitoring(); }}})
                       .button("back_to_monitoring");
}

void RewardPage::refresh_streak() {
    // An unreadable store has already said why on stderr; it counts as no days.
    const auto rows = services().store->all_days();
    total_login_ = rows ? streak_of(rows.value, *services().clock) : 0;
    canvas()->set_text(streak_text_, QString::number(total_login_));
    canvas()->set_text(heading_text_, total_login_ > 0 ? kPraise : kInvite);
}

void RewardPage::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    refresh_streak();
}

void RewardPage::show_random_paragraph() {
    std::size_t index = 0;
    if (pick_) {
        // The remainder keeps any picked number inside the array: with three facts, a pick of 4
        // shows the fact at index 1.
        index = pick_(paragraphs.size()) % paragraphs.size();
    } else {
        std::mt19937 engine{std::random_device{}()};
        // Both bounds of the distribution are inclusive, hence size minus one.
        index = std::uniform_int_distribution<std::size_t>(0, paragraphs.size() - 1)(engine);
    }
    paragraph_text_ = ui::place_item(
        *canvas(), ui::text(paragraphs[index], 350, 635, ui::px(12), kWhite, "paragraph"));
}

void RewardPage::update_user_data(const UserRecord& record) {
    // An empty record changes nothing, so the previous record and back target stay in force.
    if (!record) return;
    user_data_ = record;
    // Writes the count from the last refresh again, without reading the store.
    canvas()->set_text(streak_text_, QString::number(total_login_));
    const Json& r = *user_data_;
    // The shape of the record is tested before the value is read, so a missing or non-string
    // account type falls back to MonitorPage.
    const bool corporal = r.is_object() && r.contains("account_type") &&
                          r["account_type"].is_string() && r["account_type"] == "corporal";
    back_target_ = corporal ? PageKind::CorporateMonitorPage : PageKind::MonitorPage;
}

void RewardPage::back_to_monitoring() { controller().show_frame(back_target_); }

}  // namespace stavora
