#pragma once

#include "ui/image_list.h"
#include "ui/riser_window_mgr.h"

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <memory>

namespace rilo {

class TImageButton;
class TTimer;

// Fixed keys: kind 1 the chat windows' incoming-message toast, kind 2 the new-voice-mail toast;
// every other toast without a key of its own shares the default key.
inline constexpr char16_t kRiserMessageKey[] = u"{B4695B5D-3889-42D5-8F3F-F867EFCF293A}";
inline constexpr char16_t kRiserVoiceMailKey[] = u"{F9FFC53C-FC46-4946-8AC9-9CA4450FEF60}";
inline constexpr char16_t kRiserDefaultKey[] = u"{F98BB1C2-FE53-40A2-857B-2C2736CC3E56}";

// The toast: a borderless 195 x 125 tool window that slides in beside the desktop panel, stays
// a while and slides out.
class TRiserForm : public QWidget {
public:
    static constexpr int kWidth = 195;
    static constexpr int kHeight = 125;
    static constexpr int kStepMs = 30;
    static constexpr int kStep = 15;
    static constexpr int kShowMs = 10000;
    static constexpr int kAfterLeaveMs = 2000;
    // The link line ends at this x when it fits in kLinkWidth pixels.
    static constexpr int kLinkRight = 185;
    static constexpr int kLinkWidth = 175;

    // Placed by its slot, height 0; a negative image index means 22.
    TRiserForm(TRiserWindowMgr& manager, int imageIndex, const QString& key, int slot);
    ~TRiserForm() override;

    const QString& Key() const { return key_; }
    int Slot() const { return slot_; }
    int BaseLine() const { return baseLine_; }
    bool Rising() const { return rising_; }
    bool Clicked() const { return clicked_; }
    int ImageIndex() const { return imageIndex_; }
    // The form's top and height as the slide sets them (the window is at least 1 pixel high).
    int FormTop() const { return top_; }
    int FormHeight() const { return height_; }
    bool Sliding() const;

    QWidget* OwnerWindow() const { return ownerWindow_; }
    void SetOwnerWindow(QWidget* owner) { ownerWindow_ = owner; }
    const QVariant& Data() const { return data_; }
    const QString& ActionName() const { return actionName_; }
    bool HasClickHandler() const { return bool(clickHandler_); }
    bool HasLinkHandler() const { return bool(linkHandler_); }

    void SetContent(const QString& text);
    // An empty text hides the link line and forgets its handler.
    void SetLink(const QString& text, TRiserHandler handler);
    void SetAction(const QVariant& data, const QString& actionName, TRiserHandler clickHandler);

    // Shows the window without activating it.
    void ShowNoActivate();
    // in: from height 0 up; out: down, then the toast closes.
    void StartSlide(bool in);
    // Unregisters the key and frees the form (later, outside its own handlers).
    void CloseToast();

    // The body and the link line, as clicks on them run.
    void BodyClick();
    void LinkClick();

    QLabel* imgBack;
    QLabel* imgTopCenter;
    QLabel* labTitle;
    TImageButton* Image1;
    TImageButton* btnClose;
    QLabel* labShowContent;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* labLinkContent;
    QLabel* imgLeftTopCorner;
    QLabel* imgRightTopCorner;
    QLabel* imgRightBottomCorner;
    QLabel* imgLeftBottomCorner;
    QLabel* imgLeftBottomCorner2;
    QLabel* imgBottomCenter;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildControls();
    void AnimateStep();
    void DisplayTimeOver();
    void MouseEntered(QObject* control);
    void MouseLeft();
    void SetFormGeometry(int top, int height);
    void TakeDraggedPlace();
    void ApplyCornerRegion();
    void BringOwnerToTop();
    // Runs a copy of the handler; false when it threw (and was logged).
    static bool RunGuarded(TRiserHandler handler);

    TRiserWindowMgr& manager_;
    int baseLine_ = 0;
    int left_ = 0;
    bool rising_ = false;
    int imageIndex_ = 22;
    TRiserHandler clickHandler_;
    bool clicked_ = false;
    int slot_ = 0;
    QString key_;
    QPointer<QWidget> ownerWindow_;
    QVariant data_;
    QString actionName_;
    TRiserHandler linkHandler_;
    int top_ = 0;
    int height_ = 0;
    // The user dragged the window by its title since the slide last placed it.
    bool dragged_ = false;
    bool closing_ = false;
    TImageList ilsButtons_ { 17, 15 };
    std::unique_ptr<TTimer> AnimateFormTimer;
    std::unique_ptr<TTimer> Timer1;
    std::unique_ptr<TTimer> Timer2;
};

// ---- the entry routines, through the live manager (nothing without one) ----

// The general toast. owner: the window a click brings forward; imageIndex is accepted and not
// used (every toast shows picture 22); kind 1 and 2 take their fixed keys, an empty key the
// default key; reshow slides a toast already on screen in again; soundKind -1 none; an empty
// link text shows no link line. Texts are shown as plain text.
void ShowRiser(QWidget* owner, const QString& text, int imageIndex = 22, int kind = 0,
    const QString& key = {}, bool reshow = false, int soundKind = -1, const QString& linkText = {},
    TRiserHandler linkHandler = {});
// The same without a link line.
void ShowRiserPlain(QWidget* owner, const QString& text, int imageIndex = 22, int kind = 0,
    const QString& key = {}, bool reshow = false, int soundKind = -1);
// A toast whose body click runs the handler (when the owner window was visible); the data and
// the action name ("RosterAdd", "AudioInfo") travel with it.
void ShowRiserAction(QWidget* owner, const QString& text, const QVariant& data, TRiserHandler clickHandler,
    const QString& actionName, int kind = 0, const QString& key = {}, bool reshow = false,
    int soundKind = -1);
// 0 message, 1 system, 2 called, 3 hang-up.
void PlayNotifySound(int kind);

// The key a toast of the kind uses.
QString RiserKey(int kind, const QString& key);

} // namespace rilo
