#include "gui/reports/ReportPage.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDate>
#include <QFontMetricsF>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPieSeries>
#include <QPieSlice>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/platform/console.h"
#include "core/store/data_export.h"
#include "core/store/posture_store.h"
#include "gui/ui/fonts.h"
#include "gui/ui/images.h"
#include "gui/ui/layout.h"
#include "gui/ui/widgets.h"

namespace stavora {
namespace {

const QColor kWhite("#FFFFFF");
const QColor kFigure("#191919");
constexpr double kPieSize = 0.66;       // of the plot area; room for the outside labels
constexpr double kLabelDistance = 1.1;  // slice labels, in radii from the centre
constexpr double kShareDistance = 0.6;  // shares inside the slices
constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 250;
constexpr double kSummaryX = 440;
constexpr double kSummaryY = 440;
constexpr double kSummaryGap = 8;
constexpr double kChipPad = 5;  // a chip reaches this far beside its number
// Grounds of the summary's numbers: the fixed green reads on light only, its red on
// a ground darker than the panel.
const QColor kGoodChip("#F4F7FA");
const QColor kBadChip("#0B0B0B");
const QColor kBadChipEdge("#3A3A3A");
const QColor kEmptyPie("#2B2B2B");
// The axis caption keeps its black; a light chip beneath it carries it on the dark chart.
const QColor kCaptionChip("#C3C9D2");

// The free column left of the title holds the chart switch and the export; the band below
// the panel holds the kept figures.
constexpr int kControlX = 388;
constexpr int kControlWidth = 94;
constexpr int kSwitchHeight = 24;
constexpr int kWeekY = 44;
constexpr int kHistoryY = 72;
constexpr int kExportY = 104;
constexpr double kKeptY = 721;
constexpr double kBreaksX = 390;
constexpr double kMinutesX = 720;
constexpr const char* kKeptText = "#D9D9D9";
constexpr ui::FontSpec kKeptFont = ui::px(13, "Medium");
const QColor kAccent("#2180C6");
// Good posture is green and bad orange on every pie and chart of both pages.
const QColor kGood("#008000");
const QColor kBad("#ff7f0e");
const QColor kLine = kGood;  // the history's line is the good share

constexpr const char* kLight = "#FFFFFF";

// The individual page draws its start under the bar, the corporate one over it.
constexpr ui::LayoutItem kIndividualStart[] = {
    ui::picture("image_16.png", 827, 203),
    ui::picture("image_2.png", 128.63, 260),  // covered by the bar
    ui::picture("image_3.png", 145.87, 71.20),
};
constexpr ui::LayoutItem kGraph = ui::picture("graph.png", 723, 371);
// image_16.png and the individual logo overlap none of the bar's items, so drawing them
// after the bar leaves the same picture.
constexpr ui::LayoutItem kCorporateStart[] = {
    ui::picture("image_16.png", 827, 203), ui::picture("image_3.png", 145.87, 71.20), kGraph,
    ui::picture("logo.png", 145.87, 71.20),  // the corporate logo stays on top
};
constexpr ui::LayoutItem kTitle =
    ui::text("Posture Detection Analystics & Report ", 500, 60, ui::px(28, "Bold"), kLight);
constexpr ui::LayoutItem kSummaryTitle =
    ui::text("Summary Of Good And Bad Posture Captured:", 530, 415, ui::px(16, "Bold"), kLight);

// The chart switch and the export, then the accent bar that marks the chosen view.
constexpr ui::ButtonLook kPlainLook{"#2B2B2B", kLight, "#3A3A3A", "#191919", 6, 0};
constexpr ui::ButtonLook kExportLook{"#2180C6", kLight, "#2693E4", "#191919", 6, 0};
constexpr ui::FontSpec kControlFont = ui::px(12, "SemiBold");
constexpr ui::LayoutItem kControls[] = {
    ui::button(ReportPage::kWeekText, kControlX, kWeekY, kControlWidth, kSwitchHeight, &kPlainLook,
               kControlFont, "week", "week"),
    ui::button(ReportPage::kHistoryText, kControlX, kHistoryY, kControlWidth, kSwitchHeight,
               &kPlainLook, kControlFont, "history", "history"),
    ui::button(ReportPage::kExportText, kControlX, kExportY, kControlWidth, 26, &kExportLook,
               kControlFont, "export_csv", "export"),
    ui::rectangle(0, 0, 3, kSwitchHeight - 6, "#2180C6", "period_marker"),
};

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

// A rounded chip drawn behind a chart text wherever the chart's layout has put it. The text
// item is the library's own and made when the chart is first laid out, so it is looked up then.
class CaptionChip : public QGraphicsItem {
  public:
    CaptionChip(QGraphicsItem* parent, QString text, QColor fill)
        : QGraphicsItem(parent), text_(std::move(text)), fill_(fill) {
        setZValue(-0.5);  // above the chart's ground, below its axes and texts
    }
    QRectF boundingRect() const override { return parentItem()->boundingRect(); }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
        const QGraphicsItem* target = find(parentItem());
        if (!target) return;
        const QRectF r = mapRectFromItem(target, target->boundingRect()).adjusted(-6, 1, 6, -1);
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(fill_);
        p->drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }

