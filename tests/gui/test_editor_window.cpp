// vek as a photo editor, in its windows: the live preview while the dialog is open and the
// ways it is put back, Fit Window, dragging the picture, photos turned by their orientation tag
// in every view while the working files stay as stored, the question before a result is lost,
// and the files Open refuses.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QImageReader>
#include <QWheelEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QException>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include <jpeglib.h>

#include "jpeg/jpeg_coefficients.h"
#include "jpeg/jpeg_io.h"
#include "gui/dialog/go_process.h"
#include "gui/view/image_view.h"
#include "gui/view/old.h"
#include "gui/files/orientation.h"
#include "gui/preview/preview_region.h"
#include "gui/preview/preview_runner.h"
#include "methods/bin_placement.h"
#include "methods/earlier_save.h"
#include "gui/view/thumbs.h"
#include "gui/vek.h"
#include "tests/gui/vek_probe.h"
#include "gui/files/working_files.h"
#include "tests/gui/dialog_answers.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/gui/open_photo.h"
#include "tests/gui/oriented_jpeg.h"
#include "tests/gui/view_probe.h"
#include "tests/support/png_file.h"

namespace {

// A photo-like JPEG of width x height, with the orientation tag when it is given (not 0).
QString WriteJpeg(const QString& path, int width, int height, int orientation = 0) {
    QImage picture(width, height, QImage::Format_RGB888);
    quint32 seed = 99;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int n = int(seed >> 28);
            picture.setPixel(x, y,
                             qRgb((x * 9 + n) & 255, (y * 5 + (x > width / 2 ? 90 : 0)) & 255, (x + y + n * 3) & 255));
        }
    WriteOrientedJpeg(path, picture, orientation, 92);
    return path;
}

void PressGo(Vek& vek) {
    QTest::mouseClick(vek.goProcess()->findChild<QPushButton*>("Command1"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!vek.isRunning(), 60000);
}

QScrollBar* Slider(Vek& vek, int n) {
    return vek.goProcess()->findChild<QScrollBar*>(QStringLiteral("HScroll%1").arg(n));
}

Slots SlotsOf(const QList<int>& values) {
    Slots s = OmittedSlots();
    for (int i = 0; i < values.size(); ++i) s[std::size_t(i)] = std::uint8_t(values[i]);
    return s;
}

// What the main view's preview part must hold: the method's kernels over the current working
// file as vekcli decodes it, turned as the photo is shown.
QImage Expected(Vek& vek, const QString& word) {
    const QByteArray file = QFile::encodeName(VekProbe::Files(vek).CurPath());
    const Image source = LoadJpeg(file.constData());
    // With what Deblock derives from the whole file, as the preview's runner makes it.
    CoefficientImage coefficients = ReadJpegCoefficients(file.constData());
    MarkEarlierSave(coefficients);
    MarkBinPlacement(coefficients);
    const int scale = PreviewScale(word.at(0).toLatin1());
    const QSize storedResult = OrientedSize(vek.current().size() * scale, vek.orientation());
    const QRect stored = StoredRect(vek.view()->OverlayWhere(), storedResult, vek.orientation());
    const Image part = PreviewRegion(source, word.at(0).toLatin1(), SlotsOf(vek.goProcess()->values()), stored, nullptr,
                                     nullptr, &coefficients);
    const QImage picture(part.pixels.get(), part.width, part.height, qsizetype(part.RowBytes()), QImage::Format_RGB888);
    return Oriented(picture.copy(), vek.orientation());
}

// Waits until the main view shows the preview part of the values now on the sliders.
bool WaitForPreview(Vek& vek) {
    return QTest::qWaitFor([&] { return vek.view()->HasOverlay() && !vek.previewRunner()->busy(); }, 20000);
}

}  // namespace

class TestEditorWindow : public QObject {
    Q_OBJECT
    QTemporaryDir scratch_;
    QTemporaryDir tmpdir_;

    QString Photo(const QString& name, int width = 64, int height = 48, int orientation = 0) {
        return WriteJpeg(scratch_.filePath(name), width, height, orientation);
    }

    // A window with a photo open and one HCleanup run, so the current image is not the one opened.
    void OpenAndRun(Vek& vek, const QString& photo) {
        vek.show();
        QVERIFY(OpenAndWait(vek, photo));
        QVERIFY(!vek.isModified());
        vek.action("HCleanup")->trigger();
        PressGo(vek);
        QVERIFY(vek.isModified());
        QVERIFY(vek.isWindowModified());
    }

private Q_SLOTS:
    void initTestCase() { qputenv("TMPDIR", QFile::encodeName(tmpdir_.path())); }

