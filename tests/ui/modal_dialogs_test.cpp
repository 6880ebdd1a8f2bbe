// The modal-window registry, the confirmation box, the password prompt and the button strip.

#include "text/language_strings.h"
#include "ui/frame_buttons.h"
#include "ui/input_pass.h"
#include "ui/message_box_dlg.h"
#include "ui/modal_form_manager.h"

#include "support/gui_application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// A dialog that writes into a shared log how it was ended or raised.
class RecordingDialog : public QDialog {
public:
    // The log is held by reference, so it must outlive the dialog. The fixture below meets this
    // through the order of its members.
    RecordingDialog(QString name, QStringList& log)
        : name_(std::move(name))
        , log_(log)
    {
    }

    void reject() override
    {
        // Noted before the base call, which hides the dialog, so the log shows when the cancel
        // began. QDialog's own close handling also comes through here when the dialog is visible.
        log_.append(u"cancel "_s + name_);
        QDialog::reject();
    }

    // Hook run inside the close event, after the event is logged and before QDialog handles it. At
    // that moment the dialog has not yet been hidden by this close, and the hook may change the
    // registry. An empty function is skipped.
    std::function<void()> OnClose;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        log_.append(u"close "_s + name_);
        if (OnClose)
            OnClose();
        // QDialog calls reject() from here only while the dialog is visible. A shown dialog
        // therefore logs "close" then "cancel", and one that was never shown logs "close" alone.
        QDialog::closeEvent(event);
    }
    bool event(QEvent* event) override
    {
        // QWidget::raise() sends this event to the widget itself, which makes raising observable
        // without asking a window system for the real stacking order.
        if (event->type() == QEvent::ZOrderChange)
            log_.append(u"raise "_s + name_);
        return QDialog::event(event);
    }

private:
    QString name_;
    QStringList& log_;
};

class ModalFormManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Runs once before the suite's first test. The application object must exist before any
        // widget is built, and the language strings are loaded before any dialog is made.
        test::EnsureGuiApplication();
        LoadLanguageStrings(QString(), 936);
    }

    RecordingDialog& Make(const QString& name)
    {
        // The vector holds pointers, so the references handed out stay valid when a later call
        // makes the vector grow.
        dialogs.push_back(std::make_unique<RecordingDialog>(name, log));
        return *dialogs.back();
    }

    // Members are destroyed in reverse order: the dialogs go first, while the log they refer to
    // and the manager still exist.
    TModalFormManager manager;
    QStringList log;
    std::vector<std::unique_ptr<RecordingDialog>> dialogs;
};

TEST_F(ModalFormManagerTest, CloseAllClosesCancelsOrLeavesEachByModeFromLastToFirst)
{
    struct Case {
        const char* name;
        // How CloseAll ends the window: with 0 it gets a close event, with 1 it is rejected
        // directly, and with 5 it stays open.
        std::uint8_t mode;
    };
    const Case cases[] = { { "first", 0 }, { "second", 1 }, { "third", 5 } };
    for (const Case& c : cases) {
        RecordingDialog& dialog = Make(QString::fromLatin1(c.name));
        dialog.show();
        manager.RegisterForm(&dialog, c.mode);
    }
    // Drops whatever showing the dialogs logged, so that only the effect of CloseAll is compared.
    log.clear();

    manager.CloseAll();

    // Sent, not posted: all done before CloseAll returns, the last entry first. A cancelled
    // dialog gets no close event; a closed one rejects itself as every dialog does.
    EXPECT_EQ(log, (QStringList { u"cancel second"_s, u"close first"_s, u"cancel first"_s }));
    // The entry with mode 5 leaves the registry too, although its window is still visible below.
    EXPECT_EQ(manager.Count(), 0);
    EXPECT_FALSE(dialogs[0]->isVisible());
    EXPECT_FALSE(dialogs[1]->isVisible());
    EXPECT_EQ(dialogs[1]->result(), QDialog::Rejected);
    EXPECT_TRUE(dialogs[2]->isVisible());
}

TEST_F(ModalFormManagerTest, EachWindowHasClosedBeforeTheNextIsHandled)
{
    RecordingDialog& first = Make(u"first"_s);
    RecordingDialog& second = Make(u"second"_s);
    first.show();
    second.show();
    manager.RegisterForm(&first, 0);
    manager.RegisterForm(&second, 0);
    bool secondHiddenWhenFirstClosed = false;
    // The second window is registered last and so handled first. Its hiding must be complete when
    // the first window's close event arrives, which a posted close would not guarantee.
    first.OnClose = [&] { secondHiddenWhenFirstClosed = !second.isVisible(); };

    manager.CloseAll();

    EXPECT_TRUE(secondHiddenWhenFirstClosed);
}

