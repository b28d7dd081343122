#pragma once
#include <QImage>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <memory>
#include <vector>

#include "core/reports/report_data.h"
#include "gui/dashboard/navbar.h"
#include "gui/shell/page.h"

QT_BEGIN_NAMESPACE
class QBarSet;
class QCategoryAxis;
class QChart;
class QChartView;
class QGraphicsPathItem;
class QGraphicsSimpleTextItem;
class QPieSeries;
class QValueAxis;
QT_END_NAMESPACE

namespace stavora {
namespace ui {
class RoundedButton;
}

// The picture area of the report pages: a label that reports presses of the primary button.
class ReportPictureArea : public QLabel {
    Q_OBJECT

  public:
    explicit ReportPictureArea(QWidget* parent) : QLabel(parent) {}
    std::function<void()> on_click;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// What both report pages share: the figures computed once from posture_percent, the pie of
// today, the bars of this week, the summary line and the picture area. The two pages differ
// in their bar and in the pie's colours only.
class ReportPage : public Page {
    Q_OBJECT

  public:
    const reports::ReportFigures& figures() const { return figures_; }

    // Shows the next picture of the list (with one picture, the same one again).
    void on_label_click();
    // Reads posture_percent again and redraws pie, bars and summary; run whenever the page
    // is shown, so counts gathered since start-up appear.
    void refresh();

    QChartView* pie_view() const { return pie_view_; }
    QChartView* bar_view() const { return bar_view_; }

    // The bottom chart shows this week's bad counts, or the good share of each of the last
    // 30 days (days without counted frames left as gaps).
    void show_history(bool last_30_days);
    bool showing_history() const { return showing_history_; }
    QChartView* history_view() const { return history_view_; }
    const std::vector<reports::HistoryDay>& history() const { return history_; }
    // Asks for a file (default stavora-YYYY-MM-DD.csv) and writes every stored day to it.
    void export_csv();
    ui::RoundedButton* week_button() const { return week_button_; }
    ui::RoundedButton* history_button() const { return history_button_; }
    ui::RoundedButton* export_button() const { return export_button_; }
    // The breaks line and the minutes line, as drawn.
    QString breaks_text() const;
    QString minutes_text() const;
    static constexpr const char* kWeekText = "This week";
    static constexpr const char* kHistoryText = "Last 30 days";
    static constexpr const char* kExportText = "Export CSV\u2026";
    static constexpr const char* kNoHistoryText = "No counts in the last 30 days";
    ReportPictureArea* picture_area() const { return picture_area_; }
    // The texts drawn on the pie: the two slice labels, then the two shares; on a day
    // without counts the one empty-state text.
    QStringList pie_texts() const;
    static constexpr const char* kNoDataText = "No data yet today";
    // The summary line's font size: 14 points, less when the totals would run off the panel.
    double summary_point_size() const { return summary_point_size_; }
    // The right edge of the panel that the summary line must end inside.
    static constexpr double kSummaryRight = 1059;
    // The twelve canvas items of the summary line, left to right.
    const std::vector<ui::ItemId>& summary_items() const { return summary_items_; }
    // The picture list (captured_frames/default.png scaled to the area) and the position,
    // which both report pages share.
    const QList<QPixmap>& image_list() const { return image_list_; }
    int picture_position() const;

  protected:
    struct PieColours {
        QColor good;
        QColor bad;
    };
    ReportPage(QWidget* parent, Controller& controller, Services& services, NavFamily family);
    void showEvent(QShowEvent* event) override;

  private:
    void draw_individual_start();
    void draw_corporate_start();
    void draw_content();
    void build_pie(const PieColours& colours);
    void build_bars();
    void build_picture_area();
    void place_pie_texts();
    void fill_pie();
    void fill_bars();
    void draw_summary();
    void build_controls();
    void build_history();
    void fill_history();
    void draw_kept();

    reports::ReportFigures figures_;
    reports::KeptFigures kept_;
    std::vector<reports::HistoryDay> history_;
    bool showing_history_ = false;
    QChartView* history_view_ = nullptr;
    QChart* history_chart_ = nullptr;
    QValueAxis* share_axis_ = nullptr;
    QCategoryAxis* history_days_ = nullptr;
    QGraphicsSimpleTextItem* no_history_text_ = nullptr;
    ui::RoundedButton* week_button_ = nullptr;
    ui::RoundedButton* history_button_ = nullptr;
    ui::RoundedButton* export_button_ = nullptr;
    ui::ItemId period_marker_ = 0;
    ui::ItemId breaks_item_ = 0;
    ui::ItemId minutes_item_ = 0;
    PieColours pie_colours_;
    QChartView* pie_view_ = nullptr;
    QChart* pie_chart_ = nullptr;
    QPieSeries* pie_series_ = nullptr;
    QGraphicsSimpleTextItem* no_data_text_ = nullptr;
    std::vector<QGraphicsPathItem*> share_chips_;  // dark grounds under the two shares
    QBarSet* bar_set_ = nullptr;
    QValueAxis* counts_axis_ = nullptr;
    double summary_point_size_ = 14;
    QChartView* bar_view_ = nullptr;
    ReportPictureArea* picture_area_ = nullptr;
    std::vector<QGraphicsSimpleTextItem*> pie_labels_;  // Good, Bad, then the two shares
    std::vector<double> pie_mid_angles_;                // degrees, counter-clockwise from 3 o'clock
    std::vector<ui::ItemId> summary_items_;
    QList<QPixmap> image_list_;
};

}  // namespace stavora