    void previewShowsTheMethodAndIsPutBack_data();
    void previewShowsTheMethodAndIsPutBack();
    void previewFollowsTheSliders();
    void previewFollowsUndo();
    void previewFaultLeavesTheWindowAndItsFiles_data();
    void previewFaultLeavesTheWindowAndItsFiles();
    void fitWindowShowsTheWholePhoto();
    void dragMovesBothBarsAndTheLockedView();
    void photoTurnedInEveryViewFilesStored_data();
    void photoTurnedInEveryViewFilesStored();
    void askedBeforeAResultIsLost_data();
    void askedBeforeAResultIsLost();
    void notAskedWithoutAResultOrOnASignal();
    void openRefusesWhatVekcliCannotTake_data();
    void openRefusesWhatVekcliCannotTake();
    void titleNamesThePhoto();
    void titleFollowsZoomAndRuns();
    void saveAsGuardsThePhoto_data();
    void saveAsGuardsThePhoto();
    void saveAsPngHoldsTheImageAndItsMetadata();
    void ctrlWheelKeepsThePointedPixel_data();
    void ctrlWheelKeepsThePointedPixel();
    void backslashHeldShowsThePictureBefore();
};

void TestEditorWindow::previewShowsTheMethodAndIsPutBack_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("end");  // how the preview ends
    QTest::newRow("HCleanup, Cancel") << "HCleanup"
                                      << "cancel";
    QTest::newRow("VCleanup, Preview off") << "VCleanup"
                                           << "untick";
    QTest::newRow("SmartBlur, dialog closed") << "SmartBlur"
                                              << "close";
    QTest::newRow("ResDouble, Go") << "ResDouble"
                                   << "go";
}

void TestEditorWindow::previewShowsTheMethodAndIsPutBack() {
    QFETCH(QString, word);
    QFETCH(QString, end);
    Vek vek;
    // After a run, so the previous image differs from the current one.
    OpenAndRun(vek, Photo("kite.jpg", 90, 70));
    QVERIFY(vek.previous() != vek.current());
    vek.action("MPrevious")->trigger();
    vek.action(word)->trigger();
    QVERIFY(vek.goProcess()->previewBox()->isChecked());
    QVERIFY(vek.isPreviewing());
    QVERIFY(WaitForPreview(vek));
    // ResDouble shows the doubled picture at the same zoom.
    QCOMPARE(vek.view()->PictureScale(), word == "ResDouble" ? 2 : 1);
    QCOMPARE(vek.view()->Overlay(), Expected(vek, word));
    QVERIFY(!vek.view()->OverlayWhere().isEmpty());
    // Meanwhile the previous-image window shows the current image as it is.
    QCOMPARE(vek.old()->view()->Picture(), vek.current());

    const QImage before = vek.current();
    const QByteArray file = Read(VekProbe::Files(vek).CurPath());
    if (end == "cancel") QTest::mouseClick(vek.goProcess()->findChild<QPushButton*>("Command2"), Qt::LeftButton);
    if (end == "untick") vek.goProcess()->previewBox()->setChecked(false);
    if (end == "close") vek.goProcess()->close();
    if (end == "go") PressGo(vek);
    QVERIFY(!vek.isPreviewing());
    QVERIFY(!vek.view()->HasOverlay());
    QCOMPARE(vek.view()->PictureScale(), 1);
    QCOMPARE(vek.old()->view()->Picture(), vek.previous());
    if (end == "go") {
        // vekcli's own result, as after any run.
        QCOMPARE(vek.current().size(), before.size() * 2);
        QVERIFY(Read(VekProbe::Files(vek).CurPath()) != file);
    } else {
        QCOMPARE(vek.current(), before);
        QCOMPARE(Read(VekProbe::Files(vek).CurPath()), file);
    }
    if (end == "untick") {
        // Ticked again, the preview comes back.
        vek.goProcess()->previewBox()->setChecked(true);
        QVERIFY(vek.isPreviewing());
        QVERIFY(WaitForPreview(vek));
    }
}

void TestEditorWindow::previewFollowsTheSliders() {
    Vek vek;
    vek.show();
    QVERIFY(OpenAndWait(vek, Photo("blur.jpg", 90, 70)));
    vek.action("SmartBlur")->trigger();
    QVERIFY(WaitForPreview(vek));
    const QImage first = vek.view()->Overlay();
    // Moves in a row: each cancels the one before; the last one's part is what shows.
    for (int v : {40, 80, 120}) Slider(vek, 1)->setValue(v);
    Slider(vek, 4)->setValue(8);
    QVERIFY(vek.previewRunner()->busy());
    QVERIFY(WaitForPreview(vek));
    QTest::qWait(30);
    QCOMPARE(vek.view()->Overlay(), Expected(vek, "SmartBlur"));
    QVERIFY(vek.view()->Overlay() != first);
    // Zoomed in, the part follows what the view shows.
    const QRect whole = vek.view()->OverlayWhere();
    VekProbe::SetZoom(vek, 20);
    vek.refresh();
    QTRY_VERIFY(vek.view()->OverlayWhere() != whole && !vek.previewRunner()->busy());
    QVERIFY(whole.contains(vek.view()->OverlayWhere()));
    QCOMPARE(vek.view()->Overlay(), Expected(vek, "SmartBlur"));
}