TEST_F(ModalFormManagerTest, WindowsThatUnregisterOrRegisterWhileClosingAreHandledOnce)
{
    RecordingDialog& first = Make(u"first"_s);
    RecordingDialog& second = Make(u"second"_s);
    RecordingDialog& late = Make(u"late"_s);
    manager.RegisterForm(&first, 0);
    manager.RegisterForm(&second, 0);
    // While the second window closes, it removes both entries and adds a new one, so the registry
    // changes in the middle of CloseAll.
    second.OnClose = [&] {
        manager.UnregisterForm(&second);
        manager.UnregisterForm(&first);
        manager.RegisterForm(&late, 0);
    };

    manager.CloseAll();

    // The first window is still closed although it was unregistered meanwhile, and the late one is
    // not closed but stays registered: the windows present at the start are the ones handled. No
    // "cancel" appears because none of these dialogs was shown.
    EXPECT_EQ(log, (QStringList { u"close second"_s, u"close first"_s }));
    EXPECT_EQ(manager.Count(), 1);
    EXPECT_TRUE(manager.IsRegistered(&late));
}

TEST_F(ModalFormManagerTest, RegisteringTwiceKeepsTheFirstEntryAndUnknownWindowsAreIgnored)
{
    RecordingDialog& dialog = Make(u"box"_s);
    RecordingDialog& other = Make(u"other"_s);
    dialog.show();
    manager.RegisterForm(&dialog, 1);
    // The repeated registration must change neither the count nor the mode. With mode 5 in force
    // the dialog would stay open and the log below would be empty; mode 1 gives the single cancel.
    manager.RegisterForm(&dialog, 5);
    manager.RegisterForm(nullptr, 0);
    manager.UnregisterForm(&other);
    manager.UnregisterForm(nullptr);
    EXPECT_EQ(manager.Count(), 1);
    log.clear();

    manager.CloseAll();

    EXPECT_EQ(log, QStringList { u"cancel box"_s });
}

