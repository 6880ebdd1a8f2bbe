#pragma once

#include "core/timer.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace rilo {

class TImageList;
class TPrefController;
class TRiserForm;
class TShellWindowServices;
class TWavePlayer;

// What the toasts need of the program.
struct TRiserEnvironment {
    // The slides' and display times' timers; empty: Qt timers.
    TTimerSource Timers;
    // The screen's full and available rectangles; empty: the primary screen's.
    std::function<std::pair<QRect, QRect>()> Screen;
    // The preferences (sounds, transparency); empty or nullptr: none, so silent and opaque.
    std::function<const TPrefController*()> Prefs;
    // Where "Rilo/Wave/" holds the built-in sounds.
    QString ProgramFolder;
    // nullptr: silent.
    TWavePlayer* Player = nullptr;
    // The main window (the account an add-contact toast presets); nullptr: none.
    TShellWindowServices* Windows = nullptr;
};

// A toast's click or link handler; it may throw, after which it is forgotten.
using TRiserHandler = std::function<void()>;

// Where a toast of a slot stands: its left edge and the screen line its bottom edge starts from.
struct TRiserPlace {
    int Left = 0;
    int BaseLine = 0;
};

// The process-wide manager of the toasts on screen: keys to toast windows, kept in the order of
// their slots. The program makes one; while it lives, the entry routines (riser_window.h) show
// their toasts through it. GUI thread only.
class TRiserWindowMgr {
public:
    explicit TRiserWindowMgr(TRiserEnvironment environment);
    ~TRiserWindowMgr();
    TRiserWindowMgr(const TRiserWindowMgr&) = delete;
    TRiserWindowMgr& operator=(const TRiserWindowMgr&) = delete;

    // The live manager; nullptr when there is none.
    static TRiserWindowMgr* Instance();

    // Keys compared without regard to case.
    TRiserForm* FindToast(const QString& key) const;
    int FirstFreeSlot() const;
    void Register(TRiserForm* form);
    void Unregister(const QString& key);
    // Every toast window tells the manager when it is made and freed, so that none outlives it.
    void Attach(TRiserForm* form) { forms_.push_back(form); }
    void Detach(TRiserForm* form);
    // The toasts in slot order.
    std::vector<TRiserForm*> Toasts() const;

    // The bodies of ShowRiser/ShowRiserPlain and of ShowRiserAction.
    void ShowToast(const QString& text, QWidget* owner, const QString& linkText, TRiserHandler linkHandler,
        int soundKind, bool reshow, const QString& key);
    void ShowActionToast(const QString& text, const QVariant& data, int soundKind, bool reshow,
        const QString& key, QWidget* owner, const QString& actionName, TRiserHandler clickHandler);
    // The event sound of the kind (0 message, 1 system, 2 called, 3 hang-up).
    void PlayNotifySound(int kind);
    // Plays a WAV file through the program's player (nothing without one).
    void PlayWaveFile(const QString& file, bool onlyWhenQuiet);

    // The place of a slot on the screen, by the panel's edge.
    TRiserPlace PlaceOfSlot(int slot) const;
    // The window opacity the preferences ask for.
    double ToastOpacity() const;
    std::unique_ptr<TTimer> MakeTimer() const;
    TShellWindowServices* Windows() const { return environment_.Windows; }
    // The main window's 24-pixel images (the kind picture of the toasts).
    const TImageList& KindImages() const;

private:
    // Finds the toast of the key, or makes one in the first free slot (new = true).
    TRiserForm* Take(const QString& key, QWidget* owner, bool& isNew);
    void Present(TRiserForm& form, bool isNew, bool reshow, int soundKind);
    const TPrefController* Prefs() const;

    TRiserEnvironment environment_;
    std::vector<std::pair<QString, QPointer<TRiserForm>>> list_;
    std::vector<TRiserForm*> forms_;
    mutable std::unique_ptr<TImageList> kindImages_;
};

// The file PlayNotifySound plays for the kind: the preference's file when it exists, else the
// built-in file of the program folder when that exists; empty: silence (also while the
// preference "notify_sounds" is off or there are no preferences).
QString NotifySoundFile(const TPrefController* prefs, const QString& programFolder, int kind);

} // namespace rilo
