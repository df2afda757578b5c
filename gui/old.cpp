/*
 * Fills a window with one ImageView that draws the main window's Previous, scaled by this window's
 * own Zoom; both bar slots and Refresh repaint that view at once.
 */
#include "old.h"

#include "app_icon.h"
#include "image_view.h"
#include "platform/tool_window.h"
#include "platform/twips.h"
#include "vek.h"

#include <QVBoxLayout>

Old::Old(Vek& vek) {
    setObjectName("Old");
    setWindowTitle("V E K - Previous Image");
    setWindowIcon(AppIcon());
    RemoveSystemMenu(this);
    view_ = new ImageView(this, [&vek]() -> const QImage& { return vek.Previous; }, Zoom, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    view_->Load();
    resize(TwipsToPixels(QSize(6000, 5010)));
    // Matches slots to children by object name, so the view must already exist.
    QMetaObject::connectSlotsByName(this);
}

void Old::Refresh() { view_->Refresh(); }

// This window's bars move this window only.
void Old::on_HScroll_valueChanged(int) { Refresh(); }

void Old::on_VScroll_valueChanged(int) { Refresh(); }
