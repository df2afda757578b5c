#pragma once
// The live preview in the main view: while the processing dialog asks for it, the part of the
// method's result the view shows is computed (by a PreviewRunner) and laid over the picture;
// ResDouble's shows the doubled picture at the same zoom. Anything that moves the view or
// changes the method or its values asks again; a preview that is no longer wanted puts the
// view back. A part that could not be computed leaves the view as it was and says why, until
// a part shows or the preview ends.
#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <memory>

#include "gui/files/orientation.h"
#include "gui/preview/preview_runner.h"

class ImageView;

class PreviewControl : public QObject {
    Q_OBJECT

public:
    explicit PreviewControl(ImageView* view, QObject* parent = nullptr);
    ~PreviewControl() override;

    // Whether the view shows the preview now, and the runner that computes it.
    bool isPreviewing() const { return previewing_; }
    // Why the last part asked for could not be made, as the window shows it; empty when it was.
    QString message() const { return message_; }
    PreviewRunner* runner() const { return runner_.get(); }

    // The dialog's method (its word) and values while a preview is wanted of picture (as shown,
    // turned from the stored grid by orientation): the part the view shows is asked for, unless
    // the same part was asked for last with the same method and values. Not wanted, or a
    // method without a preview: the preview ends.
    void update(bool wanted, const QString& command, const QList<int>& values, const QImage& picture,
                Orientation orientation);
    // Puts the view back as it was before the preview; what is in flight never comes.
    void end();

Q_SIGNALS:
    // What the previous-image window shows changed with the preview starting or ending.
    void previewingChanged();
    // message() changed.
    void messageChanged(const QString& message);

private:
    void show(const QImage& part, QRect stored);
    void fail(const QString& reason);
    void setMessage(const QString& message);

    ImageView* view_;
    std::unique_ptr<PreviewRunner> runner_;
    bool previewing_ = false;
    QString message_;
    // The part last asked for (the result's stored grid) and what it was asked with.
    QRect asked_;
    QString command_;
    QList<int> values_;
    // The picture's size as shown and its turn, for placing the part that comes back.
    QSize pictureSize_;
    Orientation orientation_ = QImageIOHandler::TransformationNone;
};