  private:
    const QGraphicsItem* find(const QGraphicsItem* under) const {
        for (const QGraphicsItem* child : under->childItems()) {
            if (auto* t = dynamic_cast<const QGraphicsTextItem*>(child);
                t && t->toPlainText() == text_)
                return t;
            if (const QGraphicsItem* found = find(child)) return found;
        }
        return nullptr;
    }
    QString text_;
    QColor fill_;
};

// A pill of the given size, for a number of the summary line.
QPixmap chip_pixmap(QSizeF size, const QColor& fill, const QColor& edge = QColor()) {
    QPixmap pm(size.toSize());
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(edge.isValid() ? QPen(edge, 1) : Qt::NoPen);
    p.setBrush(fill);
    const QRectF r = QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    return pm;
}

// The largest step of 1, 2 or 5 times a power of ten that keeps at most five intervals.
long long whole_step(long long top) {
    for (long long scale = 1;; scale *= 10)
        for (long long m : {1, 2, 5})
            if (top <= m * scale * 5) return m * scale;
}

}  // namespace

void ReportPictureArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && on_click) on_click();
    QLabel::mousePressEvent(event);
}

int ReportPage::picture_position() const { return services().report_picture_position; }

ReportPage::ReportPage(QWidget* parent, Controller& controller, Services& services,
                       NavFamily family)
    : Page(parent, controller, services, "profilassets/frame0") {
    figures_ = reports::compute_report(*services.store, *services.clock);
    make_canvas();
    if (family == NavFamily::Individual)
        draw_individual_start();
    else
        draw_corporate_start();
    draw_content();
}

void ReportPage::draw_individual_start() {
    ui::Canvas& c = *canvas();
    const ui::PictureLoader load = asset_loader();
    ui::place(c, this, kIndividualStart, load);
    draw_navbar(*this, NavFamily::Individual, NavItem::Report);  // ends with image_3.png again
    ui::place_item(c, kGraph, load);
}

void ReportPage::draw_corporate_start() {
    draw_navbar(*this, NavFamily::Corporate, NavItem::Report);
    place_assets(kCorporateStart);
}

void ReportPage::draw_content() {
    ui::Canvas& c = *canvas();
    ui::place_item(c, kTitle);

    build_pie(PieColours{kGood, kBad});
    build_picture_area();
    build_bars();
    build_history();
    build_controls();

    ui::place_item(c, kSummaryTitle);
    draw_summary();
    draw_kept();
}

void ReportPage::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    refresh();
}

void ReportPage::refresh() {
    figures_ = reports::compute_report(*services().store, *services().clock);
    fill_pie();
    fill_bars();
    draw_summary();
    fill_history();
    draw_kept();
}

