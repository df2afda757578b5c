/*
 * Puts one ImageView in a window with its own zoom and bars, and repaints it at once whenever
 * either bar's value changes.
 */
#include "gui/view/old.h"

#include "gui/app_icon.h"
#include "gui/platform/kept_place.h"
#include "gui/platform/tool_window.h"
#include "gui/platform/twips.h"

#include <QScrollBar>
#include <QVBoxLayout>

Old::Old(ImageView::PictureSource previous, QWidget* owner) : QWidget(owner) {
    setObjectName("Old");
    setWindowTitle("V E K - Previous Image");
    setWindowIcon(AppIcon());
    RemoveSystemMenu(this, [this] { emit hiddenFromFrame(); });
    KeepPlaceWhileHidden(this);
    // The view keeps a reference to zoom_, so setZoom shows at the next paint and the view's zoom
    // keys write back here.
    view_ = new ImageView(this, std::move(previous), zoom_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    view_->Load();
    resize(TwipsToPixels(QSize(6000, 5010)));
    // This window's bars move this window only.
    connect(view_->HScroll(), &QScrollBar::valueChanged, this, &Old::refresh);
    connect(view_->VScroll(), &QScrollBar::valueChanged, this, &Old::refresh);
}

void Old::refresh() { view_->Refresh(); }
