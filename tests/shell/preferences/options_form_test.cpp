// The preferences dialog's frame on a recording stream: one instance, captions, navigation,
// the checks before saving, the order and the event of a save, OK, Apply and Cancel, and the
// friend policy, which changes only when the server says it took it.

#include "options_fixture.h"

#include "shell/preferences/options_history_page.h"
#include "shell/preferences/options_personal_page.h"
#include "shell/preferences/options_settings_page.h"
#include "shell/preferences/options_sound_page.h"
#include "shell/preferences/options_startup_page.h"
#include "shell/preferences/proxy_settings_page.h"
#include "support/log_capture.h"
#include "support/test_files.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>

namespace rilo::test {
namespace {

// Plays the server's part for the dialog's two requests, the vCard and the friend policy. The
// Answer helpers copy the id of the newest matching request, so the dialog must have sent one
// before they are called.
class OptionsFormTest : public OptionsTest {
protected:
    // The server answers the vCard request with the card's children.
    void AnswerVCard(const QString& children)
    {
        Receive(uR"(<iq type="result" from="%1" id="%2"><vCard xmlns="vcard-temp">%3</vCard></iq>)"_s.arg(
            Bare(), SentId(u"vcard-temp"_s), children));
    }
    // A card that passes every check.
    static QString GoodCard()
    {
        // The occupation, country and province are entries of the fixture's language file.
        // Changing a name there without changing it here would leave a list without its selection.
        return u"<fn>张三</fn><nickname>小张</nickname><email>zhang@example.net</email><role>职业2</role>"
               u"<bday>1990-05-01</bday><gender>male</gender><sign>你好</sign><desc>说明</desc>"
               u"<street>路</street><country>中国</country><region>省3</region>"_s;
    }
    void AnswerPolicy(const QString& type)
    {
        Receive(uR"(<iq type="%1" from="example.net" id="%2"/>)"_s.arg(
            type, SentId(u"jabber:iq:friendpolicy"_s)));
    }
    // The page shows the card as the server's reply would.
    static void FillVCard(TfmOptions& form, const QString& children)
    {
        // Hands the card to the page directly, without a request or an id. That lets a table test
        // restore the fields for each row. The reply is owned here and stays alive until the page
        // has read it.
        const auto reply
            = XmlFixture(uR"(<iq type="result"><vCard xmlns="vcard-temp">%1</vCard></iq>)"_s.arg(children));
        form.PersonalPage->VCardResult(EventXml, reply.get());
    }
    static bool HasFocus(QWidget* widget)
    {
        // Asks the widget's own window instead of the application, so the answer does not depend
        // on which window the desktop has activated. A widget that passes focus on to a proxy
        // counts as focused when the proxy has it.
        const QWidget* focus = widget->window()->focusWidget();
        return focus && (focus == widget || focus == widget->focusProxy());
    }
    // Apply with a new policy that the server does not take (answer) keeps the old one.
    void CheckFailedPolicyChange(const std::function<void()>& answer)
    {
        LogIn();
        // Starting from Allow, not from the default Ask, shows that a failure brings back the old
        // policy and does not merely fall back to the default.
        session->SetFriendPolicy(TFriendPolicy::Allow);
        TfmOptions& form = Open();
        form.SettingsPage->cbtnBlockAll->click();
        form.btnApplyClick();
        // Exactly one request must be out before the answer, because a reply takes its id from it.
        ASSERT_EQ(Sent(u"jabber:iq:friendpolicy"_s).size(), 1);
        answer();
        EXPECT_EQ(Toasts().last(), u"更改好友添加策略失败!"_s);
        EXPECT_EQ(session->FriendPolicy(), TFriendPolicy::Allow);
        EXPECT_EQ(session->Prefs().GetInt(u"friend_policy"_s), kPolicyAllow);
        // The dialog shows the policy the server has again, and stays open after Apply.
        EXPECT_TRUE(form.SettingsPage->cbtnAutoVerify->isChecked());
        EXPECT_FALSE(form.SettingsPage->cbtnBlockAll->isChecked());
        EXPECT_FALSE(form.SettingsPage->PolicyChanged());
        EXPECT_EQ(OptionsInstance(), &form);
    }
};

TEST_F(OptionsFormTest, ShowsOneDialogAndShowsItAgainAsItWasLeft)
{
    LogIn();
    TfmOptions& form = Open();
    EXPECT_EQ(form.ActivePage(), pagPersonal);
    EXPECT_EQ(OptionsInstance(), &form);
    // The page and the unsaved text are changed before hiding. If the second Open built a new form
    // or loaded it again, both would be back at their stored state.
    form.SelectPage(pagStartup);
    form.SettingsPage->txtAwayTime->setText(u"42"_s);
    form.hide();
    EXPECT_EQ(&Open(), &form);
    EXPECT_EQ(form.ActivePage(), pagStartup);
    EXPECT_EQ(form.SettingsPage->txtAwayTime->text(), u"42"_s); // not loaded again
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(Sent(u"vcard-temp"_s).size(), 1); // one request, by the one creation
    form.btnCancelClick();
    // The form is not destroyed inside the click but later, from the event loop, so the test has
    // to pump events until the instance is gone.
    PumpUntil([] { return OptionsInstance() == nullptr; });
    EXPECT_EQ(OptionsInstance(), nullptr);
}

TEST_F(OptionsFormTest, SetsTheFrameCaptionsAndTheTreeNodes)
{
    TfmOptions& form = Open();
    EXPECT_EQ(form.windowTitle(), u"RILO设置"_s);
    EXPECT_EQ(form.btnPerSetup->text(), u"个人设置"_s);
    EXPECT_EQ(form.btnSysSetup->text(), u"系统设置"_s);
    EXPECT_EQ(form.btnOK->text(), u"确定"_s);
    EXPECT_EQ(form.btnCancel->text(), u"取消"_s);
    EXPECT_EQ(form.btnApply->text(), u"应用"_s);
    const QStringList personal { u"个人信息"_s, u"个人设置"_s, u"消息设置"_s };
    const QStringList system { u"首选参数"_s, u"声音视频"_s, u"网络设置"_s, u"皮肤设置"_s };
    for (int i = 0; i < personal.size(); ++i)
        EXPECT_EQ(form.tvPerSetup->topLevelItem(0)->child(i)->text(0), personal[i]);
    for (int i = 0; i < system.size(); ++i)
        EXPECT_EQ(form.tvSysSetup->topLevelItem(0)->child(i)->text(0), system[i]);
    EXPECT_EQ(form.size(), QSize(481, 412));
}

TEST_F(OptionsFormTest, TheTreesChooseThePagesAndTheirRootsTheFirstOfEach)
{
    TfmOptions& form = Open();
    struct Case {
        QTreeWidget* tree;
        QTreeWidgetItem* item;
        int page;
    };
    QTreeWidgetItem* personal = form.tvPerSetup->topLevelItem(0);
    QTreeWidgetItem* system = form.tvSysSetup->topLevelItem(0);
    // The rows jump between the trees and never expect the page that is already active, so each
    // one proves a real switch. A root leads to the first page of its tree: Personal for one and
    // Startup for the other.
    const Case cases[] = { { form.tvPerSetup, personal->child(2), pagHistory },
        { form.tvPerSetup, personal, pagPersonal }, { form.tvSysSetup, system->child(2), pagNetwork },
        { form.tvSysSetup, system, pagStartup }, { form.tvPerSetup, personal->child(1), pagSettings },
        { form.tvSysSetup, system->child(3), pagSkins } };
    for (const Case& c : cases) {
        // Setting the current item only selects the node; the page changes in the click handler
        // called next. The other tree must then lose its selection, so that one node at most is
        // marked across both.
        c.tree->setCurrentItem(c.item);
        if (c.tree == form.tvPerSetup)
            form.tvPerSetupClick();
        else
            form.tvSysSetupClick();
        EXPECT_EQ(form.ActivePage(), c.page);
        QTreeWidget* other = c.tree == form.tvPerSetup ? form.tvSysSetup : form.tvPerSetup;
        EXPECT_TRUE(other->selectedItems().isEmpty());
    }
}

TEST_F(OptionsFormTest, CollapsingThePersonalTreeMovesTheSystemTreeUp)
{
    TfmOptions& form = Open();
    form.btnPerSetupClick();
    // isVisibleTo tells whether the tree would show if the form did, so the check does not depend
    // on the form being on screen.
    EXPECT_FALSE(form.tvPerSetup->isVisibleTo(&form));
    // QRect::bottom() is y + height - 1, so adding 1 gives the first row below the widget. The
    // system button therefore sits 2 pixels under the personal button, and its tree begins 15
    // pixels above that button's lower edge. With the personal tree open again, the system tree
    // shrinks from 332 to 271.
    EXPECT_EQ(form.btnSysSetup->y(), form.btnPerSetup->geometry().bottom() + 1 + 2);
    EXPECT_EQ(form.tvSysSetup->y(), form.btnSysSetup->geometry().bottom() + 1 - 15);
    EXPECT_EQ(form.tvSysSetup->height(), 332);
    form.btnPerSetupClick();
    EXPECT_TRUE(form.tvPerSetup->isVisibleTo(&form));
    EXPECT_EQ(form.btnSysSetup->y(), form.tvPerSetup->geometry().bottom() + 1);
    EXPECT_EQ(form.tvSysSetup->height(), 271);
    form.btnSysSetupClick();
    EXPECT_FALSE(form.tvSysSetup->isVisibleTo(&form));
}

TEST_F(OptionsFormTest, RefusesToSaveWithTheFirstFailedCheckOnItsPage)
{
    LogIn();
    TfmOptions& form = Open();
    AnswerVCard(GoodCard());
    const QString missing = dir.filePath(u"missing.wav"_s);
    // A row breaks one field with spoil, then names the toast, the page and the widget that must
    // take the focus. The lambdas run against the live form, after it has been filled with valid
    // values.
    struct Case {
        const char* name;
        std::function<void()> spoil;
        QString text;
        int page;
        std::function<QWidget*()> focus;
    };
    auto* personal = form.PersonalPage;
    auto* settings = form.SettingsPage;
    auto* sound = form.SoundPage;
    auto* network = form.NetworkPage;
    // The signature limit counts bytes: 51 Chinese characters at two bytes each make 102, over the
    // limit of 100, where UTF-8 would give 153. The description has 256 one-byte letters, one
    // above 255. An empty away time and an away time of 0 are separate checks with separate
    // messages.
    const Case cases[] = {
        { "nickname", [&] { personal->txtNick->setText(u" "_s); }, u"请输入用户昵称"_s, pagPersonal,
            [&] { return personal->txtNick; } },
        { "e-mail", [&] { personal->txtPriEmail->clear(); }, u"请输入电子邮件"_s, pagPersonal,
            [&] { return personal->txtPriEmail; } },
        { "name", [&] { personal->txtName->clear(); }, u"请输入姓名"_s, pagPersonal,
            [&] { return personal->txtName; } },
        { "age", [&] { personal->txtBday->setEditText(QString()); }, u"年龄不能为空！"_s, pagPersonal,
            [&] { return personal->txtBday; } },
        { "too young", [&] { personal->txtBday->setEditText(u"9"_s); }, u"年龄太小"_s, pagPersonal,
            [&] { return personal->txtBday; } },
        { "too old", [&] { personal->txtBday->setEditText(u"101"_s); }, u"年龄太大"_s, pagPersonal,
            [&] { return personal->txtBday; } },
        { "province", [&] { personal->txtHomeState->setCurrentIndex(-1); }, u"省市不能为空！"_s, pagPersonal,
            [&] { return personal->txtHomeState; } },
        { "signature of 102 bytes", [&] { personal->memSign->setPlainText(QString(51, u'中')); },
            u"用户签名一次最多只能输入100个字符,您当前输入了102个字符!"_s, pagPersonal,
            [&] { return personal->memSign; } },
        { "description of 256 bytes", [&] { personal->memDesc->setPlainText(QString(256, u'a')); },
            u"个人说明一次最多只能发送255个字符,您当前发送了256个字符!"_s, pagPersonal,
            [&] { return personal->memDesc; } },
        { "e-mail without @", [&] { personal->txtPriEmail->setText(u"zhang.example.net"_s); },
            LangStr("Options", "1076_msg"), pagPersonal, [&] { return personal->txtPriEmail; } },
        { "folder for received files", [&] { settings->txtXFerPath->setText(dir.filePath(u"none"_s)); },
            u"请输入合法的文件保存地址！"_s, pagSettings, [&] { return settings->txtXFerPath; } },
        { "message sound", [&] { sound->edtRosterSoundPath->setText(missing); }, u"消息声音不存在"_s,
            pagSound, [&] { return sound->edtRosterSoundPath; } },
        { "system sound", [&] { sound->edtSysSoundPath->setText(missing); }, u"系统声音不存在"_s, pagSound,
            [&] { return sound->edtSysSoundPath; } },
        { "called sound", [&] { sound->edtUserSoundPath->setText(missing); }, u"被叫声音不存在"_s, pagSound,
            [&] { return sound->edtUserSoundPath; } },
        { "away time empty", [&] { settings->txtAwayTime->clear(); }, u"我的状态不能为空！"_s, pagSettings,
            [&] { return settings->txtAwayTime; } },
        { "away time 0", [&] { settings->txtAwayTime->setText(u"0"_s); }, u"我的状态必须大于1分钟！"_s,
            pagSettings, [&] { return settings->txtAwayTime; } },
        { "reconnect tries", [&] { network->txtReconnectTries->clear(); }, u"重新连接尝试次数不能为空！"_s,
            pagNetwork, [&] { return network->txtReconnectTries; } },
        { "reconnect interval", [&] { network->txtReconnectTime->clear(); }, u"重新连接时间间隔不能为空！"_s,
            pagNetwork, [&] { return network->txtReconnectTime; } },
    };
    form.show();
    form.activateWindow();
    // Remembers the settings file byte for byte; a file that does not exist counts as empty here
    // and in the comparison at the end.
    const QByteArray before = [&] {
        QFile file(session->Prefs().FileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    for (const Case& c : cases) {
        // Loading again undoes the previous row's damage, and the card restores the personal page,
        // so just one check can fail.
        form.LoadSettings();
        FillVCard(form, GoodCard());
        // No row expects the skins page, so reaching the expected page shows that the failed check
        // itself switched to it.
        form.SelectPage(pagSkins);
        // Without this the toasts of earlier rows would add up and the comparison with a single
        // text would fail.
        ui.calls.Clear();
        c.spoil();
        form.btnOKClick();
        EXPECT_EQ(Toasts(), QStringList { c.text }) << c.name;
        EXPECT_EQ(form.ActivePage(), c.page) << c.name;
        EXPECT_TRUE(HasFocus(c.focus())) << c.name;
        EXPECT_TRUE(form.isVisible()) << c.name;
    }
    // After all the refused attempts, neither an event nor a changed file may show up. A partial
    // save ahead of a failed check would be caught here.
    EXPECT_EQ(prefsFired, 0);
    QFile file(session->Prefs().FileName());
    EXPECT_EQ(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), before);
}

TEST_F(OptionsFormTest, ASaveFiresPrefsOnceWithTheFileWritten)
{
    LogIn();
    TfmOptions& form = Open();
    form.StartupPage->chkStartMin->setChecked(true);
    form.SettingsPage->txtAwayTime->setText(u"12"_s);
    QByteArray onDisk;
    // Reads the file from inside the event, which proves the order: the settings are on disk
    // before listeners are told, so a listener may rely on the file.
    const TListenerHandle check = session->Listen(EventSessionPrefs, [&](const QString&, TXMLTag*) {
        QFile file(session->Prefs().FileName());
        if (file.open(QIODevice::ReadOnly))
            onDisk = file.readAll();
    });
    form.btnApplyClick();
    EXPECT_EQ(prefsFired, 1);
    EXPECT_TRUE(onDisk.contains("<min_start>true</min_start>")) << onDisk.constData();
    EXPECT_TRUE(onDisk.contains("<away_time>12</away_time>")) << onDisk.constData();
    EXPECT_FALSE(form.btnApply->isEnabled());
    // The handler is called directly, so the disabled button does not stop it. A second save fires
    // one more event, giving 2, not one for each changed setting.
    form.btnApplyClick();
    EXPECT_EQ(prefsFired, 2);
}

// A preferences file that cannot be written: OK and Apply report it, keep the settings for
// the run and tell the session, and the dialog goes on as after any save.
TEST_F(OptionsFormTest, APreferencesFileThatCannotBeWrittenKeepsTheSettingsInMemory)
{
    const struct {
        const char* path;
        bool loggedIn;
        bool ok;
    } cases[] = {
        { "OK, logged out", false, true },
        { "Apply, logged in", true, false },
        { "OK, logged in", true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A login is not undone between rows, so the logged-out row has to stay first and the
        // third row reuses the login of the second.
        if (c.loggedIn && !session->Authenticated())
            LogIn();
        TfmOptions& form = Open();
        // Inverts the stored value, so each row makes a real change even though earlier rows
        // already altered the setting in memory.
        form.StartupPage->chkStartMin->setChecked(!session->Prefs().GetBool(u"min_start"_s));
        const bool minStart = form.StartupPage->chkStartMin->isChecked();
        form.SettingsPage->txtAwayTime->setText(u"12"_s);
        // Writing is blocked only after the dialog has opened and been edited, so the failure
        // falls on the save itself.
        ASSERT_TRUE(BlockFileWrites(session->Prefs().FileName()));
        prefsFired = 0;
        LogCapture log;

        EXPECT_NO_THROW(c.ok ? form.btnOKClick() : form.btnApplyClick());

        EXPECT_TRUE(log.Contains(u"preferences not saved"_s));
        EXPECT_EQ(prefsFired, 1);
        EXPECT_EQ(session->Prefs().GetBool(u"min_start"_s), minStart);
        // Logged out, the settings page is not saved and the default of 5 stays; logged in, the
        // typed 12 is kept in memory although the file was not written.
        EXPECT_EQ(session->Prefs().GetInt(u"away_time"_s), c.loggedIn ? 12 : 5);
        if (c.ok)
            PumpUntil([] { return OptionsInstance() == nullptr; });
        EXPECT_EQ(OptionsInstance() == nullptr, c.ok);
        // Apply leaves the dialog open, and the next row needs a fresh one. After OK it is already
        // gone.
        FreeOptions();
        // Later writes are not held back by the failed one.
        QDir(session->Prefs().FileName()).removeRecursively();
        // With the path free again, a single SetInt is enough to put the value in the file.
        session->Prefs().SetInt(u"roster_filter"_s, 2);
        EXPECT_TRUE(ReadBytes(session->Prefs().FileName()).contains("<roster_filter>2</roster_filter>"));
    }
}

TEST_F(OptionsFormTest, LoggedOutOkSavesOnlyStartupAndNetworkAndClosesAtOnce)
{
    // Stored values that differ from what is typed below make an unwanted save of those pages
    // visible.
    session->Prefs().SetInt(u"away_time"_s, 7);
    session->Prefs().SetString(u"range"_s, u"low"_s);
    TfmOptions& form = Open();
    EXPECT_FALSE(form.PersonalPage->txtNick->isEnabled());
    EXPECT_FALSE(form.SettingsPage->cbtnAllowAll->isEnabled());
    EXPECT_TRUE(form.StartupPage->chkStartMin->isEnabled());
    EXPECT_TRUE(form.NetworkPage->txtReconnectTries->isEnabled());
    EXPECT_TRUE(sent.isEmpty()); // no vCard request
    form.StartupPage->chkCloseMin->setChecked(false);
    form.SettingsPage->txtAwayTime->setText(u"30"_s);
    form.SoundPage->TrackBar1->setValue(2);
    // Ticked on a page that is not saved while logged out, so notify_sounds must still read false
    // afterwards. The same goes for the slider and the range, while close-min and recon_tries do
    // change.
    form.SoundPage->chkSound->setChecked(true);
    form.NetworkPage->txtReconnectTries->setText(u"9"_s);
    form.btnOKClick();
    EXPECT_FALSE(session->Prefs().GetBool(u"close-min"_s));
    EXPECT_FALSE(session->Prefs().GetBool(u"notify_sounds"_s));
    EXPECT_EQ(session->Prefs().GetInt(u"recon_tries"_s), 9);
    EXPECT_EQ(session->Prefs().GetInt(u"away_time"_s), 7);
    EXPECT_EQ(session->Prefs().GetString(u"range"_s), u"low"_s);
    EXPECT_EQ(outside.calls.Count(u"SetSilenceLevel"_s), 0);
    EXPECT_EQ(outside.calls.Count(u"ApplyActiveSkin"_s), 0);
    EXPECT_EQ(prefsFired, 1);
    PumpUntil([] { return OptionsInstance() == nullptr; });
    EXPECT_EQ(OptionsInstance(), nullptr);
}

TEST_F(OptionsFormTest, CancelSavesNothing)
{
    LogIn();
    TfmOptions& form = Open();
    form.SettingsPage->txtAwayTime->setText(u"33"_s);
    // A policy picked with the buttons is only pending. Cancel drops it without a request to the
    // server, and the session keeps its default of Ask.
    form.SettingsPage->cbtnBlockAll->click();
    form.btnCancelClick();
    EXPECT_EQ(session->Prefs().GetInt(u"away_time"_s), 5);
    EXPECT_EQ(prefsFired, 0);
    EXPECT_TRUE(Sent(u"friendpolicy"_s).isEmpty());
    EXPECT_EQ(session->FriendPolicy(), TFriendPolicy::Ask);
}

TEST_F(OptionsFormTest, TheButtonsChangeOnlyThePendingPolicy)
{
    LogIn();
    session->SetFriendPolicy(TFriendPolicy::Allow);
    TfmOptions& form = Open();
    // Two controls encode three policies. Allow-all with auto-verify is Allow, allow-all alone is
    // Ask, and block-all is Refuse. Blocking clears auto-verify, and ticking auto-verify while
    // blocked selects allow-all again, so the path here runs Allow, Ask, Refuse, Allow.
    TOptionsSettingsPage& page = *form.SettingsPage;
    EXPECT_TRUE(page.cbtnAllowAll->isChecked());
    EXPECT_TRUE(page.cbtnAutoVerify->isChecked());
    EXPECT_EQ(page.PendingPolicy(), kPolicyAllow);
    page.cbtnAutoVerify->click();
    EXPECT_EQ(page.PendingPolicy(), kPolicyAsk);
    page.cbtnBlockAll->click();
    EXPECT_EQ(page.PendingPolicy(), kPolicyRefuse);
    EXPECT_FALSE(page.cbtnAutoVerify->isChecked());
    page.cbtnAutoVerify->click();
    EXPECT_EQ(page.PendingPolicy(), kPolicyAllow);
    EXPECT_TRUE(page.cbtnAllowAll->isChecked());
    EXPECT_FALSE(page.cbtnBlockAll->isChecked());
    EXPECT_EQ(session->FriendPolicy(), TFriendPolicy::Allow);
    EXPECT_TRUE(form.btnApply->isEnabled());
}

TEST_F(OptionsFormTest, AnUnknownSessionPolicyShowsAsAsk)
{
    LogIn();
    // The value 7 has no buttons of its own. The page treats it as Ask for display and for
    // comparison, so PolicyChanged stays false and the odd value alone does not count as an edit
    // by the user.
    session->SetFriendPolicy(static_cast<TFriendPolicy>(7));
    TfmOptions& form = Open();
    EXPECT_TRUE(form.SettingsPage->cbtnAllowAll->isChecked());
    EXPECT_FALSE(form.SettingsPage->cbtnAutoVerify->isChecked());
    EXPECT_EQ(form.SettingsPage->CurrentPolicy(), kPolicyAsk);
    EXPECT_FALSE(form.SettingsPage->PolicyChanged());
}

TEST_F(OptionsFormTest, OkWithANewPolicyWaitsHiddenAndTakesItOnTheServersSuccess)
{
    LogIn();
    TfmOptions& form = Open();
    form.SettingsPage->cbtnBlockAll->click();
    form.btnOKClick();
    const QStringList requests = Sent(u"jabber:iq:friendpolicy"_s);
    // The other settings are saved at once, but the policy needs the server's agreement. The form
    // therefore hides and waits, and the session and the preference move to Refuse only when the
    // reply arrives.
    ASSERT_EQ(requests.size(), 1);
    const auto request = XmlFixture(requests[0]);
    EXPECT_EQ(request->GetAttr(u"type"_s), u"set"_s);
    EXPECT_EQ(request->GetAttr(u"to"_s), u"example.net"_s);
    EXPECT_EQ(request->GetAttr(u"from"_s), session->GetFullJid());
    EXPECT_TRUE(requests[0].contains(u"<action>refuse</action>"_s)) << requests[0].toStdString();
    EXPECT_TRUE(form.WaitingToClose());
    EXPECT_FALSE(form.isVisible());
    // Saved before the answer: the preference still holds the confirmed policy.
    EXPECT_EQ(session->Prefs().GetInt(u"friend_policy"_s), kPolicyAsk);
    EXPECT_EQ(session->FriendPolicy(), TFriendPolicy::Ask);

    // The success reply does three things: it updates the session, stores the preference and ends
    // the wait, after which the event loop removes the form.
    AnswerPolicy(u"result"_s);
    EXPECT_EQ(session->FriendPolicy(), TFriendPolicy::Refuse);
    EXPECT_EQ(session->Prefs().GetInt(u"friend_policy"_s), kPolicyRefuse);
    EXPECT_EQ(Toasts().last(), u"更改好友添加策略成功!"_s);
    PumpUntil([] { return OptionsInstance() == nullptr; });
    EXPECT_EQ(OptionsInstance(), nullptr);
}

// The server takes the policy while the preferences cannot be written: it holds for the run,
// and the dialog that waited for the answer still goes.
TEST_F(OptionsFormTest, AnAgreedPolicyThatCannotBeStoredStillEndsTheWait)
{
    LogIn();
    TfmOptions& form = Open();
    form.SettingsPage->cbtnBlockAll->click();
    form.btnOKClick();
    ASSERT_TRUE(form.WaitingToClose());
    // Blocked only after OK has saved the other settings, so the write that fails is the one made
    // when the policy is confirmed.
    ASSERT_TRUE(BlockFileWrites(session->Prefs().FileName()));
    LogCapture log;

    AnswerPolicy(u"result"_s);

    EXPECT_EQ(session->FriendPolicy(), TFriendPolicy::Refuse);
    EXPECT_EQ(session->Prefs().GetInt(u"friend_policy"_s), kPolicyRefuse);
    EXPECT_TRUE(log.Contains(u"preferences not saved"_s));
    PumpUntil([] { return OptionsInstance() == nullptr; });
    EXPECT_EQ(OptionsInstance(), nullptr);
}

TEST_F(OptionsFormTest, ARefusedPolicyChangeKeepsTheOldPolicy)
{
    // The server answers with an error, the explicit form of failure.
    CheckFailedPolicyChange([this] { AnswerPolicy(u"error"_s); });
}

TEST_F(OptionsFormTest, AnUnansweredPolicyChangeKeepsTheOldPolicy)
{
    // No reply is sent at all. Moving the test clock on by 160 seconds runs out the request's
    // waiting time, and that has to end just as a refusal does.
    CheckFailedPolicyChange([this] { clock.Seconds(160); });
}

TEST_F(OptionsFormTest, ADialogWaitingHiddenForThePolicyClosesWhenTheConnectionDrops)
{
    LogIn();
    TfmOptions& form = Open();
    form.SettingsPage->cbtnBlockAll->click();
    form.btnOKClick();
    ASSERT_TRUE(form.WaitingToClose());
    ASSERT_FALSE(form.isVisible());

    // No reply can come once the stream is gone, so the drop itself must end the wait. Otherwise
    // the hidden form would remain the one instance and be shown again by the next Open.
    session->Disconnect();
    PumpUntil([] { return OptionsInstance() == nullptr; });
    EXPECT_EQ(OptionsInstance(), nullptr);
    // The policy stays what the server confirmed.
    EXPECT_EQ(session->FriendPolicy(), TFriendPolicy::Ask);
}

TEST_F(OptionsFormTest, APolicyReplyAfterTheDialogWentStillUpdatesTheSession)
{
    LogIn();
    TfmOptions& form = Open();
    // The session starts at Ask, so ticking auto-verify asks for Allow.
    form.SettingsPage->cbtnAutoVerify->click();
    form.btnApplyClick();
    // The form is destroyed while its request is still open. Handling the reply must therefore not
    // touch the form or its pages, yet still update the session and the stored preference.
    FreeOptions();
    AnswerPolicy(u"result"_s);
    EXPECT_EQ(session->FriendPolicy(), TFriendPolicy::Allow);
    EXPECT_EQ(session->Prefs().GetInt(u"friend_policy"_s), kPolicyAllow);
}

} // namespace
} // namespace rilo::test
