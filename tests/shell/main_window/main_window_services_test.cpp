/*
 * Runs the desktop services of the main window against real Qt dialogs and a session context owned
 * by the fixture. Message boxes block their caller, so each answer is queued before the call and
 * pressed from inside the box's own event loop. The other tests change the shared context or the
 * registry of modal forms and then check what the services do with it, such as closing a
 * registered dialog or passing a call on to the contacts.
 */
#include "shell/main_window/main_window_services.h"

#include "core/jabber_profile.h"
#include "core/session_context.h"
#include "support/gui_application.h"
#include "support/recording_services.h"
#include "text/language_strings.h"
#include "ui/message_box_dlg.h"
#include "ui/modal_form_manager.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace rilo::test {
namespace {

class DesktopMainWindowServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No QWidget may be created before the application exists, so this comes before the
        // window.
        EnsureGuiApplication();
        LoadLanguageStrings(QString(), 936);
        window = std::make_unique<QWidget>();
        services = std::make_unique<TDesktopMainWindowServices>(window.get(), context, &modalForms);
    }

    // Once the modal box runs, hands it to the answer (a queued event, not a wait).
    static void WhenModal(std::function<void(QWidget*)> answer)
    {
        // The zero timer fires only once an event loop runs, which is the loop of the modal box.
        // It must therefore be set before the blocking call. The tests' lambdas may capture locals
        // by reference, because the call returns only after the answer has run.
        QTimer::singleShot(0, [answer] { answer(QApplication::activeModalWidget()); });
    }

    // The services get the context and the registry from here, so both are declared first and are
    // destroyed after them.
    TSessionContext context;
    TModalFormManager modalForms;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<TDesktopMainWindowServices> services;
};

TEST_F(DesktopMainWindowServicesTest, CallConfirmationAnswersWithTheButtonPressed)
{
    for (bool ok : { true, false }) {
        QString caption;
        QString message;
        WhenModal([&](QWidget* modal) {
            auto* box = dynamic_cast<TfrmMessageBoxDlg*>(modal);
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            message = box->labMessage->text();
            // Registered while it is open, so that a logout closes it.
            EXPECT_TRUE(modalForms.IsRegistered(box));
            (ok ? box->btnOk : box->btnCancel)->click();
        });
        EXPECT_EQ(services->MessageBoxDlgOkCancel(u"Rilo 提示"_s, u"退出?"_s), ok);
        // The texts were copied while the box was open, so the checks after the call do not touch
        // the box.
        EXPECT_EQ(caption, u"Rilo 提示"_s);
        EXPECT_EQ(message, u"退出?"_s);
    }
}

TEST_F(DesktopMainWindowServicesTest, QuestionAnswersYesOrNo)
{
    for (bool yes : { true, false }) {
        QString text;
        WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            text = box->text();
            EXPECT_EQ(box->icon(), QMessageBox::Question);
            // The button is looked up by its standard role, so the test does not depend on the
            // button's caption.
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        EXPECT_EQ(services->MessageBoxYesNo(u"确认"_s, u"创建帐号?"_s, true), yes);
        EXPECT_EQ(text, u"创建帐号?"_s);
    }
}

TEST_F(DesktopMainWindowServicesTest, ModalWindowsAreClosedThroughTheRegistry)
{
    QPointer<QDialog> dialog = new QDialog(window.get());
    // Closing then deletes the dialog, which the QPointer shows by becoming null.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    modalForms.RegisterForm(dialog, TModalFormManager::CloseModeCancel);
    dialog->show();
    services->CloseModalWindows();
    // That deletion is only posted, and no event loop runs here, so it has to be carried out by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(DesktopMainWindowServicesTest, HelpServerIsTheOriginOfTheWelcomeAddress)
{
    // Scheme, host and a given port are kept; path, query and fragment are dropped. An address
    // without a host, such as "welcome.html", gives an empty result.
    const std::pair<QString, QString> cases[] = {
        { u"http://127.0.0.5:8080/portal/welcome.html?v=1#top"_s, u"http://127.0.0.5:8080"_s },
        { u"https://portal.example.net/"_s, u"https://portal.example.net"_s },
        { QString(), QString() },
        { u"welcome.html"_s, QString() },
    };
    for (const auto& [welcome, server] : cases) {
        // The services were built in SetUp, so the address must be read from the context at each
        // call and not kept from construction.
        context.Config.PublicConfig.WelcomeUrl = welcome;
        EXPECT_EQ(services->WebServerAddress(), server) << welcome.toStdString();
    }
}

TEST_F(DesktopMainWindowServicesTest, OwnVCardAndHistoryFolderReachTheirSubsystems)
{
    // No contact services yet: no editor, and what waits for it goes on at once.
    int closed = 0;
    services->ShowOwnVCardModal([&] { ++closed; });
    EXPECT_EQ(closed, 1);
    RecordingContacts contacts;
    // The recorder holds the editor open, so the callback has to wait: the count stays at 1 until
    // the editor is closed and then becomes 2.
    contacts.keepOwnVCardOpen = true;
    context.Contacts = &contacts;
    services->ShowOwnVCardModal([&] { ++closed; });
    EXPECT_EQ(contacts.calls.Names(), QStringList { u"ShowOwnVCardModal"_s });
    EXPECT_EQ(closed, 1);
    contacts.CloseOwnVCardEditor();
    EXPECT_EQ(closed, 2);

    TJabberProfile profile(u"alice"_s, context.PrefEnvironment);
    services->SetupHistoryFolder(u"/docs"_s, u"alice"_s, profile); // no routine yet: nothing
    QStringList seen;
    services->HistoryFolder = [&](const QString& documents, const QString& account, TJabberProfile& p) {
        seen << documents << account << p.Name;
    };
    services->SetupHistoryFolder(u"/docs"_s, u"alice"_s, profile);
    // One set of three values shows that the earlier call, made before a routine was set, was not
    // stored and repeated later.
    EXPECT_EQ(seen, (QStringList { u"/docs"_s, u"alice"_s, u"alice"_s }));
}

} // namespace
} // namespace rilo::test
