// The start-up descriptor's queued actions in the program: they run at login, and after a
// new account's registration only once the own vCard editor it asks to fill is gone.

#include "app/contact_dialogs_part.h"
#include "app/subscription_part.h"
#include "contacts/own_vcard_form.h"
#include "core/event_names.h"
#include "core/xml_tag.h"
#include "program_window_fixture.h"
#include "shell/main_window/main_form.h"
#include "shell/startup/startup_descriptor.h"
#include "support/event_loop.h"
#include "support/recording_stream.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <string>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

const QString kChat = u"action: chat with 987654321@127.0.0.1"_s;
const QString kProfile = u"action: profile of 555555555@127.0.0.1"_s;

class StartupActionsTest : public test::ProgramWindowFixture, public ::testing::WithParamInterface<bool> {
protected:
    void BeforeMainWindow() override
    {
        // The program's language file: the editor's lists are filled from it.
        LoadLanguageStrings(QStringLiteral(RILO_BUILT_PROGRAM_DIR "/Rilo/"), 936);
        const QString descriptor = program.Path() + u"start.xml"_s;
        ASSERT_TRUE(test::WriteBytes(descriptor,
            "<start><chat jid=\"987654321@127.0.0.1\"/><vcard jid=\"555555555@127.0.0.1\"/></start>"));
        std::unique_ptr<TXMLTag> connect;
        TJabberID jid;
        client->StartupActions().ReadStartupDescriptor(descriptor, connect, jid);
        ASSERT_EQ(client->StartupActions().Actions().size(), 2u);
        context.Streams = [this](int, const QString& rootName) {
            return std::make_unique<test::RecordingStream>(streamLog, rootName);
        };
        // The core reaches the own vCard editor through the subscriptions, as in the program.
        subscriptions = std::make_unique<TSubscriptionPart>(context);
        contactsBefore = context.Contacts;
        context.Contacts = subscriptions.get();
    }
    void AfterMainWindow() override
    {
        context.Contacts = contactsBefore;
        subscriptions.reset();
        LoadLanguageStrings(QString(), 936);
    }

    // The actions that ran, in order.
    QStringList Actions() const
    {
        QStringList actions;
        for (const QString& line : lines)
            if (line == kChat || line == kProfile)
                actions.append(line);
        return actions;
    }

    test::StreamLog streamLog;
    std::unique_ptr<TSubscriptionPart> subscriptions;
    TContactServices* contactsBefore = nullptr;
};

TEST_P(StartupActionsTest, RunAtLoginOnceTheOwnVCardEditorOfANewAccountIsGone)
{
    const bool newAccount = GetParam();
    TJabberSession& session = *client->Session();
    session.Connect();
    if (newAccount) {
        // The server has no such account: the person agrees to create it.
        bool asked = false;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                asked = true;
                box->button(QMessageBox::Yes)->click();
            }
        });
        answer.start(5);
        session.FireEvent(EventSessionNoAccount, nullptr);
        ASSERT_TRUE(test::PumpUntil([&] { return asked; }));
        answer.stop();
        ASSERT_TRUE(window->Form()->State.FOpenOwnVCardAfterLogin);
    }
    session.SetAuthenticated(true, nullptr);
    QCoreApplication::processEvents();
    TContactDialogsPart* dialogs = window->ContactDialogs();
    ASSERT_TRUE(dialogs);
    QPointer<TfrmVCard> editor = dialogs->OwnVCardModal();
    EXPECT_EQ(editor && editor->isVisible(), newAccount);
    if (newAccount) {
        EXPECT_EQ(Actions(), QStringList()) << lines.join(u'\n').toStdString();
        // The person fills in the card and leaves the editor with OK.
        editor->txtNick->setText(u"爱丽丝"_s);
        editor->txtPriEmail->setText(u"alice@mail.example.net"_s);
        editor->txtName->setText(u"李爱丽"_s);
        editor->txtBday->setEditText(u"25"_s);
        editor->txtHomeCountry->setCurrentIndex(0);
        editor->txtHomeState->setCurrentIndex(3);
        ASSERT_TRUE(editor->btnOKClick()) << Toasts().join(u'\n').toStdString();
        ASSERT_TRUE(test::PumpUntil([&] { return !editor; }));
    }
    EXPECT_EQ(Actions(), (QStringList { kChat, kProfile })) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(client->StartupActions().Actions().empty());
}

INSTANTIATE_TEST_SUITE_P(Accounts, StartupActionsTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "New" : "Existing"); });

} // namespace
} // namespace rilo
