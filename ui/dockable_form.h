#pragma once

#include "core/pref_controller.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

namespace rilo {

class TPrefController;
class TShellWindowServices;
class TTimer;
struct TSessionContext;

// The base form of the tool windows (chat, service browser, XML console, ...): a top-level
// window of its own (its own taskbar entry) whose position the preferences keep by class
// name, that can show without taking the focus, dock into a page of the main window and
// float out again to the rectangle it had.
//
// A derived form overrides ClassName with its own class name; forms are made with
// CreateDockable, which runs FormCreate once the derived constructor has run.
class TfrmDockable : public QWidget, public TPrefForm {
public:
    using TDockNotify = std::function<void()>;

    // A move or resize is stored this long after its last step.
    static constexpr int kPlaceSaveDelayMs = 500;

    TfrmDockable(TSessionContext& context, TShellWindowServices* windows);
    ~TfrmDockable() override;

    // Centres the form on the main window, restores its position (chat windows restore
    // theirs by caption elsewhere) and takes its bounds as FloatRect.
    void FormCreate();

    // Called before the window is shown on its own.
    virtual void PrepareUndockedShow() { }
    // Floats the window out to FloatRect, widened to 150 pixels where it is 100 or less.
    virtual void FloatToSavedRect();
    // Docks the window into a widget of the main window (filling it).
    void ManualDock(QWidget* host);
    // Docks the window into the main window's page of that name; false when there is none.
    bool DockIntoPage(const QString& pageName);

    // Chat windows keep their position by caption.
    virtual bool IsChatWindow() const { return false; }

    // TPrefForm: outer bounds of the window.
    QString ClassName() const override { return QStringLiteral("TfrmDockable"); }
    bool HasDialogBorder() const override { return false; }
    QRect Bounds() const override;
    int ClientWidth() const override { return width(); }
    int ClientHeight() const override { return height(); }
    void SetBounds(int left, int top, int width, int height) override;
    void SetClientWidth(int width) override { resize(width, height()); }
    void SetClientHeight(int height) override { resize(width(), height); }

    bool Docked = false;
    // Outer bounds the window floats out to.
    QRect FloatRect;
    QPointer<QWidget> DockHost;
    TDockNotify OnDockStartChange;
    TDockNotify OnDockEndChange;

    TShellWindowServices* Windows() const { return windows_; }
    // The services' window goes first: the window works on without them.
    void ForgetWindows() { windows_ = nullptr; }
    // The preferences of the running session; nullptr without one.
    TPrefController* SessionPrefs() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

    void FormCloseQuery();
    void FormResize();
    void FormActivate();

private:
    void SavePlace();

    TSessionContext& context_;
    TShellWindowServices* windows_;
    // Runs once a move or resize has come to rest.
    std::unique_ptr<TTimer> placeTimer_;
    Qt::WindowFlags floatingFlags_;
    bool created_ = false;
    // Set while the window raises itself on activation.
    bool reapplying_ = false;
};

// Runs a write of the preferences from a window's handler: a file that cannot be written
// (a read-only or full data folder) is logged and told the user once, and the window goes on.
// False when it failed.
bool SavePrefsOrReport(QWidget* owner, const std::function<void()>& save);
// What the user is told when the preferences cannot be written.
QString PrefsNotSavedText();

// Makes a tool window and runs its FormCreate.
template <class TForm, class... TArgs> TForm* CreateDockable(TArgs&&... args)
{
    auto* form = new TForm(std::forward<TArgs>(args)...);
    form->FormCreate();
    return form;
}

// Shows a tool window: with the preference "expanded" normally and in front; otherwise
// without taking the focus, and minimised while the main window is minimised or in the tray.
void ShowDockable(TfrmDockable& form);

} // namespace rilo
