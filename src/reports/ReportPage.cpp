#include "reports/ReportPage.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFontMetricsF>
#include <QGraphicsSimpleTextItem>
#include <QMouseEvent>
#include <QPieSeries>
#include <QPieSlice>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <iostream>

#include "monitor/posture_store.h"
#include "ui/fonts.h"
#include "ui/images.h"

namespace stavora {
namespace {

const QColor kWhite("#FFFFFF");
const QColor kFigure("#191919");
constexpr double kPieSize = 0.66;        // of the plot area; room for the outside labels
constexpr double kLabelDistance = 1.1;   // slice labels, in radii from the centre
constexpr double kShareDistance = 0.6;   // shares inside the slices
constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 250;

// One position for the picture areas of both report pages.
int g_picture_position = 0;

QChartView* make_chart_view(QWidget* parent, QChart* chart, int x, int y, int w, int h) {
    chart->setBackgroundBrush(kFigure);
    chart->setBackgroundRoundness(0);
    chart->setTitleBrush(kWhite);
    chart->legend()->hide();
    auto* view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFrameShape(QFrame::NoFrame);
    view->setBackgroundBrush(kFigure);
    view->setGeometry(x, y, w, h);
    return view;
}

QColor piece_colour(reports::PieceColour c) {
    switch (c) {
        case reports::PieceColour::Green:
            return QColor("#008000");
        case reports::PieceColour::Red:
            return QColor("#FF0000");
        case reports::PieceColour::White:
            break;
    }
    return kWhite;
}

}  // namespace

void ReportPictureArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && on_click) on_click();
    QLabel::mousePressEvent(event);
}

int ReportPage::picture_position() { return g_picture_position; }

ReportPage::ReportPage(QWidget* parent, Controller& controller, Services& services,
                       NavFamily family)
    : Page(parent, controller, services, "profilassets/frame0") {
    figures_ = reports::compute_report(*services.clock);
    make_canvas();
    if (family == NavFamily::Individual)
        draw_individual_start();
    else
        draw_corporate_start();
    draw_content(family);
}

void ReportPage::draw_individual_start() {
    ui::Canvas& c = *canvas();
    c.create_image(827, 203, load_asset("image_16.png"));
    c.create_image(128.63, 260, load_asset("image_2.png"));  // covered by the bar
    c.create_image(145.87, 71.20, load_asset("image_3.png"));
    draw_navbar(*this, NavFamily::Individual, NavItem::Report);  // ends with image_3.png again
    c.create_image(723, 371, load_asset("graph.png"));
}

void ReportPage::draw_corporate_start() {
    ui::Canvas& c = *canvas();
    // The bar draws its background, logo, highlight (image_2.png here) and items in one go;
    // image_16.png and the individual logo overlap none of its items, so drawing them after
    // the bar leaves the same picture.
    draw_navbar(*this, NavFamily::Corporate, NavItem::Report);
    c.create_image(827, 203, load_asset("image_16.png"));
    c.create_image(145.87, 71.20, load_asset("image_3.png"));
    c.create_image(723, 371, load_asset("graph.png"));
    c.create_image(145.87, 71.20, load_asset("logo.png"));  // the corporate logo stays on top
}

void ReportPage::draw_content(NavFamily family) {
    ui::Canvas& c = *canvas();
    c.create_text(500, 60, "Posture Detection Analystics & Report ", ui::inter_px(28, "Bold"),
                  kWhite);

    build_pie(family == NavFamily::Individual ? PieColours{QColor("#ff7f0e"), QColor("#008000")}
                                              : PieColours{QColor("#1f77b4"), QColor("#ff7f0e")});
    build_picture_area();
    build_bars();

    c.create_text(530, 415, "Summary Of Good And Bad Posture Captured:", ui::inter_px(16, "Bold"),
                  kWhite);
    QFont arial("Arial");
    arial.setPointSizeF(14);
    const QFontMetricsF metrics(arial);
    double x = 440;
    for (const auto& piece : reports::summary_pieces(figures_)) {
        const QString text = QString::fromStdString(piece.text);
        summary_items_.push_back(c.create_text(x, 440, text, arial, piece_colour(piece.colour),
                                               {"summary"}));
        x += metrics.horizontalAdvance(text) + 8;
    }
}

