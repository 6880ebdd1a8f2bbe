// The preferences dialog of a client logged in to the test Prosody: the friend policy changes
// on the server (taken on success, kept on refusal) and the own vCard goes to the server and
// comes back from it.

#include "shell/preferences/options_form.h"
#include "shell/preferences/options_personal_page.h"
#include "shell/preferences/options_settings_page.h"

#include "core/jabber_session.h"
#include "support/gui_application.h"
#include "support/prosody_fixture.h"
#include "support/qstring_printer.h"
#include "support/recording_services.h"
#include "text/language_strings.h"

#include "prosody_server.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::PumpUntil;

// The service answers a change of the friend policy the way a server of the service does: it
// takes "ask" and "allow" and refuses "refuse". Loaded from a folder of the test's own, ahead
// of the project's module.
constexpr char kPolicyModule[] = R"(local st = require "util.stanza";
module:hook("iq/host/jabber:iq:friendpolicy:query", function(event)
	local origin, stanza = event.origin, event.stanza;
	if stanza.attr.type ~= "set" then return; end
	local action = stanza.tags[1]:get_child_text("action");
	if action == "refuse" then
		origin.send(st.error_reply(stanza, "cancel", "not-allowed"));
	else
		origin.send(st.reply(stanza));
	end
	return true;
end, 10);
)";

// The configuration's plugin folder (the project's module) followed by the test's folder.
std::string PluginPathsWith(const QString& folder)
{
    return "do\n"
           "  local file = io.open(debug.getinfo(1, \"S\").source:sub(2))\n"
           "  local text = file:read(\"*a\")\n"
           "  file:close()\n"
           "  plugin_paths = { text:match('plugin_paths = { \"([^\"]+)\" }'), \""
        + folder.toStdString()
        + "\" }\n"
          "end\n";
}

class OptionsPeerTest : public test::ProsodyClientTest {
protected:
    static void SetUpTestSuite() { test::EnsureGuiApplication(); }

    void SetUp() override
    {
        ProsodyClientTest::SetUp();
        LoadLanguageStrings(QString(), 936);
        ASSERT_TRUE(modules.isValid());
        QFile module(modules.filePath(u"mod_rilo_test_friendpolicy.lua"_s));
        ASSERT_TRUE(module.open(QIODevice::WriteOnly));
        module.write(kPolicyModule);
        module.close();
        peers::ProsodyOptions options;
        options.extraModules = { "rilo_test_friendpolicy" };
        options.extraConfig = PluginPathsWith(modules.path());
        server = std::make_unique<peers::ProsodyServer>(options);
        server->AddAccount("100001001", "Pw-opt1");
        client = &AddClient(*server, u"100001001"_s, u"Pw-opt1"_s);
        client->context.Ui = &ui;
        ASSERT_TRUE(client->LogIn()) << client->Events();
    }

    void TearDown() override
    {
        FreeOptions();
        ProsodyClientTest::TearDown();
        server.reset();
        FreeLanguageStrings();
    }

    TfmOptions& Open()
    {
        TfmOptions* form = ShowOptions(client->context, TOptionsOutside {});
        EXPECT_NE(form, nullptr);
        return *form;
    }

    // Waits for the next toast; its text (empty when none came).
    QString NextToast()
    {
        const qsizetype before = ui.calls.Count(u"ShowRiser"_s);
        if (!PumpUntil([&] { return ui.calls.Count(u"ShowRiser"_s) > before; }))
            return {};
        return ui.calls.Of(u"ShowRiser"_s).last().at(0);
    }

    QTemporaryDir modules;
    std::unique_ptr<peers::ProsodyServer> server;
    test::ProsodyClient* client = nullptr;
    test::RecordingUi ui;
};

