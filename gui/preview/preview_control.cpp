#include "gui/preview/preview_control.h"

#include "methods/method_table.h"
#include "gui/preview/preview_region.h"
#include "gui/view/image_view.h"
#include "gui/view/view_geometry.h"

PreviewControl::PreviewControl(ImageView* view, QObject* parent)
    : QObject(parent), view_(view), runner_(std::make_unique<PreviewRunner>()) {
    connect(runner_.get(), &PreviewRunner::ready, this, &PreviewControl::show);
    connect(runner_.get(), &PreviewRunner::failed, this, &PreviewControl::fail);
}

PreviewControl::~PreviewControl() = default;

void PreviewControl::update(bool wanted, const QString& command, const QList<int>& values, const QImage& picture,
                            Orientation orientation) {
    const char letter = command.isEmpty() ? 0 : command.at(0).toLatin1();
    if (!wanted || picture.isNull() || !IsPreviewMethod(letter)) {
        end();
        return;
    }
    pictureSize_ = picture.size();
    orientation_ = orientation;
    const int scale = PreviewScale(letter);
    if (!previewing_ || view_->PictureScale() != scale) {
        // ResDouble's preview shows the doubled picture at the same zoom: twice as large.
        previewing_ = true;
        view_->SetPictureScale(scale);
        view_->ClearOverlay();
        asked_ = QRect();
        view_->update();
        Q_EMIT previewingChanged();
    }
    const QSize shown = picture.size() * scale;
    const QRect part = ShownPart(view_->Placement(), view_->Viewport(), shown);
    const QRect stored = StoredRect(part, OrientedSize(shown, orientation), orientation);
    if (stored == asked_ && command == command_ && values == values_) return;
    asked_ = stored;
    command_ = command;
    values_ = values;
    if (stored.isEmpty()) return;
    // The dialog's values as vekcli's slots take them from its command line.
    runner_->request(letter, SlotsOf(std::span<const int>(values.constData(), std::size_t(values.size()))), stored);
}

void PreviewControl::show(const QImage& part, QRect stored) {
    if (!previewing_) return;
    const QSize storedResult = OrientedSize(pictureSize_ * view_->PictureScale(), orientation_);
    view_->SetOverlay(Oriented(part, orientation_), ShownRect(stored, storedResult, orientation_));
    view_->update();
    setMessage(QString());
}

void PreviewControl::fail(const QString& reason) {
    if (!previewing_) return;
    // No part of other values stays over the picture; the next change of the part or the
    // values asks again.
    view_->ClearOverlay();
    view_->update();
    setMessage(QStringLiteral("The preview could not be made: %1.").arg(reason));
}

void PreviewControl::setMessage(const QString& message) {
    if (message == message_) return;
    message_ = message;
    Q_EMIT messageChanged(message_);
}

void PreviewControl::end() {
    if (!previewing_) return;
    previewing_ = false;
    runner_->cancel();
    asked_ = QRect();
    command_.clear();
    values_.clear();
    view_->ClearOverlay();
    view_->SetPictureScale(1);
    view_->update();
    setMessage(QString());
    Q_EMIT previewingChanged();
}
