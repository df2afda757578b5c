#pragma once
// The main window: holds the current and the previous picture, shows the current one with its own
// zoom and scroll position, and carries the menu bar that leads to everything else.
#include <QImage>
#include <QMainWindow>
#include <memory>

class ImageView;
class Old;
class Thumbs;
class QAction;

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

    // Erase and paint the client area at once, before returning.
    void Refresh();
    // Redraw both thumbnails from Current and Previous.
    void UpdateThumbs();

    // A menu item (or a menu's own action: File, MProcess, MZoom, MWindow) by its object name.
    QAction* action(const QString& name) const;

    // The menu items, named as their objects.
    QAction* MOpen = nullptr;
    QAction* MSave = nullptr;
    QAction* MExit = nullptr;
    QAction* MProcess = nullptr;
    QAction* HCleanup = nullptr;
    QAction* VCleanup = nullptr;
    QAction* SmartBlur = nullptr;
    QAction* ResDouble = nullptr;
    QAction* msep = nullptr;
    QAction* MUndo = nullptr;
    QAction* MZoom = nullptr;
    QAction* MHalf = nullptr;
    QAction* MOrigional = nullptr;
    QAction* MDouble = nullptr;
    QAction* MWindow = nullptr;
    QAction* MPreview = nullptr;
    QAction* MPrevious = nullptr;
    QAction* sep2 = nullptr;
    QAction* MLockedViews = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void on_HScroll_valueChanged(int value);
    void on_VScroll_valueChanged(int value);
    void on_MHalf_triggered();
    void on_MOrigional_triggered();
    void on_MDouble_triggered();
    void on_MPreview_triggered();
    void on_MPrevious_triggered();

private:
    void BuildMenus();
    void ZoomBoth(double factor);

    ImageView* view_;
    bool centred_ = false;
    // Declared last, so they go before the pictures the previous-image view reads.
    std::unique_ptr<Old> old_;
    std::unique_ptr<Thumbs> thumbs_;
};
