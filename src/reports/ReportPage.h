#pragma once
#include <QImage>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <vector>

#include "app/page.h"
#include "dashboard/navbar.h"
#include "reports/report_data.h"

QT_BEGIN_NAMESPACE
class QChart;
class QChartView;
class QGraphicsSimpleTextItem;
QT_END_NAMESPACE

namespace stavora {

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

    QChartView* pie_view() const { return pie_view_; }
    QChartView* bar_view() const { return bar_view_; }
    ReportPictureArea* picture_area() const { return picture_area_; }
    // The texts drawn on the pie: the two slice labels, then the two shares.
    QStringList pie_texts() const;
    // The twelve canvas items of the summary line, left to right.
    const std::vector<ui::ItemId>& summary_items() const { return summary_items_; }
    // The picture list (captured_frames/default.png scaled to the area) and the position,
    // which both report pages share.
    const QList<QPixmap>& image_list() const { return image_list_; }
    static int picture_position();

  protected:
    struct PieColours {
        QColor good;
        QColor bad;
    };
    ReportPage(QWidget* parent, Controller& controller, Services& services, NavFamily family);

  private:
    void draw_individual_start();
    void draw_corporate_start();
    void draw_content(NavFamily family);
    void build_pie(const PieColours& colours);
    void build_bars();
    void build_picture_area();
    void place_pie_texts();

    reports::ReportFigures figures_;
    QChartView* pie_view_ = nullptr;
    QChart* pie_chart_ = nullptr;
    QChartView* bar_view_ = nullptr;
    ReportPictureArea* picture_area_ = nullptr;
    std::vector<QGraphicsSimpleTextItem*> pie_labels_;  // Good, Bad, then the two shares
    std::vector<double> pie_mid_angles_;                // degrees, counter-clockwise from 3 o'clock
    std::vector<ui::ItemId> summary_items_;
    QList<QPixmap> image_list_;
};

}  // namespace stavora
