#include "gui/go_process.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

#include "gui/app_icon.h"
#include "gui/method_table.h"
#include "gui/platform/twips.h"

namespace {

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

// Shrinks a control's font until text (plus room for an indicator) fits its twips width,
// since the layout is fixed in twips but the system font may be wider than the design's.
void FitText(QWidget* w, const QString& text, int reserved = 0) {
    QFont font = w->parentWidget() ? w->parentWidget()->font() : w->font();
    while (QFontMetrics(font).horizontalAdvance(text) + reserved > w->width() && font.pointSizeF() > 6)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    w->setFont(font);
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

    // Shrinks the font until the wrapped caption fits the box.
    void FitCaption() {
        QFont font = parentWidget() ? parentWidget()->font() : this->font();
        const QRect box = TextRect();
        while (font.pointSizeF() > 6 &&
               QFontMetrics(font).boundingRect(box, Qt::TextWordWrap, text()).height() > box.height())
            font.setPointSizeF(font.pointSizeF() - 0.5);
        setFont(font);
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
        painter.drawText(TextRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());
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
    setFixedSize(TwipsToPixels(QSize(5055, 2835)));

    Title = new QLabel(QStringLiteral("Horizontal Artifact Removal"), this);
    Title->setObjectName(QStringLiteral("Title"));
    Place(Title, 600, 120, 3975, 255);

    Line1 = MakeLine(this, "Line1", 120, 360, 4920, 360);
    Line2 = MakeLine(this, "Line2", 4920, 480, 4920, 360);
    Line3 = MakeLine(this, "Line3", 120, 480, 120, 360);

    for (int i = 0; i < 5; ++i) {
        const int top = 480 + 360 * i;
        const QString n = QString::number(i + 1);

        Label[i] = new QLabel(QStringLiteral("Neighborhood:"), this);
        Label[i]->setObjectName(QStringLiteral("Label") + n);
        Label[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Place(Label[i], 0, top, 1695, 255);

        PValue[i] = new QLabel(QStringLiteral("255"), this);
        PValue[i]->setObjectName(QStringLiteral("P") + n + QStringLiteral("Value"));
        Place(PValue[i], 1800, top, 375, 255);

        HScroll[i] = new QScrollBar(Qt::Horizontal, this);
        HScroll[i]->setObjectName(QStringLiteral("HScroll") + n);
        HScroll[i]->setMinimum(0);
        HScroll[i]->setSingleStep(1);
        HScroll[i]->setPageStep(1);
        Place(HScroll[i], 2280, top, 2415, 200);
        // The value caption follows its slider, whoever moves it.
        QLabel* caption = PValue[i];
        connect(HScroll[i], &QScrollBar::valueChanged, caption,
                [caption](int value) { caption->setText(QString::number(value)); });
    }

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(AppIconPixmap());
    Image1->setScaledContents(true);
    Place(Image1, 120, 2040, 720, 720);
    // The last row's label overlaps the icon: it stays above it and draws no background.
    Label[4]->setAutoFillBackground(false);
    Label[4]->raise();

    Check = new WrappingCheckBox(QStringLiteral("Brightness Correction"), this);
    Check->setObjectName(QStringLiteral("Check"));
    Place(Check, 1080, 2280, 1335, 375);
    Check->setChecked(false);
    Check->hide();

    Command1 = new QPushButton(QStringLiteral("Go"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Place(Command1, 2640, 2280, 975, 375);

    Command2 = new QPushButton(QStringLiteral("Cancel"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Place(Command2, 3840, 2280, 975, 375);

    // Where the check box of ResDouble sits; the other methods show this button there.
    Command3 = new QPushButton(QStringLiteral("Suggested"), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    Place(Command3, 1080, 2280, 1335, 375);
    Command3->hide();

    // No button is a default or cancel button.
    Command1->setAutoDefault(false);
    Command2->setAutoDefault(false);
    Command3->setAutoDefault(false);

    connect(Command1, &QPushButton::clicked, this, &GoProcess::on_Command1_clicked);
    connect(Command2, &QPushButton::clicked, this, &GoProcess::on_Command2_clicked);
    connect(Command3, &QPushButton::clicked, this, &GoProcess::on_Command3_clicked);
}

void GoProcess::SetupRow(int row, const QString& T, int defaultValue, int max) {
    QLabel* label = Label[row];
    QLabel* value = PValue[row];
    QScrollBar* scroll = HScroll[row];
    if (T.isEmpty()) {
        label->hide();
        value->hide();
        scroll->hide();
        return;
    }
    label->show();
    value->show();
    scroll->show();
    label->setText(T);
    FitText(label, T);
    value->setText(QString::number(defaultValue));
    // Maximum first, so a default above the old maximum is kept.
    scroll->setMaximum(static_cast<qint16>(max));
    scroll->setValue(static_cast<qint16>(defaultValue));
}

void GoProcess::Setup1(const QString& T, int defaultValue, int max) {
    Check->hide();
    SetupRow(0, T, defaultValue, max);
}
void GoProcess::Setup2(const QString& T, int defaultValue, int max) { SetupRow(1, T, defaultValue, max); }
void GoProcess::Setup3(const QString& T, int defaultValue, int max) { SetupRow(2, T, defaultValue, max); }
void GoProcess::Setup4(const QString& T, int defaultValue, int max) { SetupRow(3, T, defaultValue, max); }
void GoProcess::Setup5(const QString& T, int defaultValue, int max) { SetupRow(4, T, defaultValue, max); }

bool GoProcess::ShowFor(const QString& word) {
    const MethodSpec* spec = FindMethod(word);
    if (!spec) return false;
    Title->setText(spec->title);
    Command = spec->word;
    const auto& r = spec->rows;
    Setup1(r[0].text, r[0].value, r[0].max);
    Setup2(r[1].text, r[1].value, r[1].max);
    Setup3(r[2].text, r[2].value, r[2].max);
    Setup4(r[3].text, r[3].value, r[3].max);
    Setup5(r[4].text, r[4].value, r[4].max);
    if (spec->check) {
        // The tick is left as the user last set it.
        Check->setText(QStringLiteral("Brightness Correction"));
        static_cast<WrappingCheckBox*>(Check)->FitCaption();
        Check->show();
    }
    // The sliders open at the defaults; the button offers the measured values instead.
    suggestion_ = spec->check || !PhotoPath ? SliderSuggestion{} : SuggestSliders(word, PhotoPath());
    Command3->setVisible(!spec->check);
    Command3->setEnabled(!suggestion_.values.isEmpty());
    Command3->setToolTip(suggestion_.tooltip);
    show();
    raise();
    activateWindow();
    return true;
}

QList<int> GoProcess::Values() const {
    // isHidden, not isVisible: the values are read also while the dialog itself is hidden.
    QList<int> values;
    for (const QScrollBar* scroll : HScroll)
        if (!scroll->isHidden()) values << scroll->value();
    if (!Check->isHidden()) values << (Check->isChecked() ? 1 : 0);
    return values;
}

void GoProcess::on_Command1_clicked() { emit RunRequested(Command, Values()); }

void GoProcess::on_Command2_clicked() { hide(); }

void GoProcess::on_Command3_clicked() {
    for (int i = 0; i < suggestion_.values.size() && i < static_cast<int>(HScroll.size()); ++i)
        HScroll[static_cast<std::size_t>(i)]->setValue(suggestion_.values[i]);
}