TEST_F(ModalFormManagerTest, UnregisteredAndFreedWindowsAreForgotten)
{
    RecordingDialog& kept = Make(u"kept"_s);
    RecordingDialog& gone = Make(u"gone"_s);
    manager.RegisterForm(&kept, 0);
    manager.RegisterForm(&gone, 0);
    manager.UnregisterForm(&kept);
    // Destroys the second dialog while it is still registered, so its entry has to vanish without
    // a call to UnregisterForm. The reference to it must not be used from here on.
    dialogs.back().reset();

    EXPECT_EQ(manager.Count(), 0);
    manager.CloseAll();
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(ModalFormManagerTest, BringAllToTopRaisesInRegistrationOrder)
{
    for (const QString& name : { u"a"_s, u"b"_s, u"c"_s }) {
        RecordingDialog& dialog = Make(name);
        dialog.show();
    }
    // Registered as b, c, a while created and shown as a, b, c, so the expected log can come only
    // from the registration order. Mode 5, which CloseAll passes over, does not exempt a window
    // from being raised.
    manager.RegisterForm(dialogs[1].get(), 0);
    manager.RegisterForm(dialogs[2].get(), 0);
    manager.RegisterForm(dialogs[0].get(), 5);
    log.clear();

    manager.BringAllToTop();

    EXPECT_EQ(log, (QStringList { u"raise b"_s, u"raise c"_s, u"raise a"_s }));
    EXPECT_EQ(manager.Count(), 3);
}

// ---- the confirmation box ----

TEST_F(ModalFormManagerTest, MessageBoxIsRegisteredWhileItLivesAndTakesItsTextsFromTheTable)
{
    QWidget owner;
    // The QPointer turns null when the box is destroyed, which is how the test notices that the
    // box frees itself.
    QPointer<TfrmMessageBoxDlg> box = new TfrmMessageBoxDlg(&owner, &manager);

    EXPECT_TRUE(manager.IsRegistered(box));
    EXPECT_EQ(box->Owner(), &owner);
    EXPECT_EQ(box->windowTitle(), u"删除历史记录"_s);
    EXPECT_EQ(box->btnOk->text(), u"确定"_s);
    EXPECT_EQ(box->btnCancel->text(), u"取消"_s);
    EXPECT_EQ(box->size(), QSize(321, 135));
    EXPECT_TRUE(box->labMessage->wordWrap());

    box->show();
    manager.CloseAll();
    // Closing frees it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The deletion is deferred and no event loop runs here, so the posted event had to be
    // delivered by hand before this check.
    EXPECT_TRUE(box.isNull());
    EXPECT_EQ(manager.Count(), 0);
}

TEST_F(ModalFormManagerTest, MessageBoxOkAcceptsAndCancelRejects)
{
    struct Case {
        const char* button;
        int result;
    };
    for (const Case c : { Case { "btnOk", QDialog::Accepted }, Case { "btnCancel", QDialog::Rejected } }) {
        auto* box = new TfrmMessageBoxDlg(nullptr, &manager);
        box->labMessage->setText(u"删除所有历史记录吗?"_s);
        // exec() blocks, so the click is queued beforehand and fires from the event loop that
        // exec() runs. The button is found by its object name, which must match the text in the
        // case.
        QTimer::singleShot(
            0, box, [box, c] { box->findChild<QPushButton*>(QString::fromLatin1(c.button))->click(); });
        EXPECT_EQ(box->exec(), c.result) << c.button;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // After either answer the registry must be empty again, so the second pass starts from the
        // same state as the first.
        EXPECT_EQ(manager.Count(), 0) << c.button;
    }
}

// ---- the password prompt ----

struct PromptSeen {
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    // The text as drawn, with the mask applied, and not the text the field holds.
    QString shown;
    QString title;
    QString prompt;
    bool focused = false;
};

// Answers the prompt once it is open: notes what it shows, types the text and clicks the
// button of the strip.
void AnswerPrompt(PromptSeen& seen, const QString& typed, const char* button)
{
    // The call returns before the prompt opens, so it must come before the blocking query. The
    // text and the button name are copied into the timer's function, while the result struct is
    // captured by reference and has to live until the prompt is answered.
    QTimer::singleShot(0, [&seen, typed, button] {
        // The query creates its form itself and hands out no pointer, so the form is found as the
        // active modal window.
        auto* form = dynamic_cast<TfrmInputPass*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        seen.echo = form->txtPassword->echoMode();
        seen.shown = form->txtPassword->displayText();
        seen.title = form->windowTitle();
        seen.prompt = form->Label1->text();
        // Asks for the focus child within the form, which does not depend on the window being
        // active on the desktop.
        seen.focused = form->focusWidget() == form->txtPassword;
        form->txtPassword->setText(typed);
        form->frameButtons1->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    });
}

TEST_F(ModalFormManagerTest, PromptMasksWithStarsOrShowsInClearAndReturnsTheTypedTextOnOk)
{
    struct Case {
        bool masked;
        QLineEdit::EchoMode echo;
        QString shown;
    };
    for (const Case& c :
        { Case { true, QLineEdit::Password, u"***"_s }, Case { false, QLineEdit::Normal, u"abc"_s } }) {
        PromptSeen seen;
        // The value goes both ways: "abc" fills the field when the prompt opens, shown as three
        // stars or in clear, and OK replaces it with the typed text.
        QString value = u"abc"_s;
        AnswerPrompt(seen, u"新密码"_s, "btnOK");

        EXPECT_TRUE(InputPasswordQuery(u"Corvax"_s, u"请输入密码:"_s, value, c.masked));

        EXPECT_EQ(value, u"新密码"_s);
        EXPECT_EQ(seen.echo, c.echo);
        EXPECT_EQ(seen.shown, c.shown);
        EXPECT_EQ(seen.title, u"Corvax"_s);
        EXPECT_EQ(seen.prompt, u"请输入密码:"_s);
        EXPECT_TRUE(seen.focused);
    }
}

TEST_F(ModalFormManagerTest, CancellingThePromptLeavesTheTextUnchanged)
{
    PromptSeen seen;
    QString value = u"abc"_s;
    // The field is changed before Cancel is clicked, so the unchanged value shows that the edit is
    // discarded.
    AnswerPrompt(seen, u"changed"_s, "btnCancel");

    EXPECT_FALSE(InputPasswordQuery(u"Corvax"_s, u"请输入密码:"_s, value, true));

    EXPECT_EQ(value, u"abc"_s);
}

TEST_F(ModalFormManagerTest, ButtonStripPutsOkThenCancelAtItsRightEnd)
{
    TfrmInputPass form;
    form.show();
    const TframeButtons& strip = *form.frameButtons1;
    EXPECT_EQ(strip.btnOK->text(), u"确定"_s);
    EXPECT_EQ(strip.btnCancel->text(), u"取消"_s);
    EXPECT_TRUE(strip.btnOK->isDefault());
    // QRect::right() is the last column inside the button. In a strip 200 wide it would be 192,
    // leaving columns 193 to 199, a margin of 7 pixels.
    EXPECT_EQ(strip.btnCancel->geometry().right(), strip.width() - 8);
    // Counts the columns between the two buttons: if OK ends at column 100 and Cancel starts at
    // 108, then 108 - 100 - 1 gives 7.
    EXPECT_EQ(strip.btnCancel->x() - strip.btnOK->geometry().right() - 1, 7);
    EXPECT_EQ(strip.btnOK->size(), QSize(75, 25));
    EXPECT_EQ(strip.geometry().bottom(), form.height() - 1);
}

} // namespace
} // namespace rilo
