#include "gui/window/content_scaler.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QWidget>

namespace stavora {

ContentScaler::ContentScaler(QWidget* window, QGridLayout* layout, QWidget* content,
                             QSize content_size)
    : window_(window), layout_(layout), content_(content), content_size_(content_size) {}

ContentScaler::~ContentScaler() {
    // The content belongs to the window, not to the scene that deletes what it holds.
    if (proxy_) proxy_->setWidget(nullptr);
}

void ContentScaler::set_scale(double scale, QSize size) {
    if (scale >= 1.0) {
        if (view_) release();
        scale_ = 1.0;
        return;
    }
    if (!view_) embed();
    scale_ = scale;
    proxy_->setScale(scale);
    scene_->setSceneRect(0, 0, size.width(), size.height());
    view_->setFixedSize(size);
}

void ContentScaler::embed() {
    const bool had_focus = content_->isAncestorOf(window_->focusWidget());
    QWidget* focused = had_focus ? window_->focusWidget() : nullptr;
    layout_->removeWidget(content_);
    content_->setParent(nullptr);
    content_->setFixedSize(content_size_);

    scene_ = new QGraphicsScene(window_);
    scene_->setBackgroundBrush(Qt::black);
    view_ = new QGraphicsView(scene_, window_);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view_->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                          QPainter::SmoothPixmapTransform);
    view_->setBackgroundBrush(Qt::black);
    proxy_ = scene_->addWidget(content_);
    layout_->addWidget(view_, 0, 0);
    view_->show();
    view_->setFocus();
    if (focused) focused->setFocus();
}

void ContentScaler::release() {
    QWidget* focused = content_->focusWidget();
    layout_->removeWidget(view_);
    proxy_->setWidget(nullptr);
    content_->setParent(window_);
    layout_->addWidget(content_, 0, 0);
    content_->show();
    delete view_;
    delete scene_;
    view_ = nullptr;
    scene_ = nullptr;
    proxy_ = nullptr;
    if (focused) focused->setFocus();
}

}  // namespace stavora