void TestEditorWindow::previewFollowsUndo() {
    Vek vek;
    OpenAndRun(vek, Photo("undo-preview.jpg", 90, 70));
    vek.action("SmartBlur")->trigger();
    QVERIFY(WaitForPreview(vek));
    const QImage ofResult = vek.view()->Overlay();
    // Undo with the dialog open: the preview is of the image now current.
    vek.action("MUndo")->trigger();
    QVERIFY(vek.isPreviewing());
    QVERIFY(WaitForPreview(vek));
    QCOMPARE(vek.view()->Overlay(), Expected(vek, "SmartBlur"));
    QVERIFY(vek.view()->Overlay() != ofResult);
}

void TestEditorWindow::previewFaultLeavesTheWindowAndItsFiles_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("says");
    QTest::newRow("no memory") << "bad_alloc"
                               << "the memory it needs could not be had";
    QTest::newRow("a failure value") << "nothing"
                                     << "the memory it needs could not be had";
    QTest::newRow("an exception") << "runtime_error"
                                  << "a kernel gave up";
    QTest::newRow("anything thrown") << "int"
                                     << "an unexpected error";
    // What Qt's pool rethrows of an exception on one of the bands.
    QTest::newRow("thrown on a band") << "band"
                                      << "the memory it needs could not be had";
}

// Whatever the preview's computation throws or fails with, the window lives on and says why in
// its status line, the working files stay as they were, and the next preview shows.
void TestEditorWindow::previewFaultLeavesTheWindowAndItsFiles() {
    QFETCH(QString, fault);
    QFETCH(QString, says);
    Vek vek;
    OpenAndRun(vek, Photo("fault.jpg", 90, 70));
    const WorkingFiles& files = VekProbe::Files(vek);
    const QByteArray current = Read(files.CurPath()), previous = Read(files.PrevPath());
    const QStringList folder = Entries(QFileInfo(files.CurPath()).path());
    vek.action("Deblock")->trigger();
    QVERIFY(WaitForPreview(vek));
    QVERIFY(vek.previewMessage().isEmpty());

    InjectPreviewFault([fault]() -> bool {
        if (fault == "bad_alloc") throw std::bad_alloc();
        if (fault == "runtime_error") throw std::runtime_error("a kernel gave up");
        if (fault == "int") throw 7;
        if (fault == "band") throw QUnhandledException(std::make_exception_ptr(std::bad_alloc()));
        return false;
    });
    const auto unhook = qScopeGuard([] { InjectPreviewFault(nullptr); });
    Slider(vek, 1)->setValue(Slider(vek, 1)->value() + 1);
    QTRY_VERIFY_WITH_TIMEOUT(!vek.previewMessage().isEmpty(), 20000);
    InjectPreviewFault(nullptr);
    QCOMPARE(vek.previewMessage(), "The preview could not be made: " + says + ".");
    QCOMPARE(vek.statusBar()->currentMessage(), vek.previewMessage());
    QVERIFY(!vek.previewRunner()->busy());
    // No part of other values stays over the picture, and no question waits on an answer.
    QVERIFY(!vek.view()->HasOverlay());
    QVERIFY(!vek.fileMessage() && !vek.runMessage());
    QVERIFY(vek.isVisible() && vek.isPreviewing());
    QCOMPARE(Read(files.CurPath()), current);
    QCOMPARE(Read(files.PrevPath()), previous);
    QCOMPARE(Entries(QFileInfo(files.CurPath()).path()), folder);

    // The next change asks again: the part shows and the message goes.
    Slider(vek, 1)->setValue(Slider(vek, 1)->value() - 1);
    QVERIFY(WaitForPreview(vek));
    QCOMPARE(vek.view()->Overlay(), Expected(vek, "Deblock"));
    QVERIFY(vek.previewMessage().isEmpty());
    QCOMPARE(vek.statusBar()->currentMessage(), QString());
    // Undo still works on the files the fault left alone.
    vek.action("MUndo")->trigger();
    QCOMPARE(Read(files.CurPath()), previous);
}

