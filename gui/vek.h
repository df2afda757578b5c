#pragma once
// The main window: holds the current and the previous picture, shows the current one with its own
// zoom and scroll position, and carries the menu bar that leads to everything else: Open, Save As,
// Undo and the runs of vekcli over the working files, the zoom, and the companion windows.
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

class GoProcess;
class ImageView;
class Old;
class Thumbs;
class WorkingFiles;
class QAction;
class QFileDialog;
class QMessageBox;

class Vek : public QMainWindow {
    Q_OBJECT

public:
    explicit Vek(QWidget* parent = nullptr);
    ~Vek() override;

    QImage Current;   // the working image, shown here and in the left thumbnail
    QImage Previous;  // the image before the last step, shown by Old and in the right thumbnail
    double Zoom = 1;  // scale factor of this window's view

    ImageView* view() const { return view_; }
    // The previous-image and the thumbnail window, each created hidden on first use.
    Old* old();
    Thumbs* thumbs();
    // The processing dialog, created hidden on first use.
    GoProcess* goProcess();

    // The one file dialog, for Open and Save As alike, so the name chosen last is offered again.
    QFileDialog* Dialog = nullptr;
    // This instance's working files.
    WorkingFiles& Files();
    // The Open steps for a chosen file, without the dialog; false (nothing changed) when the file
    // does not decode or cannot be copied.
    bool OpenFile(const QString& chosen);

    // The program word of a run.
    QString Cli = QStringLiteral("vekcli");
    // The command line "Go" would run now, and the one the last run ran.
    QString RunCommandLine();
    QString LastCommandLine;
    // The message of the last failed run while it is on screen.
    QPointer<QMessageBox> RunMessage;
    // The message of the last failed Open or Undo while it is on screen.
    QPointer<QMessageBox> FileMessage;

    // A signal asked vek to end: a running vekcli is ended, then the same clean-up as Exit
    // runs and then is called.
    void EndOnSignal(std::function<void()> then);

    // Erase and paint the client area at once, before returning.
    void Refresh();
    // Redraw both thumbnails from Current and Previous.
    void UpdateThumbs();

    // A menu item (or a menu's own action: File, MProcess, MZoom, MWindow) by its object name.
    QAction* action(const QString& name) const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void on_HScroll_valueChanged(int value);
    void on_VScroll_valueChanged(int value);
    void on_MOpen_triggered();
    void on_MSave_triggered();
    void on_MExit_triggered();
    void on_MUndo_triggered();
    void on_MHalf_triggered();
    void on_MOrigional_triggered();
    void on_MDouble_triggered();
    void on_MPreview_triggered();
    void on_MPrevious_triggered();

private:
    enum class FileDialogMode { Open, Save };

    void BuildMenus();
    void SetupDialog();
    // Shows Dialog for Open or Save As; the chosen name, or empty when cancelled.
    QString ChooseFile(FileDialogMode mode);
    void ZoomBoth(double factor);
    // Redraw Vek, then Old: what follows every change of the pictures or of both zooms.
    void RedrawViews();
    // "Go" of the processing dialog: one run of vekcli on the working files.
    void Run(const QString& command, const QList<int>& values);
    void ReportRunFailure(const QString& reason, const QString& state, const QString& output);
    void ReportFileFailure(const QString& text);

    ImageView* view_;
    // The items whose state the handlers read or change.
    QAction* MSave = nullptr;
    QAction* MProcess = nullptr;
    QAction* MZoom = nullptr;
    QAction* MPreview = nullptr;
    QAction* MPrevious = nullptr;
    QAction* MLockedViews = nullptr;
    bool centred_ = false;
    // Declared last, so they go before the pictures the previous-image view reads.
    std::unique_ptr<Old> old_;
    std::unique_ptr<Thumbs> thumbs_;
    std::unique_ptr<GoProcess> go_;
    std::unique_ptr<WorkingFiles> files_;
    QString lastName_;
    bool running_ = false;
    std::function<void()> ending_;
};