void ReportPage::build_pie(const PieColours& colours) {
    const reports::PieShares shares = reports::pie_shares(figures_);
    auto* series = new QPieSeries();
    series->setPieSize(kPieSize);
    // Slices start at three o'clock and run counter-clockwise.
    series->setPieStartAngle(90);
    series->setPieEndAngle(90 - 360);
    QPieSlice* good = series->append("Good", shares.good);
    QPieSlice* bad = series->append("Bad", shares.bad);
    for (auto [slice, colour] : {std::pair{good, colours.good}, std::pair{bad, colours.bad}}) {
        slice->setBrush(colour);
        slice->setPen(Qt::NoPen);
        slice->setLabelVisible(false);  // the page draws label and share itself (below)
    }

    pie_chart_ = new QChart();
    pie_chart_->addSeries(series);
    pie_chart_->setTitle("% Of Good & Bad Postures(Today)");
    pie_chart_->setMargins(QMargins(4, 4, 4, 4));
    pie_view_ = make_chart_view(this, pie_chart_, 750, 115, 300, 300);
    pie_view_->setObjectName("pie_chart");

    // Each slice shows its name outside the pie and its share inside, which one label of the
    // chart library cannot do; the texts are chart items placed whenever the plot area moves.
    pie_mid_angles_ = {shares.good * 3.6 / 2, shares.good * 3.6 + shares.bad * 3.6 / 2};
    const QStringList texts{"Good", "Bad", QString::fromStdString(reports::format_share(shares.good)),
                            QString::fromStdString(reports::format_share(shares.bad))};
    for (const QString& t : texts) {
        auto* item = new QGraphicsSimpleTextItem(t, pie_chart_);
        item->setBrush(kWhite);
        item->setZValue(10);
        pie_labels_.push_back(item);
    }
    connect(pie_chart_, &QChart::plotAreaChanged, this, [this] { place_pie_texts(); });
    place_pie_texts();
}

void ReportPage::place_pie_texts() {
    const QRectF area = pie_chart_->plotArea();
    const QPointF centre = area.center();
    const double radius = std::min(area.width(), area.height()) / 2 * kPieSize;
    for (std::size_t i = 0; i < pie_labels_.size(); ++i) {
        const bool is_share = i >= 2;
        const double a = pie_mid_angles_[i % 2] * M_PI / 180;
        const double k = is_share ? kShareDistance : kLabelDistance;
        const QPointF at(centre.x() + radius * k * std::cos(a), centre.y() - radius * k * std::sin(a));
        const QRectF box = pie_labels_[i]->boundingRect();
        double left = at.x() - box.width() / 2;
        // Names lean away from the pie, shares sit centred on their point.
        if (!is_share && std::cos(a) > 1e-9) left = at.x();
        if (!is_share && std::cos(a) < -1e-9) left = at.x() - box.width();
        pie_labels_[i]->setPos(left, at.y() - box.height() / 2);
    }
}

QStringList ReportPage::pie_texts() const {
    QStringList out;
    for (auto* item : pie_labels_) out << item->text();
    return out;
}

void ReportPage::build_bars() {
    auto* set = new QBarSet("Bad Posture");
    for (long long v : figures_.week_bad) *set << double(v);
    set->setColor(QColor("#ff7f0e"));
    set->setBorderColor(QColor("#808080"));
    auto* series = new QBarSeries();
    series->append(set);
    series->setBarWidth(0.5);

    auto* chart = new QChart();
    chart->addSeries(series);
    chart->setTitle("Bad Posture Alerts Per Day This Week");
    chart->setPlotAreaBackgroundBrush(kFigure);
    chart->setPlotAreaBackgroundVisible(true);

    auto* days = new QBarCategoryAxis();
    days->append({"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"});
    days->setTitleText("Branch");
    QFont caption = days->titleFont();
    caption.setBold(true);
    caption.setPointSize(15);
    days->setTitleFont(caption);
    days->setTitleBrush(QColor("#000000"));  // the chart's default text colour, as designed
    auto* counts = new QValueAxis();
    for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(days), static_cast<QAbstractAxis*>(counts)}) {
        axis->setLabelsBrush(kWhite);
        axis->setLinePenColor(kWhite);
    }
    // Day columns need no grid of their own; the count grid stays, dimmed for the dark plot.
    days->setGridLineVisible(false);
    counts->setGridLineColor(QColor("#3A3A3A"));
    chart->addAxis(days, Qt::AlignBottom);
    chart->addAxis(counts, Qt::AlignLeft);
    series->attachAxis(days);
    series->attachAxis(counts);
    // A week without bad frames gives the library an empty range, which draws no axis.
    if (*std::max_element(figures_.week_bad.begin(), figures_.week_bad.end()) <= 0)
        counts->setRange(0, 1);
    else
        counts->applyNiceNumbers();  // the library's own round ticks, not the data's maximum

    bar_view_ = make_chart_view(this, chart, 387, 480, 670, 230);
    bar_view_->setObjectName("bar_chart");
}

void ReportPage::build_picture_area() {
    picture_area_ = new ReportPictureArea(this);
    picture_area_->setObjectName("picture_area");
    picture_area_->setGeometry(410, 142, kPictureWidth, kPictureHeight);
    picture_area_->setStyleSheet("background-color: #191919;");
    const QString file = QString("%1/default.png").arg(store::kFramesFolder);
    const QImage image(file);
    if (image.isNull())
        std::cerr << "Report picture not shown: " << file.toStdString() << " cannot be read"
                  << std::endl;
    else
        image_list_.push_back(
            QPixmap::fromImage(ui::scale_lanczos(image, kPictureWidth, kPictureHeight)));
    picture_area_->on_click = [this] { on_label_click(); };
    on_label_click();
}

void ReportPage::on_label_click() {
    if (g_picture_position < image_list_.size() - 1)
        ++g_picture_position;
    else
        g_picture_position = 0;
    if (g_picture_position < image_list_.size())
        picture_area_->setPixmap(image_list_[g_picture_position]);
    else
        picture_area_->clear();
}

}  // namespace stavora