TEST_F(OptionsPeerTest, TheServerTakesANewPolicyAndRefusesOneItDoesNotAllow)
{
    TJabberSession& session = *client->session;
    ASSERT_EQ(session.FriendPolicy(), TFriendPolicy::Ask);
    TfmOptions& form = Open();
    TOptionsSettingsPage& page = *form.SettingsPage;

    page.cbtnAutoVerify->click();
    form.btnApplyClick();
    EXPECT_EQ(NextToast(), u"更改好友添加策略成功!"_s);
    EXPECT_EQ(session.FriendPolicy(), TFriendPolicy::Allow);
    EXPECT_EQ(session.Prefs().GetInt(u"friend_policy"_s), kPolicyAllow);
    EXPECT_EQ(page.CurrentPolicy(), kPolicyAllow);

    page.cbtnBlockAll->click();
    form.btnApplyClick();
    EXPECT_EQ(NextToast(), u"更改好友添加策略失败!"_s);
    EXPECT_EQ(session.FriendPolicy(), TFriendPolicy::Allow);
    EXPECT_EQ(session.Prefs().GetInt(u"friend_policy"_s), kPolicyAllow);
    EXPECT_TRUE(page.cbtnAutoVerify->isChecked());
    EXPECT_FALSE(page.cbtnBlockAll->isChecked());

    // OK with a change closes the dialog once the server has answered.
    page.cbtnAutoVerify->click();
    form.btnOKClick();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(NextToast(), u"更改好友添加策略成功!"_s);
    EXPECT_EQ(session.FriendPolicy(), TFriendPolicy::Ask);
    EXPECT_TRUE(PumpUntil([] { return OptionsInstance() == nullptr; }));
}

TEST_F(OptionsPeerTest, TheOwnVCardGoesToTheServerAndComesBack)
{
    const int year = QDate::currentDate().year() - 30;
    client->session->SendText(
        uR"(<iq type="set" id="card1"><vCard xmlns="vcard-temp"><fn>张三</fn>)"
        uR"(<nickname>小张</nickname><email>zhang@example.net</email><bday>%1-01-02</bday>)"
        uR"(<gender>male</gender><sign>你好</sign><country>x</country><region>y</region>)"
        uR"(<desc>旧的</desc></vCard></iq>)"_s.arg(year));
    TfmOptions& form = Open();
    ASSERT_TRUE(PumpUntil([&] { return form.PersonalPage->VCardLoaded(); }));
    TOptionsPersonalPage& page = *form.PersonalPage;
    EXPECT_EQ(page.txtName->text(), u"张三"_s);
    EXPECT_EQ(page.txtBday->currentText(), u"30"_s);
    page.txtNick->setText(u"大张"_s);
    page.memDesc->setPlainText(u"新的说明"_s);
    page.txtBday->setEditText(u"31"_s);
    page.cboGender->setCurrentIndex(1);
    // The country lists come from the language file alone: none here, so the check of the
    // province is met by a text of its own.
    page.txtHomeCountry->addItem(u"国家"_s);
    page.txtHomeCountry->setCurrentIndex(page.txtHomeCountry->count() - 1);
    page.txtHomeState->addItem(u"省"_s);
    page.txtHomeState->setCurrentIndex(page.txtHomeState->count() - 1);
    form.btnOKClick();
    ASSERT_TRUE(PumpUntil([] { return OptionsInstance() == nullptr; }));

    TfmOptions& again = Open();
    ASSERT_TRUE(PumpUntil([&] { return again.PersonalPage->VCardLoaded(); }));
    TOptionsPersonalPage& read = *again.PersonalPage;
    EXPECT_EQ(read.txtNick->text(), u"大张"_s);
    EXPECT_EQ(read.memDesc->toPlainText(), u"新的说明"_s);
    EXPECT_EQ(read.txtBday->currentText(), u"31"_s);
    EXPECT_EQ(read.cboGender->currentIndex(), 1);
    EXPECT_EQ(read.VCard().Region, u"省"_s);
    EXPECT_EQ(read.VCard().Sign, u"你好"_s);
}

} // namespace
} // namespace rilo
