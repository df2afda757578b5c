// The processing dialog: configuration per method, sliders, value captions, the check box,
// the values "Go" hands over, and the command line built from them.
#include <QCheckBox>
#include <QStyle>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include "gui/app_icon.h"
#include "gui/run/command_line.h"
#include "gui/dialog/go_process.h"
#include "gui/platform/twips.h"
#include "methods/method_table.h"
#include "suggest/suggestion_table.h"

#include <QTemporaryDir>
#include <random>

class TestGoProcess : public QObject {
    Q_OBJECT

    static QScrollBar* Scroll(GoProcess& d, int n) {
        return d.findChild<QScrollBar*>(QStringLiteral("HScroll%1").arg(n));
    }
    static QLabel* Caption(GoProcess& d, int n) { return d.findChild<QLabel*>(QStringLiteral("P%1Value").arg(n)); }
    static QLabel* Name(GoProcess& d, int n) { return d.findChild<QLabel*>(QStringLiteral("Label%1").arg(n)); }

private Q_SLOTS:
    void windowAndControls() {
        GoProcess d;
        QCOMPARE(d.windowTitle(), QStringLiteral("Process Current Image"));
        QVERIFY(!d.isVisible());
        QCOMPARE(d.size(), TwipsToPixels(QSize(5055, 3195)));
        // Grown by a row for the Preview box, ticked from the start.
        QCOMPARE(d.previewBox()->geometry(), TwipsToPixels(QRect(2640, 2760, 2175, 315)));
        QVERIFY(d.previewBox()->isChecked());
        QCOMPARE(d.previewBox()->text(), QStringLiteral("Preview"));
        QCOMPARE(d.minimumSize(), d.maximumSize());
        const Qt::WindowFlags flags = d.windowFlags();
        QVERIFY(!(flags & Qt::WindowCloseButtonHint));
        QVERIFY(!(flags & Qt::WindowMinMaxButtonsHint));
        QVERIFY(!(flags & Qt::WindowSystemMenuHint));

        // The label column is as designed, or wider where the dialog's font needs it: the values
        // and sliders then move right by as much, the sliders' right ends staying.
        const int extra = Name(d, 1)->width() - TwipsToPixels(1695);
        QVERIFY(extra >= 0);
        for (int n = 1; n <= 5; ++n) {
            const int top = 480 + 360 * (n - 1);
            QCOMPARE(Name(d, n)->geometry(), TwipsToPixels(QRect(0, top, 1695, 255)).adjusted(0, 0, extra, 0));
            QVERIFY(Name(d, n)->alignment() & Qt::AlignRight);
            QCOMPARE(Caption(d, n)->geometry(), TwipsToPixels(QRect(1800, top, 375, 255)).translated(extra, 0));
            QScrollBar* s = Scroll(d, n);
            QCOMPARE(s->geometry(), TwipsToPixels(QRect(2280, top, 2415, 200)).adjusted(extra, 0, 0, 0));
            QCOMPARE(s->orientation(), Qt::Horizontal);
            QCOMPARE(s->minimum(), 0);
            QCOMPARE(s->singleStep(), 1);
            QCOMPARE(s->pageStep(), 1);
        }
        QCOMPARE(d.findChild<QLabel*>("Title")->geometry(), TwipsToPixels(QRect(600, 120, 3975, 255)));
        auto* check = d.findChild<QCheckBox*>("Check");
        QCOMPARE(check->text(), QStringLiteral("Brightness Correction"));
        QVERIFY(check->isHidden());
        QVERIFY(!check->isChecked());
        QCOMPARE(check->geometry(), TwipsToPixels(QRect(1080, 2280, 1335, 375)));
        auto* go = d.findChild<QPushButton*>("Command1");
        auto* cancel = d.findChild<QPushButton*>("Command2");
        QCOMPARE(go->text(), QStringLiteral("Go"));
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        QCOMPARE(go->geometry(), TwipsToPixels(QRect(2640, 2280, 975, 375)));
        QCOMPARE(cancel->geometry(), TwipsToPixels(QRect(3840, 2280, 975, 375)));
        QVERIFY(!go->isDefault() && !go->autoDefault() && !cancel->isDefault() && !cancel->autoDefault());
        auto* image = d.findChild<QLabel*>("Image1");
        // Below the last row, beside the buttons.
        QCOMPARE(image->geometry(), TwipsToPixels(QRect(120, 2280, 720, 720)));
        QVERIFY(image->hasScaledContents());
        QVERIFY(!image->pixmap().isNull());
        QVERIFY(d.findChild<QFrame*>("Line1") && d.findChild<QFrame*>("Line2") && d.findChild<QFrame*>("Line3"));
        QCOMPARE(d.findChild<QFrame*>("Line1")->width(), TwipsToPixels(4920) - TwipsToPixels(120) + 1);
    }

