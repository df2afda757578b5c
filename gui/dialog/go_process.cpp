#include "gui/dialog/go_process.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <initializer_list>

#include "gui/app_icon.h"
#include "gui/run/turned_method.h"
#include "gui/platform/twips.h"
#include "methods/method_table.h"

namespace {

// Every method's controls fit the dialog.
static_assert([] {
    for (const MethodEntry& m : kMethods) {
        int sliders = 0, checkBoxes = 0;
        for (const MethodParam& p : m.params) ++(p.control == ParamControl::kSlider ? sliders : checkBoxes);
        if (sliders > GoProcess::kRows || checkBoxes > GoProcess::kCheckBoxes) return false;
    }
    return true;
}());

// Places a control by its twips rectangle.
void Place(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(TwipsToPixels(QRect(left, top, width, height)));
}

// A one-pixel rule from (x1, y1) to (x2, y2), horizontal or vertical, in twips.
QFrame* MakeLine(QWidget* parent, const char* name, int x1, int y1, int x2, int y2) {
    auto* line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    line->setFrameShape(x1 == x2 ? QFrame::VLine : QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(1);
    const QPoint a = TwipsToPixels(QPoint(std::min(x1, x2), std::min(y1, y2)));
    const QPoint b = TwipsToPixels(QPoint(std::max(x1, x2), std::max(y1, y2)));
    line->setGeometry(a.x(), a.y(), std::max(1, b.x() - a.x() + 1), std::max(1, b.y() - a.y() + 1));
    return line;
}

// A check box whose caption wraps onto a second line inside its fixed box, as the narrow
// "Brightness Correction" box needs; a click anywhere in the box toggles it.
class WrappingCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

    QRect TextRect() const {
        QStyleOptionButton opt;
        initStyleOption(&opt);
        const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, &opt, this);
        const int spacing = style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &opt, this);
        return rect().adjusted(indicator + spacing, 0, 0, 0);
    }

    // Grows the box downwards until the wrapped caption fits it, in the dialog's font.
    void FitCaption() {
        const QRect box = TextRect();
        const int needed = fontMetrics().boundingRect(box, Qt::TextWordWrap, text()).height() + 2;
        if (needed > height()) resize(width(), needed);
    }

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton opt;
        initStyleOption(&opt);
        QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, this);
        indicator.moveTop((height() - indicator.height()) / 2);
        opt.rect = indicator;
        painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, opt);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        const QRect caption = TextRect();
        painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());
        // The keyboard's focus shows around the caption, as on any check box.
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = fontMetrics()
                             .boundingRect(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text())
                             .adjusted(-2, -1, 2, 1) &
                         rect();
            painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
        }
    }
};

// A slider the keyboard reaches: Tab and a click give it the focus, the arrow keys move it by
// its single step (Right and Up raise the value, as Page Up does, like any value slider's), and
// while it has the focus a frame in the highlight colour shows it.
class FocusScrollBar : public QScrollBar {
public:
    FocusScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {
        setFocusPolicy(Qt::StrongFocus);
        setInvertedControls(false);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QScrollBar::paintEvent(event);
        if (!hasFocus()) return;
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

}  // namespace

GoProcess::GoProcess(QWidget* parent) : QWidget(parent, Qt::Dialog) {
    setObjectName(QStringLiteral("GoProcess"));
    setWindowTitle(QStringLiteral("Process Current Image"));
    // Title bar only: no system menu, no close, minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowIcon(AppIcon());
    // The main window alone decides when the program ends.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Grown below the buttons by a row for the Preview box; the other controls keep their places.
    setFixedSize(TwipsToPixels(QSize(5055, 3195)));

    title_ = new QLabel(QStringLiteral("Horizontal Artifact Removal"), this);
    title_->setObjectName(QStringLiteral("Title"));
    Place(title_, 600, 120, 3975, 255);

    MakeLine(this, "Line1", 120, 360, 4920, 360);
    MakeLine(this, "Line2", 4920, 480, 4920, 360);
    MakeLine(this, "Line3", 120, 480, 120, 360);

    for (int i = 0; i < kRows; ++i) {
        const int top = 480 + 360 * i;
        const QString n = QString::number(i + 1);

        label_[i] = new QLabel(QStringLiteral("Neighborhood:"), this);
        label_[i]->setObjectName(QStringLiteral("Label") + n);
        label_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Place(label_[i], 0, top, 1695, 255);

        value_[i] = new QLabel(QStringLiteral("255"), this);
        value_[i]->setObjectName(QStringLiteral("P") + n + QStringLiteral("Value"));
        Place(value_[i], 1800, top, 375, 255);

        slider_[i] = new FocusScrollBar(Qt::Horizontal, this);
        slider_[i]->setObjectName(QStringLiteral("HScroll") + n);
        slider_[i]->setMinimum(0);
        slider_[i]->setSingleStep(1);
        slider_[i]->setPageStep(1);
        Place(slider_[i], 2280, top, 2415, 200);
        // The value caption follows its slider, whoever moves it.
        QLabel* caption = value_[i];
        connect(slider_[i], &QScrollBar::valueChanged, caption,
                [caption](int value) { caption->setText(QString::number(value)); });
        connect(slider_[i], &QScrollBar::valueChanged, this, &GoProcess::previewChanged);
    }

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("Image1"));
    icon->setPixmap(AppIconPixmap());
    icon->setScaledContents(true);
    // Beside the buttons, below the last row: covering the row's label, it hid "Search Depth:".
    Place(icon, 120, 2280, 720, 720);
    WidenLabelColumn();

