#include "vek.h"

#include "app_icon.h"
#include "go_process.h"
#include "image_view.h"
#include "old.h"
#include "platform/twips.h"
#include "thumbs.h"
#include "working_files.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>

namespace {

QAction* AddItem(QMenu* menu, const char* name, const QString& caption) {
    QAction* item = menu->addAction(caption);
    item->setObjectName(name);
    return item;
}

QAction* AddSeparator(QMenu* menu, const char* name) {
    QAction* line = menu->addSeparator();
    line->setObjectName(name);
    return line;
}

QAction* AddMenu(QMenuBar* bar, const char* name, const QString& caption) {
    QAction* title = bar->addMenu(caption)->menuAction();
    title->setObjectName(name);
    return title;
}

}  // namespace

Vek::Vek(QWidget* parent) : QMainWindow(parent) {
    setObjectName("Vek");
    setWindowTitle("V E K - JPEG Enhancement");
    setWindowIcon(AppIcon());
    view_ = new ImageView(this, [this]() -> const QImage& { return Current; }, Zoom);
    setCentralWidget(view_);
    BuildMenus();
    view_->Load();

    // Client area of 6000 x 5010 twips; centred when first shown.
    const QSize client = TwipsToPixels(QSize(6000, 5010));
    resize(client.width(), client.height() + menuBar()->heightForWidth(client.width()));

    SetupFiles();
    QMetaObject::connectSlotsByName(this);
}

Vek::~Vek() = default;

void Vek::showEvent(QShowEvent* event) {
    // By now the window exists, so its frame is known as far as the window system tells it.
    if (!centred_) {
        centred_ = true;
        if (const QScreen* s = screen()) {
            QRect placed = frameGeometry();
            placed.moveCenter(s->availableGeometry().center());
            move(placed.topLeft());
        }
    }
    QMainWindow::showEvent(event);
}

void Vek::BuildMenus() {
    QMenuBar* bar = menuBar();

    QMenu* file = AddMenu(bar, "File", "File")->menu();
    MOpen = AddItem(file, "MOpen", "Open JPEG");
    MSave = AddItem(file, "MSave", "Save As...");
    MExit = AddItem(file, "MExit", "Exit");

    MProcess = AddMenu(bar, "MProcess", "Process");
    QMenu* process = MProcess->menu();
    HCleanup = AddItem(process, "HCleanup", "Horizontal Artifact Removal");
    VCleanup = AddItem(process, "VCleanup", "Vertical Artfact Removal");
    SmartBlur = AddItem(process, "SmartBlur", "Smart Blur");
    ResDouble = AddItem(process, "ResDouble", "Enhance Resolution");
    msep = AddSeparator(process, "msep");
    MUndo = AddItem(process, "MUndo", "Undo");

    MZoom = AddMenu(bar, "MZoom", "Zoom");
    QMenu* zoom = MZoom->menu();
    MHalf = AddItem(zoom, "MHalf", "Zoom to 50%");
    MOrigional = AddItem(zoom, "MOrigional", "Zoom to 100%");
    MDouble = AddItem(zoom, "MDouble", "Zoom to 200%");

    MWindow = AddMenu(bar, "MWindow", "Window");
    QMenu* window = MWindow->menu();
    MPreview = AddItem(window, "MPreview", "Thumbnails");
    MPrevious = AddItem(window, "MPrevious", "Previous");
    sep2 = AddSeparator(window, "sep2");
    MLockedViews = AddItem(window, "MLockedViews", "Locked Views");
    for (QAction* item : {MPreview, MPrevious, MLockedViews}) item->setCheckable(true);

    // Saving, processing and zooming wait for the first opened file.
    MSave->setEnabled(false);
    MProcess->setEnabled(false);
    MZoom->setEnabled(false);
}

QAction* Vek::action(const QString& name) const { return findChild<QAction*>(name); }

Old* Vek::old() {
    if (!old_) old_ = std::make_unique<Old>(*this);
    return old_.get();
}

Thumbs* Vek::thumbs() {
    if (!thumbs_) thumbs_ = std::make_unique<Thumbs>();
    return thumbs_.get();
}

void Vek::Refresh() { view_->Refresh(); }

void Vek::UpdateThumbs() {
    Thumbs* boxes = thumbs();
    // Callers load both pictures first; without a current picture there is nothing to fit.
    if (Current.isNull()) return;
    const QSizeF box(PixelsToTwips(boxes->Current->width()), PixelsToTwips(boxes->Current->height()));
    const QSizeF picture(PixelsToHimetric(Current.width()), PixelsToHimetric(Current.height()));
    boxes->Clear(boxes->Current);
    boxes->Clear(boxes->Previous);
    const QSizeF size = ThumbnailSize(box, picture);
    boxes->Draw(boxes->Current, Current, size);
    boxes->Draw(boxes->Previous, Previous, size);
}

void Vek::on_HScroll_valueChanged(int value) {
    if (MLockedViews->isChecked()) {
        old()->view()->HScroll()->setValue(value);
        old()->Refresh();
    }
    Refresh();
}

void Vek::on_VScroll_valueChanged(int value) {
    if (MLockedViews->isChecked()) {
        old()->view()->VScroll()->setValue(value);
        old()->Refresh();
    }
    Refresh();
}

void Vek::ZoomBoth(double factor) {
    Zoom = factor;
    old()->Zoom = factor;
    Refresh();
    old()->Refresh();
}

void Vek::on_MHalf_triggered() { ZoomBoth(0.5); }

void Vek::on_MOrigional_triggered() { ZoomBoth(1); }

void Vek::on_MDouble_triggered() { ZoomBoth(2); }

// The checkable items have already turned their check mark over when these run.
void Vek::on_MPreview_triggered() { thumbs()->setVisible(MPreview->isChecked()); }

void Vek::on_MPrevious_triggered() { old()->setVisible(MPrevious->isChecked()); }