    // Per method: title, command word, visible rows with labels, values and maxima, the
    // values sent with the defaults and the command line they make.
    void methods_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<int>>("maxima");
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<QString>("line");
        QTest::newRow("HCleanup") << "HCleanup"
                                  << "Horizontal Artifact Removal" << QStringList{"Threshold:", "Speed:", "Offset:"}
                                  << QList<int>{127, 127, 127} << QList<int>{16, 64, 12}
                                  << "vekcli P C HCleanup 16 64 12";
        QTest::newRow("VCleanup") << "VCleanup"
                                  << "Vertical Artifact Removal" << QStringList{"Threshold:", "Speed:", "Offset:"}
                                  << QList<int>{127, 127, 127} << QList<int>{16, 64, 12}
                                  << "vekcli P C VCleanup 16 64 12";
        QTest::newRow("SmartBlur")
            << "SmartBlur"
            << "Smart Blur" << QStringList{"Threshold:", "Vertical Weight:", "Horizontal Weight:", "Number of Passes:"}
            << QList<int>{127, 127, 127, 8} << QList<int>{16, 50, 50, 1} << "vekcli P C SmartBlur 16 50 50 1";
        QTest::newRow("ResDouble") << "ResDouble"
                                   << "Enhance Resolution"
                                   << QStringList{"Pixel Threshold:", "Group Threshold:", "Neighborhood Size:",
                                                  "Sample Size:", "Search Depth:"}
                                   << QList<int>{127, 127, 127, 127, 2} << QList<int>{10, 40, 10, 20, 0, 0}
                                   << "vekcli P C ResDouble 10 40 10 20 0 0";
    }
    void methods() {
        QFETCH(QString, word);
        QFETCH(QString, title);
        QFETCH(QStringList, labels);
        QFETCH(QList<int>, maxima);
        QFETCH(QList<int>, values);
        QFETCH(QString, line);

        GoProcess d;
        // Configure another method first, so leftovers of it would show.
        QVERIFY(d.showFor(word == "ResDouble" ? "SmartBlur" : "ResDouble"));
        QVERIFY(d.showFor(word));
        QVERIFY(d.isVisible());
        QCOMPARE(d.command(), word);
        QCOMPARE(d.findChild<QLabel*>("Title")->text(), title);
        for (int n = 1; n <= 5; ++n) {
            const bool shown = n <= labels.size();
            QCOMPARE(Scroll(d, n)->isVisible(), shown);
            QCOMPARE(Name(d, n)->isVisible(), shown);
            QCOMPARE(Caption(d, n)->isVisible(), shown);
            if (!shown) continue;
            QCOMPARE(Name(d, n)->text(), labels[n - 1]);
            // The fixed layout still shows the whole label.
            QVERIFY(QFontMetrics(Name(d, n)->font()).horizontalAdvance(labels[n - 1]) <= Name(d, n)->width());
            QCOMPARE(Scroll(d, n)->maximum(), maxima[n - 1]);
            QCOMPARE(Scroll(d, n)->value(), values[n - 1]);
            QCOMPARE(Caption(d, n)->text(), QString::number(values[n - 1]));
        }
        QCOMPARE(d.findChild<QCheckBox*>("Check")->isVisible(), word == "ResDouble");
        QCOMPARE(d.values(), values);
        QCOMPARE(BuildCommandLine("P", "C", d.command(), d.values()).text, line);

        // "Go" hands over the same word and values, and leaves hiding to the run.
        QSignalSpy spy(&d, &GoProcess::runRequested);
        QTest::mouseClick(d.findChild<QPushButton*>("Command1"), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), word);
        QCOMPARE(spy.at(0).at(1).value<QList<int>>(), values);
    }

    // Every method of the table, configured after each other one: a slider row for each of its
    // sliders in slot order with its label, range and default, the rows after them hidden,
    // the check box shown with its caption when it has one, and its defaults sent in slot
    // order.
    void rowsComeFromTheMethodTable() {
        GoProcess d;
        auto* check = d.findChild<QCheckBox*>("Check");
        for (const MethodEntry& before : kMethods)
            for (const MethodEntry& m : kMethods) {
                const QString what = QStringLiteral("%1 after %2").arg(m.word, before.word);
                QVERIFY(d.showFor(before.word));
                QVERIFY2(d.showFor(m.word), qPrintable(what));
                QCOMPARE(d.command(), QString::fromLatin1(m.word));
                QCOMPARE(d.findChild<QLabel*>("Title")->text(), QString::fromLatin1(m.title));
                int row = 0;
                bool checkBox = false;
                QList<int> defaults;
                for (const MethodParam& p : m.params) {
                    defaults << p.defaultValue;
                    if (p.control == ParamControl::kCheckBox) {
                        checkBox = true;
                        QCOMPARE(check->text(), QString::fromLatin1(p.label));
                        continue;
                    }
                    ++row;
                    QVERIFY2(Scroll(d, row)->isVisible(), qPrintable(what));
                    QCOMPARE(Name(d, row)->text(), QString::fromLatin1(p.label));
                    QCOMPARE(Scroll(d, row)->minimum(), int{p.min});
                    QCOMPARE(Scroll(d, row)->maximum(), int{p.max});
                    QCOMPARE(Scroll(d, row)->value(), int{p.defaultValue});
                }
                for (int n = row + 1; n <= GoProcess::kRows; ++n) {
                    QVERIFY2(!Scroll(d, n)->isVisible(), qPrintable(what));
                    QVERIFY2(!Name(d, n)->isVisible(), qPrintable(what));
                    QVERIFY2(!Caption(d, n)->isVisible(), qPrintable(what));
                }
                QCOMPARE(check->isVisible(), checkBox);
                // The check box keeps its tick; cleared here, it sends its default 0.
                QCOMPARE(d.values(), defaults);
            }
    }

    void slidersStayInRangeAndCaptionsFollow() {
        GoProcess d;
        d.showFor("SmartBlur");
        QScrollBar* passes = Scroll(d, 4);
        passes->setValue(100);
        QCOMPARE(passes->value(), 8);
        QCOMPARE(Caption(d, 4)->text(), QStringLiteral("8"));
        passes->setValue(-5);
        QCOMPARE(passes->value(), 0);
        QCOMPARE(Caption(d, 4)->text(), QStringLiteral("0"));
        // A user's step moves the caption with it.
        passes->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(Caption(d, 4)->text(), QStringLiteral("1"));
        Scroll(d, 1)->setValue(500);
        QCOMPARE(Scroll(d, 1)->value(), 127);
        QCOMPARE(Caption(d, 1)->text(), QStringLiteral("127"));

        d.showFor("ResDouble");
        Scroll(d, 5)->setValue(9);
        QCOMPARE(Scroll(d, 5)->value(), 2);
        QCOMPARE(Caption(d, 5)->text(), QStringLiteral("2"));
    }

    void configurationResetsSliders() {
        GoProcess d;
        d.showFor("HCleanup");
        Scroll(d, 2)->setValue(99);
        QCOMPARE(Caption(d, 2)->text(), QStringLiteral("99"));
        d.showFor("HCleanup");
        QCOMPARE(Scroll(d, 2)->value(), 64);
        QCOMPARE(Caption(d, 2)->text(), QStringLiteral("64"));
        QCOMPARE(d.values(), (QList<int>{16, 64, 12}));
    }

    void maximumIsSetBeforeValue() {
        GoProcess d;
        d.setUpRow(0, MethodRow{"A:", 1, 2});
        d.setUpRow(0, MethodRow{"A:", 100, 127});  // a default above the old maximum of 2 is kept
        QCOMPARE(Scroll(d, 1)->value(), 100);
        QCOMPARE(Caption(d, 1)->text(), QStringLiteral("100"));
        // An empty text hides the row and leaves it as it was.
        d.setUpRow(0, MethodRow{"", 5, 6});
        QVERIFY(Scroll(d, 1)->isHidden());
        QCOMPARE(Scroll(d, 1)->maximum(), 127);
        QCOMPARE(Scroll(d, 1)->value(), 100);
    }

    void checkBoxKeepsItsTick() {
        GoProcess d;
        auto* check = d.findChild<QCheckBox*>("Check");
        d.showFor("ResDouble");
        QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
        QVERIFY(check->isChecked());
        // The caption wraps in its narrow box; a click on its second line toggles too.
        QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(check->width() - 3, check->height() - 3));
        QVERIFY(!check->isChecked());
        QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(check->width() - 3, check->height() - 3));
        QVERIFY(check->isChecked());
        QCOMPARE(d.values(), (QList<int>{10, 40, 10, 20, 0, 1}));
        QCOMPARE(BuildCommandLine("P", "C", d.command(), d.values()).text,
                 QStringLiteral("vekcli P C ResDouble 10 40 10 20 0 1"));

        d.showFor("SmartBlur");
        QVERIFY(!check->isVisible());
        QCOMPARE(d.values().size(), 4);

        d.showFor("ResDouble");
        QVERIFY(check->isVisible());
        QVERIFY(check->isChecked());
        QCOMPARE(d.values().last(), 1);

        // Setting up the first row alone hides it again.
        d.setUpRow(0, MethodRow{"Threshold:", 16, 127});
        QVERIFY(check->isHidden());
    }

    void valuesAreReadWhileHidden() {
        GoProcess d;
        d.showFor("SmartBlur");
        d.hide();
        QCOMPARE(d.values(), (QList<int>{16, 50, 50, 1}));
    }

    void cancelHidesOnly() {
        GoProcess d;
        d.showFor("VCleanup");
        Scroll(d, 1)->setValue(30);
        QSignalSpy spy(&d, &GoProcess::runRequested);
        QTest::mouseClick(d.findChild<QPushButton*>("Command2"), Qt::LeftButton);
        QVERIFY(!d.isVisible());
        QCOMPARE(spy.count(), 0);
        QCOMPARE(d.command(), QStringLiteral("VCleanup"));
    }

    void commandLineKeepsPathsWhole() {
        // A path with a blank stays one argument: the list, not the text, is what runs.
        const CommandLine line = BuildCommandLine("/t/a b/vek-prev.jpg", "/t/a b/vek-cur.jpg", "SmartBlur", {0, 127});
        QCOMPARE(line.arguments,
                 (QStringList{"vekcli", "/t/a b/vek-prev.jpg", "/t/a b/vek-cur.jpg", "SmartBlur", "0", "127"}));
        QCOMPARE(line.text, QStringLiteral("vekcli /t/a b/vek-prev.jpg /t/a b/vek-cur.jpg SmartBlur 0 127"));
    }

    // A photo saved blocky and again at 85: its tables say 85, its blocks are the first save's,
    // and Deblock's "Suggested" says so and sets its sliders.
    void suggestedDeblockForAPhotoSavedAgain() {
        QTemporaryDir dir;
        QImage photo(256, 192, QImage::Format_RGB888);
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> grain(-4, 4);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x) {
                const int band = (x / 37 + y / 29) % 2 ? 40 : 0;
                auto c = [&](int v) { return std::clamp(v + grain(rng), 0, 255); };
                photo.setPixelColor(x, y, QColor(c(40 + x / 2), c(70 + y / 2 + band), c(200 - x / 3)));
            }
        const QString first = dir.filePath(QStringLiteral("first.jpg"));
        QVERIFY(photo.save(first, "JPG", 20));
        const QString twice = dir.filePath(QStringLiteral("twice.jpg"));
        QVERIFY(QImage(first).save(twice, "JPG", 85));

        GoProcess d;
        auto* button = d.findChild<QPushButton*>("Command3");
        QVERIFY(button);
        d.photoPath = [&twice] { return twice; };
        d.showFor(QStringLiteral("Deblock"));
        QTRY_VERIFY(!d.isMeasuring());
        QVERIFY(button->isEnabled());
        QVERIFY2(button->toolTip().startsWith(QStringLiteral("JPEG quality about 85 (saved before at about 20), ")),
                 qPrintable(button->toolTip()));
        for (int i = 1; i <= 3; ++i) Scroll(d, i)->setValue(1);
        QTest::mouseClick(button, Qt::LeftButton);
        const DeblockRule& deblock = kDeblockRules.front();
        QCOMPARE(Scroll(d, 1)->value(), int{deblock.strength});
        QCOMPARE(Scroll(d, 3)->value(), int{deblock.texture});
    }

    // "Suggested" sets the sliders to the table's values for the photo; the sliders still open
    // at the defaults, and a method the table has no step for leaves the button off.
    void suggestedButtonSetsTheSliders() {
        QTemporaryDir dir;
        QImage photo(96, 64, QImage::Format_RGB888);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x) photo.setPixelColor(x, y, QColor(40 + 2 * x, 60 + 3 * y, 120));
        const QString blocky = dir.filePath(QStringLiteral("blocky.jpg"));
        QVERIFY(photo.save(blocky, "JPG", 20));
        QImage grainy = photo;
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, 12.0);
        for (int y = 0; y < grainy.height(); ++y)
            for (int x = 0; x < grainy.width(); ++x) {
                const QColor c = grainy.pixelColor(x, y);
                auto n = [&](int v) { return std::clamp(static_cast<int>(v + noise(rng)), 0, 255); };
                grainy.setPixelColor(x, y, QColor(n(c.red()), n(c.green()), n(c.blue())));
            }
        const QString noisy = dir.filePath(QStringLiteral("noisy.jpg"));
        QVERIFY(grainy.save(noisy, "JPG", 95));

        GoProcess d;
        auto* button = d.findChild<QPushButton*>("Command3");
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Suggested"));
        QCOMPARE(button->geometry(), TwipsToPixels(QRect(1080, 2280, 1335, 375)));
        // Without a photo the button is there but off.
        d.showFor(QStringLiteral("HCleanup"));
        QVERIFY(!d.isMeasuring());
        QVERIFY(!button->isHidden());
        QVERIFY(!button->isEnabled());

        QString path = blocky;
        d.photoPath = [&path] { return path; };
        const CleanupRule* rule = nullptr;
        for (const CleanupRule& r : kCleanupRules)
            if (!rule && 20 <= r.maxQuality) rule = &r;
        QVERIFY(rule);
        for (const QString& word : {QStringLiteral("HCleanup"), QStringLiteral("VCleanup")}) {
            d.showFor(word);
            QTRY_VERIFY(!d.isMeasuring());
            QCOMPARE(Scroll(d, 1)->value(), 16);
            QCOMPARE(Scroll(d, 2)->value(), 64);
            QVERIFY(button->isEnabled());
            QVERIFY2(button->toolTip().startsWith(QStringLiteral("JPEG quality about 20, little noise")),
                     qPrintable(button->toolTip()));
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(Scroll(d, 1)->value(), int{rule->threshold});
            QCOMPARE(Scroll(d, 2)->value(), int{rule->speed});
            QCOMPARE(Scroll(d, 3)->value(), int{rule->offset});
            QCOMPARE(Caption(d, 1)->text(), QString::number(rule->threshold));
        }
        // Deblock's own row for a blocky photo: its three sliders, moved away first.
        const DeblockRule& deblock = kDeblockRules.front();
        d.showFor(QStringLiteral("Deblock"));
        QTRY_VERIFY(!d.isMeasuring());
        QVERIFY(button->isEnabled());
        QVERIFY2(button->toolTip().endsWith(QStringLiteral("what measured best")), qPrintable(button->toolTip()));
        for (int i = 1; i <= 3; ++i) Scroll(d, i)->setValue(1);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(Scroll(d, 1)->value(), int{deblock.strength});
        QCOMPARE(Scroll(d, 2)->value(), int{deblock.iterations});
        QCOMPARE(Scroll(d, 3)->value(), int{deblock.texture});
        // A clean photo gets no SmartBlur: the sliders stay at the defaults.
        d.showFor(QStringLiteral("SmartBlur"));
        QTRY_VERIFY(!d.isMeasuring());
        QVERIFY(!button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(Scroll(d, 4)->value(), 1);
        // ResDouble has no suggestion: its check box takes the place.
        d.showFor(QStringLiteral("ResDouble"));
        QTRY_VERIFY(!d.isMeasuring());
        QVERIFY(button->isHidden());
        QVERIFY(!d.findChild<QCheckBox*>("Check")->isHidden());

        path = noisy;
        d.showFor(QStringLiteral("SmartBlur"));
        QTRY_VERIFY(!d.isMeasuring());
        QVERIFY(button->isEnabled());
        QVERIFY2(!button->toolTip().contains(QStringLiteral("little noise")), qPrintable(button->toolTip()));
        QTest::mouseClick(button, Qt::LeftButton);
        const QList<int> set{Scroll(d, 1)->value(), Scroll(d, 2)->value(), Scroll(d, 3)->value(),
                             Scroll(d, 4)->value()};
        bool fromTable = false;
        for (const SmartBlurRule& r : kSmartBlurRules)
            fromTable = fromTable || set == QList<int>{r.threshold, r.verticalWeight, r.horizontalWeight, r.passes};
        QVERIFY2(fromTable, qPrintable(button->toolTip()));
        QVERIFY(Scroll(d, 4)->value() > 1);  // more than the default single pass at this noise
        d.showFor(QStringLiteral("HCleanup"));
        QTRY_VERIFY(!d.isMeasuring());
        QVERIFY(!button->isEnabled());

        // Fine texture at 95 (white noise averaged over two neighbours along each row, the same
        // in every channel) measures as strong as noise, but is the photo's own: no SmartBlur.
        QImage woven(256, 192, QImage::Format_RGB888);
        std::normal_distribution<double> white(0.0, 8.0);
        for (int y = 0; y < woven.height(); ++y) {
            double previous = white(rng);
            for (int x = 0; x < woven.width(); ++x) {
                const double next = white(rng), t = 0.7 * (previous + next);
                previous = next;
                auto v = [&](double base) { return std::clamp(static_cast<int>(base + t + 0.5), 0, 255); };
                woven.setPixelColor(x, y,
                                    QColor(v(128 + 40 * std::sin(x / 40.0)), v(120 + 30 * std::cos(y / 30.0)), v(100)));
            }
        }
        path = dir.filePath(QStringLiteral("woven.jpg"));
        QVERIFY(woven.save(path, "JPG", 95));
        d.showFor(QStringLiteral("SmartBlur"));
        QTRY_VERIFY(!d.isMeasuring());
        QVERIFY(!button->isEnabled());
        QVERIFY2(button->toolTip().startsWith(QStringLiteral("JPEG quality about 95, fine texture: ")),
                 qPrintable(button->toolTip()));

        // The picture the main window already holds is measured instead of decoding the file
        // again; the quality still comes from the file.
        path = blocky;
        d.photoPicture = [&grainy] { return grainy; };
        d.showFor(QStringLiteral("SmartBlur"));
        QTRY_VERIFY(!d.isMeasuring());
        QVERIFY(button->isEnabled());
        QVERIFY2(button->toolTip().startsWith(QStringLiteral("JPEG quality about 20, ")),
                 qPrintable(button->toolTip()));
        d.photoPicture = nullptr;

        // A photo that cannot be read leaves the button off.
        path = dir.filePath(QStringLiteral("gone.jpg"));
        d.showFor(QStringLiteral("SmartBlur"));
        QTRY_VERIFY(!d.isMeasuring());
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->toolTip(), QString());
    }

    // The photo is measured on a worker while the window thread goes on, once for each picture:
    // the button waits meanwhile and says so, another method on the same picture needs no new
    // measure, and of pictures changed meanwhile only the newest one's measure counts.
    void suggestionIsMeasuredOnAWorkerOncePerPicture() {
        QTemporaryDir dir;
        QImage photo(96, 64, QImage::Format_RGB888);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x) photo.setPixelColor(x, y, QColor(40 + 2 * x, 60 + 3 * y, 120));
        const QString path = dir.filePath(QStringLiteral("blocky.jpg"));
        QVERIFY(photo.save(path, "JPG", 20));
        const QImage smooth(path);
        QImage grainy = smooth.convertToFormat(QImage::Format_RGB888);
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> noise(-40, 40);
        for (int y = 0; y < grainy.height(); ++y)
            for (int x = 0; x < grainy.width(); ++x) {
                const QColor c = grainy.pixelColor(x, y);
                auto n = [&](int v) { return std::clamp(v + noise(rng), 0, 255); };
                grainy.setPixelColor(x, y, QColor(n(c.red()), n(c.green()), n(c.blue())));
            }

        GoProcess d;
        auto* button = d.findChild<QPushButton*>("Command3");
        QImage picture = smooth;
        d.photoPath = [&path] { return path; };
        d.photoPicture = [&picture] { return picture; };
        d.showFor(QStringLiteral("HCleanup"));
        QVERIFY(d.isMeasuring());
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->toolTip(), QStringLiteral("Measuring the photo\u2026"));
        QTRY_VERIFY(!d.isMeasuring());
        QVERIFY(button->isEnabled());
        QVERIFY2(button->toolTip().contains(QStringLiteral("little noise")), qPrintable(button->toolTip()));

        d.showFor(QStringLiteral("Deblock"));
        QVERIFY(!d.isMeasuring());
        QVERIFY(button->isEnabled());

        // A run's result is a new picture: measured afresh.
        picture = grainy;
        d.showFor(QStringLiteral("SmartBlur"));
        QVERIFY(d.isMeasuring());
        QTRY_VERIFY(!d.isMeasuring());
        const QString noisy = button->toolTip();
        QVERIFY2(!noisy.contains(QStringLiteral("little noise")), qPrintable(noisy));

        // Changed again while it is measured: the newest picture's measure is the one shown.
        picture = smooth;
        d.showFor(QStringLiteral("SmartBlur"));
        QVERIFY(d.isMeasuring());
        picture = grainy.copy();
        d.showFor(QStringLiteral("SmartBlur"));
        QTRY_VERIFY(!d.isMeasuring());
        QCOMPARE(button->toolTip(), noisy);
    }

    // For every method, at the default font: no control the dialog shows overlaps another, every
    // caption fits its control, and every control has the dialog's font.
    void controlsKeepApartInTheDialogsFont_data() {
        QTest::addColumn<QString>("word");
        for (const MethodEntry& method : kMethods) QTest::newRow(method.word) << QString::fromLatin1(method.word);
    }
    void controlsKeepApartInTheDialogsFont() {
        QFETCH(QString, word);
        GoProcess d;
        d.show();
        d.showFor(word);
        QList<QWidget*> shown;
        for (QWidget* w : d.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w->isHidden()) continue;
            // The rule's end strokes meet the rule: lines are left out.
            if (auto* f = qobject_cast<QFrame*>(w);
                f && (f->frameShape() == QFrame::HLine || f->frameShape() == QFrame::VLine))
                continue;
            shown << w;
            QCOMPARE(w->font(), d.font());
            if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
                QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                         qPrintable(label->text()));
                QVERIFY2(label->fontMetrics().height() <= label->height(), qPrintable(label->text()));
            }
            if (auto* button = qobject_cast<QAbstractButton*>(w))
                QVERIFY2(button->sizeHint().height() <= button->height() + 6, qPrintable(button->text()));
        }
        // The title, the icon, Go, Cancel, Preview and "Suggested" or the check box in its place,
        // and a label, a value and a slider for each of the method's sliders.
        const MethodEntry* method = MethodNamed(word.toStdString());
        const auto sliders = std::count_if(method->params.begin(), method->params.end(),
                                           [](const MethodParam& p) { return p.control == ParamControl::kSlider; });
        QCOMPARE(shown.size(), 6 + 3 * sliders);
        for (int i = 0; i < shown.size(); ++i) {
            QVERIFY2(d.rect().contains(shown[i]->geometry()), qPrintable(shown[i]->objectName()));
            for (int j = i + 1; j < shown.size(); ++j)
                QVERIFY2(!shown[i]->geometry().intersects(shown[j]->geometry()),
                         qPrintable(shown[i]->objectName() + " overlaps " + shown[j]->objectName()));
        }
        // The check box's caption wraps within it.
        if (auto* check = d.findChild<QCheckBox*>("Check"); !check->isHidden()) {
            const int indicator = check->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                                  check->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
            const QRect text = check->rect().adjusted(indicator, 0, 0, 0);
            QVERIFY(check->fontMetrics().boundingRect(text, Qt::TextWordWrap, check->text()).height() <=
                    check->height());
        }
    }

    // The keyboard reaches every control in row order, Tab going down and Shift+Tab back up, and
    // moves the focused slider by one at a time; the slider with the focus shows it.
    void keyboardReachesEverySliderInRowOrder_data() {
        QTest::addColumn<QString>("word");
        for (const MethodEntry& method : kMethods) QTest::newRow(method.word) << QString::fromLatin1(method.word);
    }
    void keyboardReachesEverySliderInRowOrder() {
        QFETCH(QString, word);
        GoProcess d;
        d.showFor(word);
        QVERIFY(QTest::qWaitForWindowActive(&d));
        const MethodEntry* method = MethodNamed(word.toStdString());
        QList<QWidget*> expected;
        bool checkBox = false;
        for (const MethodParam& p : method->params) {
            if (p.control == ParamControl::kSlider) expected << Scroll(d, int(expected.size()) + 1);
            checkBox = checkBox || p.control == ParamControl::kCheckBox;
        }
        // "Suggested" is off without a photo, and a control that is off takes no focus.
        if (checkBox) expected << d.findChild<QCheckBox*>("Check");
        expected << d.findChild<QPushButton*>("Command1") << d.findChild<QPushButton*>("Command2") << d.previewBox();
        QCOMPARE(QApplication::focusWidget(), expected.first());
        for (int i = 1; i <= expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected[i % expected.size()]);
        }
        for (int i = expected.size() - 1; i >= 0; --i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            QCOMPARE(QApplication::focusWidget(), expected[i]);
        }

        // Every slider: the arrows and the page keys move it by one, Home and End to its ends.
        for (int n = 1; QWidget * w : expected) {
            auto* slider = qobject_cast<QScrollBar*>(w);
            if (!slider) break;
            w->setFocus();
            const int start = slider->value();
            const std::pair<Qt::Key, int> keys[] = {{Qt::Key_Right, 1},    {Qt::Key_Right, 2}, {Qt::Key_Left, 1},
                                                    {Qt::Key_Up, 2},       {Qt::Key_Down, 1},  {Qt::Key_PageUp, 2},
                                                    {Qt::Key_PageDown, 1}, {Qt::Key_Left, 0}};
            for (const auto& [key, moved] : keys) {
                QTest::keyClick(slider, key);
                QCOMPARE(slider->value(), std::min(start + moved, slider->maximum()));
            }
            QCOMPARE(Caption(d, n++)->text(), QString::number(slider->value()));
            QTest::keyClick(slider, Qt::Key_End);
            QCOMPARE(slider->value(), slider->maximum());
            QTest::keyClick(slider, Qt::Key_Home);
            QCOMPARE(slider->value(), slider->minimum());
        }

        // The focused slider is framed in the highlight colour; without the focus it is not.
        QScrollBar* first = Scroll(d, 1);
        first->setFocus();
        const QImage focused = first->grab().toImage();
        expected.last()->setFocus();
        const QImage unfocused = first->grab().toImage();
        const QColor highlight = first->palette().color(QPalette::Highlight);
        QCOMPARE(focused.pixelColor(1, focused.height() / 2), highlight);
        QVERIFY(unfocused.pixelColor(1, unfocused.height() / 2) != highlight);
        QVERIFY(focused != unfocused);
        // So is the check box's caption (beside its box, which the style draws).
        if (auto* check = d.findChild<QCheckBox*>("Check"); !check->isHidden()) {
            const int indicator = check->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                                  check->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
            const QRect caption = check->rect().adjusted(indicator, 0, 0, 0);
            check->setFocus();
            const QImage checkFocused = check->grab(caption).toImage();
            first->setFocus();
            QVERIFY(check->grab(caption).toImage() != checkFocused);
        }
    }

    void unknownWordChangesNothing() {
        GoProcess d;
        d.showFor("HCleanup");
        d.hide();
        QVERIFY(!d.showFor("Sharpen"));
        QVERIFY(!d.isVisible());
        QCOMPARE(d.command(), QStringLiteral("HCleanup"));
    }
};

QTEST_MAIN(TestGoProcess)
#include "test_go_process.moc"