    check_ = new WrappingCheckBox(QStringLiteral("Brightness Correction"), this);
    check_->setObjectName(QStringLiteral("Check"));
    Place(check_, 1080, 2280, 1335, 375);
    check_->setChecked(false);
    check_->hide();
    connect(check_, &QCheckBox::toggled, this, &GoProcess::previewChanged);

    preview_ = new QCheckBox(QStringLiteral("Preview"), this);
    preview_->setObjectName(QStringLiteral("PreviewCheck"));
    Place(preview_, 2640, 2760, 2175, 315);
    preview_->setChecked(true);
    connect(preview_, &QCheckBox::toggled, this, &GoProcess::previewChanged);

    auto* goButton = new QPushButton(QStringLiteral("Go"), this);
    goButton->setObjectName(QStringLiteral("Command1"));
    Place(goButton, 2640, 2280, 975, 375);

    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("Command2"));
    Place(cancelButton, 3840, 2280, 975, 375);

    // Where the check box of ResDouble sits; the other methods show this button there.
    suggested_ = new QPushButton(QStringLiteral("Suggested"), this);
    suggested_->setObjectName(QStringLiteral("Command3"));
    Place(suggested_, 1080, 2280, 1335, 375);
    suggested_->hide();

    // No button is a default or cancel button.
    goButton->setAutoDefault(false);
    cancelButton->setAutoDefault(false);
    suggested_->setAutoDefault(false);

    // Tab goes down the rows: the sliders, the check box or "Suggested" in its place, then the
    // buttons and the Preview box; Shift+Tab goes back up.
    QWidget* before = slider_[0];
    for (QWidget* next : std::initializer_list<QWidget*>{slider_[1], slider_[2], slider_[3], slider_[4], check_,
                                                         suggested_, goButton, cancelButton, preview_}) {
        setTabOrder(before, next);
        before = next;
    }

    connect(goButton, &QPushButton::clicked, this, &GoProcess::go);
    connect(cancelButton, &QPushButton::clicked, this, &GoProcess::cancel);
    connect(suggested_, &QPushButton::clicked, this, &GoProcess::suggest);
}

void GoProcess::setUpRow(int index, const MethodRow& row) {
    if (index == 0) check_->hide();
    QLabel* label = label_[index];
    QLabel* value = value_[index];
    QScrollBar* slider = slider_[index];
    if (row.text.isEmpty()) {
        label->hide();
        value->hide();
        slider->hide();
        return;
    }
    label->show();
    value->show();
    slider->show();
    label->setText(row.text);
    value->setText(QString::number(row.value));
    // Maximum first, so a default above the old maximum is kept.
    slider->setMaximum(static_cast<qint16>(row.max));
    slider->setValue(static_cast<qint16>(row.value));
}

void GoProcess::WidenLabelColumn() {
    // The labels keep the dialog's font: where the widest of them does not fit its place, the
    // column grows and the value captions and sliders move right, the sliders' right ends
    // staying where they were.
    int widest = 0;
    for (const MethodEntry& method : kMethods)
        for (const MethodParam& p : method.params)
            if (p.control == ParamControl::kSlider)
                widest = std::max(widest, label_[0]->fontMetrics().horizontalAdvance(QString::fromLatin1(p.label)));
    const int extra = std::max(0, widest + label_[0]->fontMetrics().averageCharWidth() / 2 - label_[0]->width());
    for (std::size_t i = 0; i < label_.size(); ++i) {
        label_[i]->resize(label_[i]->width() + extra, label_[i]->height());
        value_[i]->move(value_[i]->x() + extra, value_[i]->y());
        slider_[i]->setGeometry(slider_[i]->geometry().adjusted(extra, 0, 0, 0));
    }
}