void TestEditorWindow::fitWindowShowsTheWholePhoto() {
    Vek vek;
    vek.show();
    QVERIFY(QTest::qWaitForWindowExposed(&vek));
    QVERIFY(OpenAndWait(vek, Photo("wide.jpg", 1600, 500)));
    vek.view()->HScroll()->setValue(9000);
    QCOMPARE(vek.action("MFit")->shortcuts(),
             (QList<QKeySequence>{QKeySequence(Qt::Key_F), QKeySequence(Qt::CTRL | Qt::Key_0)}));
    vek.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&vek));
    QTest::keyClick(&vek, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(vek.zoom(), vek.view()->FitZoom());
    QCOMPARE(vek.old()->zoom(), vek.zoom());
    QCOMPARE(vek.view()->HScroll()->value(), 0);
    QCOMPARE(vek.view()->VScroll()->value(), 0);
    // The whole photo lies in the view, filling its width.
    const QRectF placed = vek.view()->Placement();
    QVERIFY(vek.view()->Viewport().adjusted(-0.5, -0.5, 0.5, 0.5).contains(placed));
    QVERIFY(std::abs(placed.width() - vek.view()->Viewport().width()) < 1);
    // The zoom menu's factors stay; Ctrl with the wheel steps as the zoom keys do.
    vek.action("MOrigional")->trigger();
    QCOMPARE(vek.zoom(), 1.0);
    const QPoint at = vek.view()->rect().center();
    QWheelEvent up(at, vek.view()->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(vek.view(), &up);
    QCOMPARE(vek.zoom(), 1.2);
}

void TestEditorWindow::dragMovesBothBarsAndTheLockedView() {
    Vek vek;
    vek.show();
    QVERIFY(QTest::qWaitForWindowExposed(&vek));
    QVERIFY(OpenAndWait(vek, Photo("big.jpg", 2000, 1500)));
    vek.action("MPrevious")->trigger();
    vek.action("MLockedViews")->trigger();
    vek.view()->HScroll()->setValue(16000);
    vek.view()->VScroll()->setValue(16000);
    ImageView* view = vek.view();
    QCOMPARE(view->cursor().shape(), Qt::OpenHandCursor);
    const QPoint from = view->Viewport().center().toPoint();
    const double x0 = view->Placement().x();
    const double y0 = view->Placement().y();
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QCOMPARE(view->cursor().shape(), Qt::ClosedHandCursor);
    // The hand moves left and up: the picture follows it, both bars move on.
    QMouseEvent move(QEvent::MouseMove, QPointF(from - QPoint(120, 80)),
                     view->mapToGlobal(QPointF(from - QPoint(120, 80))), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, {}, from - QPoint(120, 80));
    QCOMPARE(view->cursor().shape(), Qt::OpenHandCursor);
    QVERIFY(view->HScroll()->value() > 16000);
    QVERIFY(view->VScroll()->value() > 16000);
    QVERIFY(std::abs(view->Placement().x() - x0 + 120) < 2);
    QVERIFY(std::abs(view->Placement().y() - y0 + 80) < 2);
    // The locked previous-image view with them.
    QCOMPARE(vek.old()->view()->HScroll()->value(), view->HScroll()->value());
    QCOMPARE(vek.old()->view()->VScroll()->value(), view->VScroll()->value());
}

void TestEditorWindow::photoTurnedInEveryViewFilesStored_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("6, a quarter turn") << 6 << QSize(48, 80);
    QTest::newRow("3, upside down") << 3 << QSize(80, 48);
}

void TestEditorWindow::photoTurnedInEveryViewFilesStored() {
    QFETCH(int, tag);
    QFETCH(QSize, shown);
    Vek vek;
    vek.show();
    const QString photo = Photo(QStringLiteral("turned%1.jpg").arg(tag), 80, 48, tag);
    QVERIFY(OpenAndWait(vek, photo));
    QImageReader stored(photo);
    stored.setAutoTransform(false);
    const QImage grid = stored.read();
    QCOMPARE(vek.current().size(), shown);
    QCOMPARE(vek.current().convertToFormat(QImage::Format_RGB32),
             Oriented(grid, FileOrientation(photo)).convertToFormat(QImage::Format_RGB32));
    // The previous-image window and the thumbnails draw the same turned pictures.
    QCOMPARE(vek.old()->view()->Picture(), vek.current());
    QCOMPARE(vek.previous(), vek.current());
    // The working files are the photo's bytes: the stored grid, the tag kept.
    QCOMPARE(Read(VekProbe::Files(vek).CurPath()), Read(photo));
    QCOMPARE(Read(VekProbe::Files(vek).PrevPath()), Read(photo));
    // The preview is turned the same way; vekcli's result comes back turned by the tag it keeps.
    vek.action("SmartBlur")->trigger();
    QVERIFY(WaitForPreview(vek));
    QCOMPARE(vek.view()->Overlay().size(), vek.view()->OverlayWhere().size());
    QCOMPARE(vek.view()->Overlay(), Expected(vek, "SmartBlur"));
    PressGo(vek);
    QCOMPARE(vek.current().size(), shown);
    QImageReader result(VekProbe::Files(vek).CurPath());
    result.setAutoTransform(false);
    QCOMPARE(result.size(), QSize(80, 48));
    QCOMPARE(FileOrientation(VekProbe::Files(vek).CurPath()), FileOrientation(photo));
}

void TestEditorWindow::askedBeforeAResultIsLost_data() {
    QTest::addColumn<QString>("action");  // MExit or MOpen
    QTest::addColumn<QString>("answer");  // Save, Discard, Cancel, or "failed save"
    for (const char* action : {"MExit", "MOpen"})
        for (const char* answer : {"Save", "Discard", "Cancel", "failed save", "cancelled save"})
            QTest::addRow("%s, %s", action, answer) << action << answer;
}

