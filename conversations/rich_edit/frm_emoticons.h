#pragma once

#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QFrame;
class QToolButton;

namespace rilo {

class TImageList;

// The emoticon picker: a borderless pop-up of the first emoticon list's pictures. The owner
// sets its callback, places it under its button and shows it; a choice calls the callback
// and hides the picker.
class TfrmEmoticons : public QWidget {
public:
    // (first set, image index) of the choice.
    using TOwnerCallback = std::function<void(bool, int)>;

    // The pictures the buttons show, in button order.
    static constexpr std::array<int, 59> kButtonImages { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
        16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
        41, 42, 43, 44, 45, 46, 47, 51, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62 };
    static constexpr int kButtonsPerRow = 8;
    static constexpr int kButtonSize = 30;

    // images: the first emoticon list (none: buttons without pictures).
    explicit TfrmEmoticons(const TImageList* images, QWidget* parent = nullptr);

    // The buttons show the pictures of the list (none: no pictures).
    void SetImages(const TImageList* images);

    // Where the picker goes under a button whose bottom-right corner is at the anchor (screen
    // coordinates): its right edge at the anchor, not left of the screen, and above the
    // button when it would pass the bottom of the screen.
    static QPoint PickerPosition(QPoint anchor, QSize picker, int screenHeight, int buttonHeight);
    // What every owner does: set its callback, place the picker under the button and show it.
    void ShowAt(const QWidget& button, TOwnerCallback callback);

    TOwnerCallback OwnerCallback;
    bool ChosenFirstSet = false;
    int ChosenIndex = -1;

    QFrame* Panel1 = nullptr;
    QWidget* ToolBar1 = nullptr;
    std::vector<QToolButton*> Buttons;

    void FormCreate();
    void ToolButton1Click(QObject* sender);
    void FormDeactivate();
    void ToolBar1Click();
    void FormKeyDown(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
};

} // namespace rilo
