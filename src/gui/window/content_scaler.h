#pragma once
#include <QSize>
#include <QWidget>

class QGraphicsProxyWidget;
class QGraphicsScene;
class QGraphicsView;
class QGridLayout;

namespace stavora {

// The window's content: a screen reader finds it in the window, at its place on the screen,
// also while it is shown shrunk.
class ScalableContent : public QWidget {
    Q_OBJECT

  public:
    using QWidget::QWidget;
};

// Holds the window's content either in the window's own layout (scale 1: drawn exactly as
// built) or, shrunk, in a graphics view whose proxy scales the widgets, their hit areas and
// their text with it (drawn scaled, not as a shrunk picture).
class ContentScaler {
  public:
    ContentScaler(QWidget* window, QGridLayout* layout, ScalableContent* content,
                  QSize content_size);
    ~ContentScaler();

    // `size` is the window's inner size at `scale`; a scale of 1 or more puts the content back.
    void set_scale(double scale, QSize size);
    double scale() const { return scale_; }
    // The view while shrunk, otherwise nullptr.
    QGraphicsView* view() const { return view_; }

  private:
    void embed();
    void release();

    QWidget* window_;
    QGridLayout* layout_;
    ScalableContent* content_;
    QSize content_size_;
    double scale_ = 1.0;
    QGraphicsScene* scene_ = nullptr;
    QGraphicsView* view_ = nullptr;
    QGraphicsProxyWidget* proxy_ = nullptr;
};

}  // namespace stavora