void TestEditorWindow::askedBeforeAResultIsLost() {
    QFETCH(QString, action);
    QFETCH(QString, answer);
    Vek vek;
    OpenAndRun(vek, Photo("lost.jpg"));
    const QByteArray result = Read(VekProbe::Files(vek).CurPath());
    const QString target = scratch_.filePath(QStringLiteral("kept-%1-%2").arg(action, answer).replace(' ', '-'));
    const QString saved = target + ".jpg";
    QFile::remove(saved);

    vek.action(action)->trigger();
    QMessageBox* box = vek.saveQuestion();
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QCOMPARE(box->text(), action == "MOpen" ? QString("Save the enhanced image before opening another photo?")
                                            : QString("Save the enhanced image before closing?"));
    QCOMPARE(box->standardButtons(), QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    // The window waits for the answer, as it was.
    QVERIFY(vek.isVisible());
    QVERIFY(!vek.fileDialog()->isVisible());

    QMessageBox::StandardButton button = QMessageBox::Cancel;
    if (answer == "Discard") button = QMessageBox::Discard;
    if (answer == "Save" || answer == "failed save" || answer == "cancelled save") button = QMessageBox::Save;
    std::shared_ptr<bool> answered;
    if (answer == "Save") answered = AnswerDialog(vek, target);
    if (answer == "failed save") answered = AnswerDialog(vek, scratch_.filePath("no/such/folder/x.jpg"));
    if (answer == "cancelled save") answered = AnswerDialog(vek, QString());
    // After a save, Open goes on to its own dialog: cancelled here.
    if (action == "MOpen" && answer == "Save") QTimer::singleShot(400, &vek, [&vek] { AnswerDialog(vek, QString()); });
    box->button(button)->click();
    QTRY_VERIFY(!vek.saveQuestion());
    // The Save As dialog comes up after the question has gone: wait for it to be answered.
    if (answered) QTRY_VERIFY_WITH_TIMEOUT(*answered, 20000);

    const bool closes = action == "MExit" && (answer == "Save" || answer == "Discard");
    const bool opens = action == "MOpen" && (answer == "Save" || answer == "Discard");
    // The file is written on a worker, the window painting meanwhile: its outcome comes after.
    if (answer == "Save") {
        QTRY_COMPARE_WITH_TIMEOUT(Read(saved), result, 20000);
        QTRY_VERIFY(!vek.isModified());
    } else {
        QVERIFY(!QFile::exists(saved));
    }
    if (answer == "failed save") {
        QTRY_VERIFY(vek.fileMessage());
        vek.fileMessage()->close();
    }
    if (opens) {
        QTRY_VERIFY_WITH_TIMEOUT(
            vek.fileDialog()->isVisible() || vek.fileDialog()->acceptMode() == QFileDialog::AcceptOpen, 5000);
        QCOMPARE(vek.fileDialog()->acceptMode(), QFileDialog::AcceptOpen);
        if (vek.fileDialog()->isVisible()) vek.fileDialog()->reject();
    }
    if (closes) {
        QTRY_VERIFY(!vek.isVisible());
        QVERIFY(!VekProbe::Files(vek).HasFolder());
    } else {
        // Everything as it was: open, the result current and its file in place.
        QVERIFY(vek.isVisible());
        QCOMPARE(Read(VekProbe::Files(vek).CurPath()), result);
        QCOMPARE(vek.isModified(), answer != "Save");
    }
}

void TestEditorWindow::notAskedWithoutAResultOrOnASignal() {
    {
        // Undo back to the photo as opened: nothing to lose.
        Vek vek;
        OpenAndRun(vek, Photo("undo.jpg"));
        vek.action("MUndo")->trigger();
        QVERIFY(!vek.isModified());
        QVERIFY(!vek.isWindowModified());
        vek.action("MExit")->trigger();
        QVERIFY(!vek.saveQuestion());
        QVERIFY(!vek.isVisible());
    }
    {
        // A signal ends vek with the clean-up, without asking.
        Vek vek;
        OpenAndRun(vek, Photo("signal.jpg"));
        bool ended = false;
        vek.endOnSignal([&ended] { ended = true; });
        QVERIFY(ended);
        QVERIFY(!vek.saveQuestion());
        QVERIFY(!vek.isVisible());
        QVERIFY(!VekProbe::Files(vek).HasFolder());
    }
}

void TestEditorWindow::openRefusesWhatVekcliCannotTake_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("PNG") << "png"
                         << "is a PNG picture, not a JPEG file.";
    QTest::newRow("greyscale") << "grey"
                               << "is a greyscale JPEG.";
    QTest::newRow("damaged, opens") << "cut"
                                    << "is damaged: Premature end of JPEG file.";
}

void TestEditorWindow::openRefusesWhatVekcliCannotTake() {
    QFETCH(QString, kind);
    QFETCH(QString, says);
    Vek vek;
    vek.show();
    const QString first = Photo("first.jpg");
    QVERIFY(OpenAndWait(vek, first));
    const QImage before = vek.current();
    QString path = scratch_.filePath("other." + kind);
    if (kind == "png") QImage(first).save(path, "PNG");
    if (kind == "grey") MakeJpeg(path, 40, 30, true);
    if (kind == "cut") Write(path, Read(Photo("whole.jpg", 120, 90)).left(900));
    QString why;
    const bool opened = OpenAndWait(vek, path, &why);
    QVERIFY(vek.fileMessage());
    QVERIFY2(vek.fileMessage()->text().contains(says), qPrintable(vek.fileMessage()->text()));
    if (kind == "cut") {
        QVERIFY(opened);
        QCOMPARE(Read(VekProbe::Files(vek).CurPath()), Read(path));
    } else {
        // Nothing changed: the photo open before, its files, its title.
        QVERIFY(!opened);
        QCOMPARE(why, vek.fileMessage()->text());
        QVERIFY(why.endsWith("vek works on colour JPEG photos."));
        QCOMPARE(vek.current(), before);
        QCOMPARE(Read(VekProbe::Files(vek).CurPath()), Read(first));
        QVERIFY(vek.windowTitle().startsWith("first.jpg"));
    }
}