void ReportPage::build_controls() {
    const ui::Placed placed = ui::place(*canvas(), this, kControls, {},
                                        {{"week", [this] { show_history(false); }},
                                         {"history", [this] { show_history(true); }},
                                         {"export", [this] { export_csv(); }}});
    week_button_ = placed.button("week");
    history_button_ = placed.button("history");
    export_button_ = placed.button("export_csv");
    period_marker_ = placed.id("period_marker");
    canvas()->move_to(period_marker_, kControlX - 6, kWeekY + 3);
}

void ReportPage::show_history(bool last_30_days) {
    showing_history_ = last_30_days;
    if (last_30_days) fill_history();
    bar_view_->setVisible(!last_30_days);
    history_view_->setVisible(last_30_days);
    const int y = last_30_days ? kHistoryY : kWeekY;
    canvas()->move_to(period_marker_, kControlX - 6, y + 3);
}

void ReportPage::export_csv() {
    Dialogs& dialogs = *services().dialogs;
    const auto file = dialogs.save_file(
        "Export CSV", store::csv_file_name(services().clock->local_date()), "CSV files (*.csv)");
    if (!file) return;
    const auto written = store::export_csv(*services().store, *file);
    if (!written) {
        dialogs.error("Export failed", "The days could not be written: " + written.error + ".");
        return;
    }
    dialogs.info("Export CSV", "Exported " + std::to_string(written.value) +
                                   (written.value == 1 ? " day" : " days") + " to " + *file + ".");
}

void ReportPage::draw_kept() {
    kept_ = reports::compute_kept(*services().store, *services().clock);
    ui::Canvas& c = *canvas();
    const QString breaks = QString::fromStdString(reports::breaks_line(kept_));
    const QString minutes = QString::fromStdString(reports::minutes_line(kept_));
    if (!breaks_item_) {
        const QByteArray b = breaks.toUtf8(), m = minutes.toUtf8();
        breaks_item_ =
            ui::place_item(c, ui::text(b.constData(), kBreaksX, kKeptY, kKeptFont, kKeptText));
        minutes_item_ =
            ui::place_item(c, ui::text(m.constData(), kMinutesX, kKeptY, kKeptFont, kKeptText));
        return;
    }
    c.set_text(breaks_item_, breaks);
    c.set_text(minutes_item_, minutes);
}

QString ReportPage::breaks_text() const { return canvas()->text(breaks_item_); }
QString ReportPage::minutes_text() const { return canvas()->text(minutes_item_); }

void ReportPage::build_history() {
    history_chart_ = new QChart();
    history_chart_->setTitle("Good Posture Share Per Day, Last 30 Days");
    history_chart_->setPlotAreaBackgroundBrush(kFigure);
    history_chart_->setPlotAreaBackgroundVisible(true);
    history_days_ = new QCategoryAxis();
    history_days_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    history_days_->setRange(-0.5, reports::kHistoryDays - 0.5);
    share_axis_ = new QValueAxis();
    // A little room beyond 0 and 100, so the dots of those days show whole.
    share_axis_->setRange(-4, 104);
    share_axis_->setTickType(QValueAxis::TicksDynamic);
    share_axis_->setTickAnchor(0);
    share_axis_->setTickInterval(20);
    share_axis_->setLabelFormat("%d%%");
    share_axis_->setGridLineColor(QColor("#3A3A3A"));
    for (QAbstractAxis* axis :
         {static_cast<QAbstractAxis*>(history_days_), static_cast<QAbstractAxis*>(share_axis_)}) {
        axis->setLabelsBrush(kWhite);
        axis->setLinePenColor(kWhite);
    }
    history_days_->setGridLineVisible(false);
    history_chart_->addAxis(history_days_, Qt::AlignBottom);
    history_chart_->addAxis(share_axis_, Qt::AlignLeft);
    history_view_ = make_chart_view(this, history_chart_, 387, 480, 670, 230);
    history_view_->setAccessibleName(QStringLiteral("Good share of the last 30 days"));
    history_view_->setObjectName("history_chart");
    no_history_text_ = new QGraphicsSimpleTextItem(kNoHistoryText, history_chart_);
    no_history_text_->setBrush(kWhite);
    no_history_text_->setZValue(10);
    connect(history_chart_, &QChart::plotAreaChanged, this, [this](const QRectF& area) {
        const QRectF b = no_history_text_->boundingRect();
        no_history_text_->setPos(area.center().x() - b.width() / 2,
                                 area.center().y() - b.height() / 2);
    });
    history_view_->hide();
    fill_history();
}