bool GoProcess::showFor(const QString& word) {
    const MethodEntry* method = MethodNamed(word.toStdString());
    if (!method) return false;
    title_->setText(QString::fromLatin1(method->title));
    command_ = QString::fromLatin1(method->word);
    // The sliders in slot order, a row each; the rows left over hidden.
    int row = 0;
    const MethodParam* checkBox = nullptr;
    for (const MethodParam& p : method->params) {
        if (p.control == ParamControl::kCheckBox) {
            checkBox = &p;
            continue;
        }
        slider_[static_cast<std::size_t>(row)]->setMinimum(p.min);
        setUpRow(row++, MethodRow{QString::fromLatin1(p.label), p.defaultValue, p.max});
    }
    for (; row < kRows; ++row) setUpRow(row, MethodRow{});
    if (checkBox) {
        // The tick is left as the user last set it.
        check_->setText(QString::fromLatin1(checkBox->label));
        static_cast<WrappingCheckBox*>(check_)->FitCaption();
        check_->show();
    }
    // The sliders open at the defaults; the button offers the measured values instead. Its
    // place is the check box's.
    suggested_->setVisible(!checkBox);
    suggesting_ = !checkBox && photoPath;
    if (suggesting_) measurePhoto();
    showSuggestion();
    show();
    raise();
    activateWindow();
    // The keyboard starts at the first slider.
    slider_[0]->setFocus(Qt::OtherFocusReason);
    Q_EMIT previewChanged();
    return true;
}

void GoProcess::measurePhoto() {
    const QString path = photoPath();
    const QImage shown = photoPicture ? photoPicture() : QImage();
    const Orientation turn = photoOrientation ? photoOrientation() : QImageIOHandler::TransformationNone;
    // A picture keeps its key while it is not changed; the file and the turn go with it.
    const QString key = QStringLiteral("%1\n%2\n%3").arg(path).arg(shown.cacheKey()).arg(int(turn));
    if (key == measuredKey_ || (measuring_ && key == measuringKey_)) return;
    if (measuring_) {
        // The picture measured meanwhile is no longer the photo's: its measure never comes.
        measuring_->disconnect(this);
        measuring_->deleteLater();
    }
    measuringKey_ = key;
    measuring_ = new QFutureWatcher<PhotoMeasure>(this);
    connect(measuring_, &QFutureWatcherBase::finished, this, &GoProcess::measured);
    // Measured on the stored grid, as vekcli --suggest measures it: the noise estimate is not
    // the same on the turned picture. The turn back is the worker's too.
    measuring_->setFuture(QtConcurrent::run(
        [path, shown, turn] { return MeasurePhoto(path, shown.isNull() ? QImage() : Unoriented(shown, turn)); }));
}

void GoProcess::measured() {
    QFutureWatcher<PhotoMeasure>* const watcher = std::exchange(measuring_, nullptr);
    watcher->deleteLater();
    measure_ = watcher->result();
    measuredKey_ = measuringKey_;
    showSuggestion();
}

void GoProcess::showSuggestion() {
    suggestion_ = suggesting_ && !measuring_ ? SuggestForShown(command_) : SliderSuggestion{};
    suggested_->setEnabled(!suggestion_.values.isEmpty());
    suggested_->setToolTip(suggesting_ && measuring_ ? QStringLiteral("Measuring the photo\u2026")
                                                     : suggestion_.tooltip);
}

SliderSuggestion GoProcess::SuggestForShown(const QString& word) const {
    const Orientation turn = photoOrientation ? photoOrientation() : QImageIOHandler::TransformationNone;
    const GridMethod grid = StoredGridMethod(word, {}, turn);
    SliderSuggestion s = SuggestionFor(grid.word, measure_);
    // The swap undoes itself: the grid's values back to the sliders of the method as shown.
    s.values = StoredGridMethod(grid.word, s.values, turn).values;
    return s;
}

QList<int> GoProcess::values() const {
    // isHidden, not isVisible: the values are read also while the dialog itself is hidden.
    QList<int> values;
    for (const QScrollBar* slider : slider_)
        if (!slider->isHidden()) values << slider->value();
    if (!check_->isHidden()) values << (check_->isChecked() ? 1 : 0);
    return values;
}

void GoProcess::go() { Q_EMIT runRequested(command_, values()); }

void GoProcess::cancel() { hide(); }

void GoProcess::suggest() {
    for (int i = 0; i < suggestion_.values.size() && i < int(slider_.size()); ++i)
        slider_[static_cast<std::size_t>(i)]->setValue(suggestion_.values[i]);
}

bool GoProcess::previewWanted() const { return isVisible() && preview_->isChecked(); }

void GoProcess::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Cancel, Go and closing all hide the dialog: the main view is put back.
    Q_EMIT previewChanged();
}
