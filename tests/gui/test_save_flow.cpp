// Save As writes its file on a worker thread: the window thread goes on (it paints, its timers
// fire) until the file is done, the outcome comes back on the window thread, and what waits on
// the save (the window's close, Open, Save As again) comes only after it.
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <memory>

#include "gui/files/save_flow.h"

namespace {

// A window whose save is held on its worker until the test lets it go.
struct HeldWindow {
    QWidget widget;
    bool unsaved = true;
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> working = std::make_shared<std::atomic<bool>>(false);
    QString failure;  // what the held save gives
    std::shared_ptr<std::atomic<const void*>> workerThread = std::make_shared<std::atomic<const void*>>(nullptr);
    QStringList calls;  // "saved NAME", "saved thread: window", "open", "close", in order
    std::unique_ptr<SaveFlow> flow;

    HeldWindow() {
        SaveFlow::Window w;
        w.widget = &widget;
        w.unsaved = [this] { return unsaved; };
        w.save = [this](const QString&) -> std::function<QString()> {
            return [release = release, working = working, thread = workerThread, failure = failure] {
                *thread = QThread::currentThread();
                *working = true;
                while (!*release) QThread::msleep(5);
                return failure;
            };
        };
        w.saved = [this](const QString& target, const QString& why) {
            calls << "saved " + QFileInfo(target).fileName();
            if (QThread::currentThread() == widget.thread()) calls << "saved thread: window";
            if (!why.isEmpty()) return false;
            unsaved = false;
            return true;
        };
        w.open = [this](const QString&) { calls << "open"; };
        w.report = [this](const QString& text) { calls << "report " + text; };
        w.close = [this] { calls << "close"; };
        flow = std::make_unique<SaveFlow>(std::move(w));
    }

    // Chooses name in the Save As dialog on screen.
    void choose(const QString& name) {
        QTRY_VERIFY(flow->dialog()->isVisible());
        flow->dialog()->selectFile(name);
        static_cast<QDialog*>(flow->dialog())->accept();
    }
};

}  // namespace

class TestSaveFlow : public QObject {
    Q_OBJECT
    QTemporaryDir scratch_;

private Q_SLOTS:
    void theWindowGoesOnWhileTheFileIsWritten();
    void aSaveForExitClosesOnceWrittenAndNotOnAFailure_data();
    void aSaveForExitClosesOnceWrittenAndNotOnAFailure();
};

void TestSaveFlow::theWindowGoesOnWhileTheFileIsWritten() {
    HeldWindow window;
    window.widget.show();
    window.flow->saveAs();
    window.choose(scratch_.filePath("held.jpg"));
    QTRY_VERIFY(*window.working);
    QVERIFY(window.flow->saving());
    QVERIFY(*window.workerThread != window.widget.thread());
    // The window thread's events go on: a timer fires while the file is still being written.
    bool fired = false;
    QTimer::singleShot(20, &window.widget, [&fired] { fired = true; });
    QTRY_VERIFY(fired);
    QVERIFY(window.calls.isEmpty());
    // What is asked for meanwhile waits for the file: the close, then Open.
    QVERIFY(!window.flow->mayClose());
    QVERIFY(window.widget.isVisible());
    window.flow->open();
    QVERIFY(!window.flow->dialog()->isVisible());
    *window.release = true;
    QTRY_VERIFY(!window.flow->saving());
    QCOMPARE(window.calls, (QStringList{"saved held.jpg", "saved thread: window"}));
    // Open was asked last: its dialog comes, nothing being lost now.
    QTRY_VERIFY(window.flow->dialog()->isVisible());
    QCOMPARE(window.flow->dialog()->acceptMode(), QFileDialog::AcceptOpen);
    window.flow->dialog()->reject();
}

void TestSaveFlow::aSaveForExitClosesOnceWrittenAndNotOnAFailure_data() {
    QTest::addColumn<QString>("failure");
    QTest::newRow("written") << QString();
    QTest::newRow("failed") << QString("No space left on device");
}

void TestSaveFlow::aSaveForExitClosesOnceWrittenAndNotOnAFailure() {
    QFETCH(QString, failure);
    HeldWindow window;
    window.failure = failure;
    window.widget.show();
    QVERIFY(!window.flow->mayClose());
    QMessageBox* question = window.flow->saveQuestion();
    QVERIFY(question);
    question->button(QMessageBox::Save)->click();
    window.choose(scratch_.filePath("exit.jpg"));
    QTRY_VERIFY(*window.working);
    QTest::qWait(50);
    QVERIFY(!window.calls.contains("close"));
    *window.release = true;
    QTRY_VERIFY(!window.flow->saving());
    if (failure.isEmpty()) {
        QTRY_COMPARE(window.calls, (QStringList{"saved exit.jpg", "saved thread: window", "close"}));
    } else {
        QTest::qWait(50);
        QCOMPARE(window.calls, (QStringList{"saved exit.jpg", "saved thread: window"}));
    }
}

QTEST_MAIN(TestSaveFlow)
#include "test_save_flow.moc"