void ReportPage::fill_history() {
    history_ = reports::compute_history(*services().store, *services().clock);
    history_chart_->removeAllSeries();
    // A line joins days that follow each other; a day alone is its dot; no day, no mark.
    auto* dots = new QScatterSeries();
    dots->setMarkerSize(7);
    dots->setColor(kLine);
    dots->setBorderColor(kLine);
    QLineSeries* line = nullptr;
    bool any = false;
    for (std::size_t i = 0; i < history_.size(); ++i) {
        const auto& share = history_[i].good_share;
        if (!share) {
            line = nullptr;
            continue;
        }
        any = true;
        dots->append(double(i), *share);
        if (!line) {
            line = new QLineSeries();
            line->setPen(QPen(kLine, 2));
            history_chart_->addSeries(line);
            line->attachAxis(history_days_);
            line->attachAxis(share_axis_);
        }
        line->append(double(i), *share);
    }
    history_chart_->addSeries(dots);
    dots->attachAxis(history_days_);
    dots->attachAxis(share_axis_);
    // Dates under every seventh day, the last one today.
    for (const QString& label : history_days_->categoriesLabels()) history_days_->remove(label);
    std::vector<int> marked;
    for (int i = int(history_.size()) - 1; i >= 0; i -= 7) marked.insert(marked.begin(), i);
    for (int i : marked) {
        const QDate d = QDate::fromString(QString::fromStdString(history_[i].date), Qt::ISODate);
        history_days_->append(d.toString("MMM d"), double(i));
    }
    history_days_->setStartValue(-0.5);
    no_history_text_->setVisible(!any);
}

void ReportPage::draw_summary() {
    ui::Canvas& c = *canvas();
    c.remove_tag("summary");
    c.remove_tag("summary_chip");
    summary_items_.clear();
    const auto pieces = reports::summary_pieces(figures_);
    // Order and colours stay; the font shrinks in quarter points until the line, with the
    // chip of its last number, ends inside the panel.
    QFont arial("Arial");
    double size = 14;
    auto line_end = [&](double pt) {
        arial.setPointSizeF(pt);
        const QFontMetricsF m(arial);
        double x = kSummaryX, end = x;
        for (const auto& piece : pieces) {
            end = x + m.horizontalAdvance(QString::fromStdString(piece.text));
            x = end + kSummaryGap;
        }
        return end + kChipPad;
    };
    while (size > 6 && line_end(size) > kSummaryRight) size -= 0.25;
    summary_point_size_ = size;
    arial.setPointSizeF(size);
    const QFontMetricsF metrics(arial);
    double x = kSummaryX;
    for (const auto& piece : pieces) {
        const QString text = QString::fromStdString(piece.text);
        const double w = metrics.horizontalAdvance(text);
        if (piece.colour != reports::PieceColour::White) {
            const bool good = piece.colour == reports::PieceColour::Green;
            const QSizeF chip(std::ceil(w + 2 * kChipPad), std::ceil(metrics.height() + 2));
            c.create_image(
                x + w / 2, kSummaryY + metrics.height() / 2,
                chip_pixmap(chip, good ? kGoodChip : kBadChip, good ? QColor() : kBadChipEdge),
                {"summary_chip"});
        }
        summary_items_.push_back(
            c.create_text(x, kSummaryY, text, arial, piece_colour(piece.colour), {"summary"}));
        x += w + kSummaryGap;
    }
}