void TestEditorWindow::titleNamesThePhoto() {
    Vek vek;
    vek.show();
    QCOMPARE(vek.windowTitle(), QString("V E K - JPEG Enhancement"));
    QVERIFY(OpenAndWait(vek, Photo("kite.jpg")));
    QCOMPARE(vek.windowTitle(),
             QString("kite.jpg[*] \u2014 64 \u00d7 48 \u2014 100 % \u2014 V E K - JPEG Enhancement"));
    QVERIFY(!vek.isWindowModified());
    vek.action("HCleanup")->trigger();
    PressGo(vek);
    QVERIFY(vek.isWindowModified());
    // Saved, the title names the saved file and the mark goes.
    AnswerDialog(vek, scratch_.filePath("kite-better"));
    vek.action("MSave")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!vek.fileDialog()->isVisible(), 20000);
    // The copy is made on a worker: the title follows once it is done.
    QTRY_COMPARE_WITH_TIMEOUT(
        vek.windowTitle(),
        QString("kite-better.jpg[*] \u2014 64 \u00d7 48 \u2014 100 % \u2014 V E K - JPEG Enhancement"), 20000);
    QVERIFY(!vek.isWindowModified());
    vek.endOnSignal({});
}

// The title carries the size of the picture shown and the zoom, after every zoom and every run.
void TestEditorWindow::titleFollowsZoomAndRuns() {
    Vek vek;
    vek.show();
    QVERIFY(OpenAndWait(vek, Photo("kite.jpg", 96, 60)));
    auto title = [](const char* size, const char* zoom) {
        return QStringLiteral("kite.jpg[*] \u2014 %1 \u2014 %2 \u2014 V E K - JPEG Enhancement")
            .arg(QString::fromUtf8(size), QString::fromUtf8(zoom));
    };
    QCOMPARE(vek.windowTitle(), title("96 \u00d7 60", "100 %"));
    vek.action("MDouble")->trigger();
    QCOMPARE(vek.windowTitle(), title("96 \u00d7 60", "200 %"));
    QTest::keyClick(&vek, '+');
    QCOMPARE(vek.windowTitle(), title("96 \u00d7 60", "240 %"));
    QTest::keyClick(&vek, '-');
    QTest::keyClick(&vek, '-');
    QTest::keyClick(&vek, '-');
    QCOMPARE(vek.windowTitle(), title("96 \u00d7 60", "139 %"));
    const QPoint at = vek.view()->rect().center();
    QWheelEvent up(at, vek.view()->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(vek.view(), &up);
    QCOMPARE(vek.windowTitle(), title("96 \u00d7 60", "167 %"));
    vek.action("MFit")->trigger();
    QCOMPARE(vek.windowTitle(),
             title("96 \u00d7 60", qPrintable(QString::number(std::lround(vek.zoom() * 100)) + " %")));
    vek.action("MOrigional")->trigger();
    // Enhance Resolution doubles the photo; Undo brings the size back.
    vek.action("ResDouble")->trigger();
    PressGo(vek);
    QCOMPARE(vek.windowTitle(), title("192 \u00d7 120", "100 %"));
    vek.action("MUndo")->trigger();
    QCOMPARE(vek.windowTitle(), title("96 \u00d7 60", "100 %"));
    vek.endOnSignal({});
}

void TestEditorWindow::saveAsGuardsThePhoto_data() {
    QTest::addColumn<QString>("name");     // the name typed, in the scratch folder
    QTest::addColumn<QString>("outcome");  // "asked, opened", "asked", "refused", "saved" or "saved as PNG"
    QTest::newRow("the photo opened") << "guarded.jpg"
                                      << "asked, opened";
    QTest::newRow("another photo") << "other.jpg"
                                   << "asked";
    QTest::newRow("PNG") << "guarded.png"
                         << "saved as PNG";
    QTest::newRow("TIFF in capitals") << "guarded.TIF"
                                      << "refused";
    QTest::newRow("WebP") << "guarded.webp"
                          << "refused";
    QTest::newRow("a new JPEG") << "new.jpeg"
                                << "saved";
}

// Save As over an existing file asks, with No as the default answer, and says so when the file
// is the photo that was opened; a name of another image format is refused with a message.
void TestEditorWindow::saveAsGuardsThePhoto() {
    QFETCH(QString, name);
    QFETCH(QString, outcome);
    Vek vek;
    const QString photo = Photo("guarded.jpg");
    const QByteArray original = Read(photo);
    Photo("other.jpg", 40, 40);
    const QString target = scratch_.filePath(name);
    QFile::remove(scratch_.filePath("new.jpeg"));
    const QByteArray before = Read(target);
    OpenAndRun(vek, photo);
    const QByteArray result = Read(VekProbe::Files(vek).CurPath());

    vek.action("MSave")->trigger();
    QVERIFY(vek.fileDialog()->isVisible());
    // Once the dialog has put the name offered (the photo's) into its field, and has done with
    // filling it in as it reads the folder.
    auto* field = vek.fileDialog()->findChild<QLineEdit*>("fileNameEdit");
    QTRY_VERIFY(field->text().contains("guarded.jpg"));
    QTest::qWait(100);
    field->setText(target);
    static_cast<QDialog*>(vek.fileDialog())->accept();
    QMessageBox* question = vek.replaceQuestion();
    QCOMPARE(bool(question), outcome.startsWith("asked"));
    if (question) {
        QVERIFY(question->isVisible());
        QCOMPARE(question->defaultButton(), question->button(QMessageBox::No));
        const QString sentence = "This is the photo you opened; replacing it loses the original.";
        QCOMPARE(question->text().contains(sentence), outcome == "asked, opened");
        QVERIFY(question->text().startsWith(name + " already exists."));
        // Enter takes the default: nothing is replaced.
        QTest::keyClick(question, Qt::Key_Return);
        QTRY_VERIFY(!vek.replaceQuestion());
        QCOMPARE(Read(target), before);
        QCOMPARE(Read(photo), original);
        QVERIFY(vek.isModified());
    }
    if (outcome == "refused") {
        QVERIFY(vek.fileMessage());
        QVERIFY2(vek.fileMessage()->text().startsWith("vek saves JPEG and PNG files"),
                 qPrintable(vek.fileMessage()->text()));
        QVERIFY(!QFile::exists(target));
        QVERIFY(vek.isModified());
        vek.fileMessage()->close();
    }
    if (outcome == "saved") {
        QTRY_COMPARE_WITH_TIMEOUT(Read(target), result, 20000);
        QTRY_VERIFY(!vek.isModified());
    }
    if (outcome == "saved as PNG") {
        QTRY_VERIFY_WITH_TIMEOUT(!vek.isModified(), 20000);
        QCOMPARE(Read(target).left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    }
    vek.endOnSignal({});
}

// Save As with the PNG filter writes the current image's stored grid as vekcli writes its PNG,
// the photo's ICC profile, EXIF (its orientation tag) and XMP in the PNG's chunks.
void TestEditorWindow::saveAsPngHoldsTheImageAndItsMetadata() {
    const CameraMetadata camera = TestCameraMetadata();
    const QString photo = scratch_.filePath("camera.jpg");
    {
        QFile file(photo);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            QByteArray::fromStdString(WithSegments(Read(Photo("camera-plain.jpg")).toStdString(), camera.segments)));
    }
    const QString target = scratch_.filePath("kept");
    QFile::remove(target + ".png");
    Vek vek;
    OpenAndRun(vek, photo);
    QCOMPARE(vek.current().size(), QSize(48, 64));  // turned by its EXIF tag as shown
    const QString cur = VekProbe::Files(vek).CurPath();

    vek.action("MSave")->trigger();
    QVERIFY(vek.fileDialog()->isVisible());
    auto* field = vek.fileDialog()->findChild<QLineEdit*>("fileNameEdit");
    QTRY_VERIFY(field->text().contains("camera.jpg"));
    QTest::qWait(100);
    // The PNG filter chosen as a user chooses it, and a name without an extension.
    auto* types = vek.fileDialog()->findChild<QComboBox*>("fileTypeCombo");
    QVERIFY(types);
    QCOMPARE(types->count(), 2);
    QTest::keyClick(types, Qt::Key_Down);
    QCOMPARE(vek.fileDialog()->selectedNameFilter(), QString("PNG files (*.png *.PNG)"));
    field->setText(target);
    static_cast<QDialog*>(vek.fileDialog())->accept();
    QTRY_VERIFY_WITH_TIMEOUT(!vek.isModified(), 20000);
    QVERIFY(vek.windowTitle().startsWith("kept.png"));

    // Every byte as vekcli writes the PNG of the current working file.
    QProcess vekcli;
    vekcli.start(VEKCLI_PATH, {cur, scratch_.filePath("reference.png"), "x"});
    QVERIFY(vekcli.waitForFinished(60000));
    QCOMPARE(vekcli.exitCode(), 0);
    QCOMPARE(Read(target + ".png"), Read(scratch_.filePath("reference.png")));
    // The current image's pixels in the stored grid, and the photo's metadata.
    const DecodedPng png = ReadPng(QFile::encodeName(target + ".png").toStdString());
    QVERIFY(png.read);
    QCOMPARE(QSize(png.width, png.height), QSize(64, 48));
    const Image current = LoadJpeg(QFile::encodeName(cur).constData());
    QVERIFY(png.rgb == std::vector<std::uint8_t>(current.pixels.get(), current.pixels.get() + current.Bytes()));
    QVERIFY(png.hasExif && png.exif == camera.exif);
    QVERIFY(png.hasIcc && png.icc == camera.icc);
    QVERIFY(png.hasXmp && png.xmp == camera.xmp);
    // Saved as PNG, Save As offers that name again.
    vek.action("MSave")->trigger();
    QTRY_VERIFY(field->text().contains("kept.png"));
    vek.fileDialog()->reject();
    vek.endOnSignal({});
}

void TestEditorWindow::ctrlWheelKeepsThePointedPixel_data() {
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("bar");      // both bars' value before the turn
    QTest::addColumn<QPoint>("at");    // the pointer, in view pixels
    QTest::addColumn<int>("notches");  // positive zooms in
    QTest::newRow("in, top-left quarter") << 1.0 << 0 << QPoint(100, 80) << 1;
    QTest::newRow("in, scrolled, three notches") << 1.0 << 14000 << QPoint(250, 200) << 3;
    QTest::newRow("out") << 2.0 << 20000 << QPoint(150, 120) << -1;
    QTest::newRow("in, near the bottom-right") << 0.5 << 30000 << QPoint(330, 260) << 2;
    QTest::newRow("in at 30x") << 30.0 << 12345 << QPoint(200, 150) << 1;
}

// Ctrl with the wheel zooms about the pointer: the photo pixel under it stays under it.
void TestEditorWindow::ctrlWheelKeepsThePointedPixel() {
    QFETCH(double, zoom);
    QFETCH(int, bar);
    QFETCH(QPoint, at);
    QFETCH(int, notches);
    Vek vek;
    VekProbe::SetPictures(vek, CodedPicture(1200, 900), CodedPicture(1200, 900));
    vek.show();
    QVERIFY(QTest::qWaitForWindowExposed(&vek));
    VekProbe::SetZoom(vek, zoom);
    vek.view()->HScroll()->setValue(bar);
    vek.view()->VScroll()->setValue(bar);
    vek.refresh();
    auto pointed = [&] {
        const QRectF placed = vek.view()->Placement();
        return QPointF((at.x() + 0.5 - placed.x()) / placed.width() * 1200,
                       (at.y() + 0.5 - placed.y()) / placed.height() * 900);
    };
    const QPointF before = pointed();
    QWheelEvent turn(at, vek.view()->mapToGlobal(at), {}, QPoint(0, 120 * notches), Qt::NoButton, Qt::ControlModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(vek.view(), &turn);
    QCOMPARE(vek.zoom(), zoom * std::pow(1.2, notches));
    const QPointF after = pointed();
    // Within a device pixel's share of the photo, and the painted pixel is the same photo pixel.
    const double tolerance = std::max(1.0, 1.0 / vek.zoom());
    QVERIFY2(std::abs(after.x() - before.x()) <= tolerance && std::abs(after.y() - before.y()) <= tolerance,
             qPrintable(
                 QStringLiteral("(%1, %2) -> (%3, %4)").arg(before.x()).arg(before.y()).arg(after.x()).arg(after.y())));
    if (vek.zoom() >= 2) QCOMPARE(Painted(vek.view()).At(at.x(), at.y()), QPoint(int(before.x()), int(before.y())));
}

// Holding backslash shows the picture before the last step in the main view, key repeats and
// all; released, the picture after it. While the preview shows, before is the photo without it.
void TestEditorWindow::backslashHeldShowsThePictureBefore() {
    Vek vek;
    OpenAndRun(vek, Photo("compare.jpg", 90, 70));
    QVERIFY(QTest::qWaitForWindowExposed(&vek));
    QVERIFY(vek.current() != vek.previous());
    auto shown = [&] { return vek.view()->grab().toImage().copy(0, 0, 90, 70); };
    const QImage after = shown();
    auto key = [&](QEvent::Type type, bool repeat) {
        QKeyEvent event(type, Qt::Key_Backslash, Qt::NoModifier, QStringLiteral("\\"), repeat);
        QApplication::sendEvent(vek.view()->HScroll(), &event);  // whichever control has the focus
    };
    key(QEvent::KeyPress, false);
    QVERIFY(vek.isComparing());
    QCOMPARE(vek.view()->Picture(), vek.previous());
    const QImage before = shown();
    QVERIFY(before != after);
    // Held down, the key repeats as presses and releases: the picture stays the one before.
    key(QEvent::KeyRelease, true);
    key(QEvent::KeyPress, true);
    QCOMPARE(shown(), before);
    QCOMPARE(vek.zoom(), 1.0);
    key(QEvent::KeyRelease, false);
    QVERIFY(!vek.isComparing());
    QCOMPARE(shown(), after);

    // With the preview on: before is the current picture without the preview's part.
    vek.action("SmartBlur")->trigger();
    QVERIFY(WaitForPreview(vek));
    const QImage previewed = shown();
    QVERIFY(previewed != after);
    key(QEvent::KeyPress, false);
    QCOMPARE(shown(), after);
    key(QEvent::KeyRelease, false);
    QCOMPARE(shown(), previewed);
    // The window losing the keyboard while the key is down lets go as well.
    key(QEvent::KeyPress, false);
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&vek, &deactivate);
    QVERIFY(!vek.isComparing());
    QCOMPARE(shown(), previewed);
    vek.endOnSignal({});
}

QTEST_MAIN(TestEditorWindow)
#include "test_editor_window.moc"
