/*
 * Builds a fixed grid of picture buttons in a pop-up and reports the chosen one through a
 * callback. Each button carries its image index and its place in the grid as dynamic properties,
 * which the pictures, the hints and the click handler all read. ShowAt places the pop-up, stores
 * the callback and shows it. A choice hides the pop-up and then calls the callback; Escape, a
 * click on the bar beside the buttons or the loss of activation only hides it.
 */
#include "conversations/rich_edit/frm_emoticons.h"

#include "text/language_strings.h"
#include "ui/image_list.h"
#include "ui/qe_utils.h"

#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace rilo {

namespace {

constexpr char kImageIndexProperty[] = "imageIndex";
constexpr char kButtonIndexProperty[] = "buttonIndex";

} // namespace

TfrmEmoticons::TfrmEmoticons(const TImageList* images, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmEmoticons"));
    setWindowTitle(QStringLiteral("frmEmoticons"));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->addWidget(Panel1);

    ToolBar1 = new QWidget(Panel1);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->installEventFilter(this);
    auto* panel = new QVBoxLayout(Panel1);
    panel->setContentsMargins(1, 1, 1, 1);
    panel->addWidget(ToolBar1);

    auto* grid = new QGridLayout(ToolBar1);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    for (size_t i = 0; i < kButtonImages.size(); ++i) {
        // The image index is not the button's place: after place 47 the list skips some pictures,
        // so place 48 shows image 51. That is why both numbers are stored.
        const int imageIndex = kButtonImages[i];
        auto* button = new QToolButton(ToolBar1);
        button->setObjectName(QStringLiteral("ToolButton%1").arg(i + 1));
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(kButtonSize, kButtonSize);
        button->setProperty(kImageIndexProperty, imageIndex);
        button->setProperty(kButtonIndexProperty, static_cast<int>(i));
        connect(button, &QToolButton::clicked, this, [this, button] { ToolButton1Click(button); });
        grid->addWidget(button, static_cast<int>(i) / kButtonsPerRow, static_cast<int>(i) % kButtonsPerRow);
        Buttons.push_back(button);
    }
    // Every row of buttons shows: the last choice (62) must be reachable.
    const int rows = (static_cast<int>(kButtonImages.size()) + kButtonsPerRow - 1) / kButtonsPerRow;
    // 59 buttons in rows of 8 give (59 + 7) / 8 = 8 rows. The 4 extra pixels hold the panel's line
    // and margin, one pixel each on both sides.
    setFixedSize(kButtonsPerRow * kButtonSize + 4, rows * kButtonSize + 4);
    // Both calls go through Buttons, so they come after the loop that fills it.
    SetImages(images);
    FormCreate();
}

void TfrmEmoticons::SetImages(const TImageList* images)
{
    for (QToolButton* button : Buttons) {
        const int imageIndex = button->property(kImageIndexProperty).toInt();
        // An index past the end of the list clears the icon, so no picture of an earlier list
        // stays behind.
        if (images && imageIndex < images->Count()) {
            button->setIconSize(QSize(images->Width(), images->Height()));
            button->setIcon(QPixmap::fromImage(images->Image(imageIndex)));
        } else {
            button->setIcon(QIcon());
        }
    }
}

void TfrmEmoticons::FormCreate()
{
    OwnerCallback = nullptr;
    const QStringList hints = SplitByChar(LangStr("RiloMain", "EmoHints"), u'|');
    for (QToolButton* button : Buttons) {
        const int imageIndex = button->property(kImageIndexProperty).toInt();
        // Hints are found by image index, so the text must keep entries for the skipped pictures
        // too; a button beyond the last hint gets none.
        if (imageIndex >= 0 && imageIndex < hints.size())
            button->setToolTip(hints[imageIndex]);
    }
}

void TfrmEmoticons::ToolButton1Click(QObject* sender)
{
    auto* button = qobject_cast<QToolButton*>(sender);
    if (!button || !button->property(kImageIndexProperty).isValid()) {
        hide();
        return;
    }
    const int buttonIndex = button->property(kButtonIndexProperty).toInt();
    ChosenFirstSet = buttonIndex >= 0 && static_cast<size_t>(buttonIndex) < Buttons.size()
        && Buttons[static_cast<size_t>(buttonIndex)] == button;
    ChosenIndex = button->property(kImageIndexProperty).toInt();
    // The choice is stored and the picker hidden before the callback runs, so the owner finds both
    // settled.
    hide();
    if (OwnerCallback)
        OwnerCallback(ChosenFirstSet, ChosenIndex);
}

void TfrmEmoticons::FormDeactivate()
{
    // Hiding the picker can itself bring a deactivation, which then finds it hidden already.
    if (isVisible())
        hide();
}

void TfrmEmoticons::ToolBar1Click()
{
    hide();
}

void TfrmEmoticons::FormKeyDown(int key)
{
    if (key == Qt::Key_Escape)
        hide();
}

QPoint TfrmEmoticons::PickerPosition(QPoint anchor, QSize picker, int screenHeight, int buttonHeight)
{
    // With a picker 244 wide, an anchor at x = 300 gives 56, and one at x = 100 gives 0 instead of
    // -144.
    const int left = std::max(0, anchor.x() - picker.width());
    int top = anchor.y();
    // Counted up from the bottom of the screen: on a screen 768 high, with a button of 24 whose
    // lower edge is at 768, a picker of 244 starts at 500 and ends at 744, where the button
    // begins.
    if (top + picker.height() > screenHeight)
        top = screenHeight - picker.height() - buttonHeight;
    return { left, top };
}

void TfrmEmoticons::ShowAt(const QWidget& button, TOwnerCallback callback)
{
    const QPoint anchor = button.mapToGlobal(QPoint(button.width(), button.height()));
    const QScreen* screen = button.screen();
    // Without a screen this height equals the picker's lower edge, so PickerPosition leaves it
    // under the button.
    const int screenHeight = screen ? screen->geometry().height() : anchor.y() + height();
    move(PickerPosition(anchor, size(), screenHeight, button.height()));
    OwnerCallback = std::move(callback);
    show();
    activateWindow();
}

bool TfrmEmoticons::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ToolBar1 && event->type() == QEvent::MouseButtonRelease)
        ToolBar1Click();
    return QWidget::eventFilter(watched, event);
}

void TfrmEmoticons::keyPressEvent(QKeyEvent* event)
{
    FormKeyDown(event->key());
    QWidget::keyPressEvent(event);
}

void TfrmEmoticons::changeEvent(QEvent* event)
{
    // This event comes both when the window becomes active and when it stops being so; only the
    // second hides the picker.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        FormDeactivate();
    QWidget::changeEvent(event);
}

} // namespace rilo