void ReportPage::build_pie(const PieColours& colours) {
    pie_colours_ = colours;
    pie_series_ = new QPieSeries();
    pie_series_->setPieSize(kPieSize);
    // Slices start at three o'clock and run counter-clockwise.
    pie_series_->setPieStartAngle(90);
    pie_series_->setPieEndAngle(90 - 360);

    pie_chart_ = new QChart();
    pie_chart_->addSeries(pie_series_);
    pie_chart_->setTitle("% Of Good & Bad Postures(Today)");
    pie_chart_->setMargins(QMargins(4, 4, 4, 4));
    pie_view_ = make_chart_view(this, pie_chart_, 750, 115, 300, 300);
    pie_view_->setAccessibleName(QStringLiteral("Good and bad postures today"));
    pie_view_->setObjectName("pie_chart");

    // Each slice shows its name outside the pie and its share inside, which one label of the
    // chart library cannot do; the texts are chart items placed whenever the plot area moves.
    // The shares sit on dark chips: white reads on the green slice, not on the orange one.
    for (int i = 0; i < 4; ++i) {
        if (i >= 2) {
            auto* chip = new QGraphicsPathItem(pie_chart_);
            chip->setBrush(QColor(0, 0, 0, 150));
            chip->setPen(Qt::NoPen);
            chip->setZValue(9);
            share_chips_.push_back(chip);
        }
        auto* item = new QGraphicsSimpleTextItem(pie_chart_);
        item->setBrush(kWhite);
        item->setZValue(10);
        pie_labels_.push_back(item);
    }
    no_data_text_ = new QGraphicsSimpleTextItem(QString::fromLatin1(kNoDataText), pie_chart_);
    no_data_text_->setBrush(kWhite);
    no_data_text_->setZValue(10);
    connect(pie_chart_, &QChart::plotAreaChanged, this, [this] { place_pie_texts(); });
    fill_pie();
}

void ReportPage::fill_pie() {
    pie_series_->clear();
    const bool empty = figures_.today_empty;
    if (empty) {
        // Nothing counted today: a neutral ring and a plain word, not a 100 % good pie.
        QPieSlice* none = pie_series_->append("No data", 1);
        none->setBrush(kEmptyPie);
        none->setPen(Qt::NoPen);
        none->setLabelVisible(false);
        pie_mid_angles_ = {0, 0};
    } else {
        const reports::PieShares shares = reports::pie_shares(figures_);
        QPieSlice* good = pie_series_->append("Good", shares.good);
        QPieSlice* bad = pie_series_->append("Bad", shares.bad);
        for (auto [slice, colour] :
             {std::pair{good, pie_colours_.good}, std::pair{bad, pie_colours_.bad}}) {
            slice->setBrush(colour);
            slice->setPen(Qt::NoPen);
            slice->setLabelVisible(false);  // the page draws label and share itself
        }
        pie_mid_angles_ = {shares.good * 3.6 / 2, shares.good * 3.6 + shares.bad * 3.6 / 2};
        const QStringList texts{"Good", "Bad",
                                QString::fromStdString(reports::format_share(shares.good)),
                                QString::fromStdString(reports::format_share(shares.bad))};
        for (int i = 0; i < 4; ++i) pie_labels_[i]->setText(texts[i]);
    }
    for (auto* item : pie_labels_) item->setVisible(!empty);
    for (auto* chip : share_chips_) chip->setVisible(!empty);
    no_data_text_->setVisible(empty);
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
        const QPointF at(centre.x() + radius * k * std::cos(a),
                         centre.y() - radius * k * std::sin(a));
        const QRectF box = pie_labels_[i]->boundingRect();
        double left = at.x() - box.width() / 2;
        // Names lean away from the pie, shares sit centred on their point.
        if (!is_share && std::cos(a) > 1e-9) left = at.x();
        if (!is_share && std::cos(a) < -1e-9) left = at.x() - box.width();
        pie_labels_[i]->setPos(left, at.y() - box.height() / 2);
        if (is_share) {
            QPainterPath chip;
            const QRectF r = pie_labels_[i]->mapRectToParent(box).adjusted(-5, -2, 5, 2);
            chip.addRoundedRect(r, r.height() / 2, r.height() / 2);
            share_chips_[i - 2]->setPath(chip);
        }
    }
    const QRectF b = no_data_text_->boundingRect();
    no_data_text_->setPos(centre.x() - b.width() / 2, centre.y() - b.height() / 2);
}

