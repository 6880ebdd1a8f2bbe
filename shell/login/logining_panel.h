#pragma once

#include "ui/image_list.h"

#include <QImage>
#include <QWidget>

#include <functional>

class QLabel;
class QMovie;

namespace rilo {

class TImageButton;
class TMouseLabel;
class TPrefController;

// The logging-in panel: a banner, the "logging in" animation and the cancel button, shown
// while the connection and the authentication run.
class TfrmLogining : public QWidget {
public:
    // cancel runs when the cancel button is clicked.
    TfrmLogining(const TPrefController& prefs, std::function<void()> cancel, QWidget* parent = nullptr);
    ~TfrmLogining() override;

    void ImageButton1Click();

    QWidget* Panel1;
    QLabel* imgTop1;
    QWidget* Panel2;
    QLabel* gifAnimator;
    QWidget* Panel3;
    QLabel* Image3;
    TImageButton* ImageButton1;
    TMouseLabel* labCancel;
    QWidget* Panel4;
    QLabel* imgBottom;
    TImageList ilsButton{75, 28};
    QImage imgBack;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LoadSkin(const TPrefController& prefs);
    void StartBuiltInAnimation();

    std::function<void()> cancel_;
    QMovie* movie_ = nullptr;
    int frame_ = 0;
};

} // namespace rilo