QStringList ReportPage::pie_texts() const {
    if (no_data_text_->isVisible()) return {no_data_text_->text()};
    QStringList out;
    for (auto* item : pie_labels_) out << item->text();
    return out;
}

void ReportPage::build_bars() {
    bar_set_ = new QBarSet("Bad Posture");
    for (int i = 0; i < 7; ++i) *bar_set_ << 0.0;
    bar_set_->setColor(kBad);
    bar_set_->setBorderColor(QColor("#808080"));
    auto* series = new QBarSeries();
    series->append(bar_set_);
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
    counts_axis_ = new QValueAxis();
    for (QAbstractAxis* axis :
         {static_cast<QAbstractAxis*>(days), static_cast<QAbstractAxis*>(counts_axis_)}) {
        axis->setLabelsBrush(kWhite);
        axis->setLinePenColor(kWhite);
    }
    // Day columns need no grid of their own; the count grid stays, dimmed for the dark plot.
    days->setGridLineVisible(false);
    counts_axis_->setGridLineColor(QColor("#3A3A3A"));
    // Counts are whole frames: whole-number ticks only.
    counts_axis_->setLabelFormat("%d");
    counts_axis_->setTickType(QValueAxis::TicksDynamic);
    counts_axis_->setTickAnchor(0);
    chart->addAxis(days, Qt::AlignBottom);
    chart->addAxis(counts_axis_, Qt::AlignLeft);
    series->attachAxis(days);
    series->attachAxis(counts_axis_);

    bar_view_ = make_chart_view(this, chart, 387, 480, 670, 230);
    bar_view_->setAccessibleName(QStringLiteral("Bad posture alerts per day this week"));
    bar_view_->setObjectName("bar_chart");
    // The caption's chip follows the axis title wherever the layout puts it.
    new CaptionChip(chart, days->titleText(), kCaptionChip);
    fill_bars();
}

void ReportPage::fill_bars() {
    for (int i = 0; i < 7; ++i) bar_set_->replace(i, double(figures_.week_bad[i]));
    const long long top = *std::max_element(figures_.week_bad.begin(), figures_.week_bad.end());
    const long long step = whole_step(std::max(1LL, top));
    counts_axis_->setTickInterval(double(step));
    counts_axis_->setRange(0, double(std::max(1LL, (top + step - 1) / step) * step));
}

void ReportPage::build_picture_area() {
    picture_area_ = new ReportPictureArea(this);
    picture_area_->setAccessibleName(QStringLiteral("Captured posture picture"));
    picture_area_->setObjectName("picture_area");
    picture_area_->setGeometry(410, 142, kPictureWidth, kPictureHeight);
    picture_area_->setStyleSheet("background-color: #191919;");
    const QString file = QString("%1/default.png").arg(store::kFramesFolder);
    const QImage image = ui::read_image(
        QString::fromStdString((services().store->folder() / file.toStdString()).string()));
    if (image.isNull())
        console::error("Report picture not shown: ", file.toStdString(), " cannot be read");
    else
        image_list_.push_back(
            QPixmap::fromImage(ui::scale_lanczos(image, kPictureWidth, kPictureHeight)));
    picture_area_->on_click = [this] { on_label_click(); };
    on_label_click();
}

void ReportPage::on_label_click() {
    // One position for the picture areas of both report pages.
    int& position = services().report_picture_position;
    if (position < image_list_.size() - 1)
        ++position;
    else
        position = 0;
    if (position < image_list_.size())
        picture_area_->setPixmap(image_list_[position]);
    else
        picture_area_->clear();
}

}  // namespace stavora
