// The pages of the preferences dialog: what each shows of the settings and writes back, the
// own vCard (request, filling, checks, what a change sends), the portrait hand-over, the
// autostart entry and the web login address.

#include "options_fixture.h"

#include "shell/preferences/options_autostart.h"
#include "shell/preferences/options_history_page.h"
#include "shell/preferences/options_personal_page.h"
#include "shell/preferences/options_settings_page.h"
#include "shell/preferences/options_sound_page.h"
#include "shell/preferences/options_startup_page.h"
#include "shell/preferences/proxy_settings_page.h"
#include "shell/web/web_portal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QToolButton>

namespace rilo::test {
namespace {

// Drives the preferences dialog through its widgets and compares the result with the recorded
// stanzas, toasts, outside calls and stored settings. A test puts values into the preferences or
// profile first, because the pages read them when they are made, then opens the dialog, edits and
// saves. Tests of the vCard log in before opening, since that is when the request goes out, and
// answer it under its own id. The records of stanzas and calls accumulate, so a test that counts
// the effects of a save clears them just before it. The plain tests near the end call the
// autostart and web address functions without a dialog.
class OptionsPagesTest : public OptionsTest {
protected:
    // Needs a vCard request already sent, since the reply borrows its id. The children go in as
    // raw XML, so they must be well formed and escaped. The three values are put in by one arg
    // call, which leaves a percent sign inside the children alone.
    void AnswerVCard(const QString& children)
    {
        Receive(uR"(<iq type="result" from="%1" id="%2"><vCard xmlns="vcard-temp">%3</vCard></iq>)"_s.arg(
            Bare(), SentId(u"vcard-temp"_s), children));
    }
    // A birthday the given number of years before this year.
    static QString YearsAgo(int years) { return u"%1-03-04"_s.arg(QDate::currentDate().year() - years); }
    // A complete card whose values fit the page: the country has a province list that contains the
    // region, and the email has an accepted form. With a valid birthday a test can change one
    // field and put down what is sent to that change.
    static QString Card(const QString& bday, const QString& more = QString())
    {
        return u"<fn>张三</fn><nickname>小张</nickname><email>zhang@example.net</email><role>职业2</role>"
               u"<gender>male</gender><sign>你好</sign><desc>说明</desc><street>路</street>"
               u"<country>中国</country><region>省3</region><bday>%1</bday>"_s.arg(bday)
            + more;
    }
    // The login has to come first: the personal page asks for the vCard while it is being made,
    // and AnswerVCard depends on that request.
    TfmOptions& OpenLoggedIn()
    {
        LogIn();
        return Open();
    }
    TPrefController& Prefs() { return session->Prefs(); }
};

TEST_F(OptionsPagesTest, AskesTheServerForTheOwnVCardWhenMadeWhileLoggedIn)
{
    OpenLoggedIn();
    const QStringList requests = Sent(u"vcard-temp"_s);
    // Stops the test here on a wrong count, because the lines below index the first request.
    ASSERT_EQ(requests.size(), 1);
    const auto request = XmlFixture(requests[0]);
    EXPECT_EQ(request->GetAttr(u"type"_s), u"get"_s);
    EXPECT_EQ(request->GetAttr(u"to"_s), Bare());
    // Compared as text rather than parsed, so the order of the empty elements is part of what is
    // checked.
    EXPECT_TRUE(requests[0].contains(
        u"<vCard xmlns=\"vcard-temp\"><fn/><nickname/><email/><role/><bday/><gender/><desc/><sign/><street/>"
        u"<region/><country/><portraitid/></vCard>"_s))
        << requests[0].toStdString();
}

TEST_F(OptionsPagesTest, FillsThePageFromTheVCard)
{
    TfmOptions& form = OpenLoggedIn();
    TOptionsPersonalPage& page = *form.PersonalPage;
    EXPECT_EQ(page.txtJID->text(), u"100001001"_s);
    // Unlike the shared Card, this one names the second country and its single region, so the
    // country and region boxes have to move away from the first country.
    AnswerVCard(u"<fn>李四</fn><nickname>四</nickname><email>li@example.net</email><role>职业5</role>"
                u"<gender>male</gender><bday>%1</bday><sign>签名</sign><street>街</street>"
                u"<country>海外</country><region>海外地区</region><desc>说明</desc>"_s.arg(YearsAgo(27)));
    EXPECT_TRUE(page.VCardLoaded());
    EXPECT_EQ(page.txtName->text(), u"李四"_s);
    EXPECT_EQ(page.txtNick->text(), u"四"_s);
    EXPECT_EQ(page.txtPriEmail->text(), u"li@example.net"_s);
    EXPECT_EQ(page.cboOcc->currentText(), u"职业5"_s);
    EXPECT_EQ(page.cboGender->currentIndex(), 0);
    // The age is this year minus the year of birth. Month and day play no part, so a run in
    // January, before the 4 March of YearsAgo, still has to show 27.
    EXPECT_EQ(page.txtBday->currentText(), u"27"_s);
    // The age list begins at 10, so 27 sits at index 17.
    EXPECT_EQ(page.txtBday->currentIndex(), 27 - 10);
    EXPECT_EQ(page.memSign->toPlainText(), u"签名"_s);
    EXPECT_EQ(page.txtHomeCountry->currentIndex(), 1);
    EXPECT_EQ(page.txtHomeState->count(), 1);
    EXPECT_EQ(page.txtHomeState->currentText(), u"海外地区"_s);
    EXPECT_EQ(page.memDesc->toPlainText(), u"说明"_s);
    // Filling the fields raises the same kind of change as typing does, yet it must not count as
    // an edit by the user.
    EXPECT_FALSE(form.btnApply->isEnabled());
}

TEST_F(OptionsPagesTest, TheFirstCountryListsItsProvinces)
{
    TfmOptions& form = OpenLoggedIn();
    AnswerVCard(Card(YearsAgo(30)));
    // The whole list has to be there with the card's region picked from it by name, rather than
    // that region alone.
    EXPECT_EQ(form.PersonalPage->txtHomeState->count(), 34);
    EXPECT_EQ(form.PersonalPage->txtHomeState->currentText(), u"省3"_s);
}

TEST_F(OptionsPagesTest, AnAgeOutsideTheListSelectsNoItemAndIsRefused)
{
    LogIn();
    // One value below the list, which begins at 10, and one above its upper end.
    for (const int years : { 9, 101 }) {
        // The page asks for the vCard when it is made, so the second age needs a new dialog with a
        // request of its own.
        FreeOptions();
        TfmOptions& form = Open();
        AnswerVCard(Card(YearsAgo(years)));
        EXPECT_EQ(form.PersonalPage->txtBday->currentIndex(), -1) << years;
        EXPECT_TRUE(form.PersonalPage->txtBday->currentText().isEmpty()) << years;
        ui.calls.Clear();
        // True stands for a refusal here: it comes together with the toast. The toasts were
        // cleared just before, so the comparison sees those of this call alone.
        EXPECT_TRUE(form.Validate()) << years;
        EXPECT_EQ(Toasts(), QStringList { u"年龄不能为空！"_s }) << years;
    }
}

TEST_F(OptionsPagesTest, ABirthdayWithoutAYearStopsTheFillingAtTheAge)
{
    TfmOptions& form = OpenLoggedIn();
    // The part before the first dash is not a number, so no age can be worked out from it.
    AnswerVCard(Card(u"x1990-01-01"_s));
    TOptionsPersonalPage& page = *form.PersonalPage;
    EXPECT_EQ(page.txtName->text(), u"张三"_s); // filled before the age
    EXPECT_TRUE(page.memSign->toPlainText().isEmpty()); // not after it
    EXPECT_FALSE(page.VCardLoaded());
    ui.calls.Clear();
    // An empty nickname would draw its toast if the personal fields were checked. With the card
    // not fully loaded, both the check and the save have to pass over them; otherwise a half
    // filled page could overwrite the card on the server.
    page.txtNick->clear();
    form.Validate();
    EXPECT_FALSE(Toasts().contains(u"请输入用户昵称"_s)); // nothing personal is checked
    form.SaveSettings();
    // The request made on opening is still in the record, so the filter looks for a card being
    // set.
    EXPECT_TRUE(Sent(u"vcard-temp"_s).filter(u"type=\"set\""_s).isEmpty());
}

TEST_F(OptionsPagesTest, JudgesTheEmailForm)
{
    struct Case {
        const char* email;
        bool accepted;
    };
    // What counts is the part after the @: it needs a dot that is neither its first nor its last
    // character. A dot before the @ does not make up for a missing one, an underscore right before
    // the @ is refused, and a second @ is let through.
    const Case cases[] = {
        { "zhang@example.net", true },
        { "zhang@examplenet", false },
        { "zhang@example.", false },
        { "zhang_@example.net", false },
        { "a@b@example.net", true },
        { "a.b@x@examplenet", false },
        { "zhang@.example.net", false },
        { "9@9.cn", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsEmailForm(QString::fromLatin1(c.email)), c.accepted) << c.email;
}

TEST_F(OptionsPagesTest, TheEmailAndAgeFieldsTakeOnlyTheirCharacters)
{
    TfmOptions& form = OpenLoggedIn();
    TOptionsPersonalPage& page = *form.PersonalPage;
    // Unwanted characters are dropped one at a time while the rest of the typing goes on: the
    // blank, the Chinese character and the plus sign vanish, and the letters around them stay.
    TypeText(*page.txtPriEmail, u"Zhang San_1@例example.net+"_s);
    EXPECT_EQ(page.txtPriEmail->text(), u"ZhangSan_1@example.net"_s);
    // Empties the box first so that the typed digits are the whole text: of "2a-8x" the 2 and the
    // 8 remain, giving 28.
    page.txtBday->setEditText(QString());
    TypeText(*page.txtBday->lineEdit(), u"2a-8x"_s);
    EXPECT_EQ(page.txtBday->currentText(), u"28"_s);
}

TEST_F(OptionsPagesTest, SavingWithoutChangesSendsNothing)
{
    TfmOptions& form = OpenLoggedIn();
    AnswerVCard(Card(YearsAgo(30)));
    // Cleared after the answer, because the request made on opening also contains vcard-temp and
    // would be counted as a save.
    sent.clear();
    form.SaveSettings();
    EXPECT_TRUE(Sent(u"vcard-temp"_s).isEmpty());
    EXPECT_TRUE(Sent(u"jabber:iq:register"_s).isEmpty());
    EXPECT_TRUE(Sent(u"<presence"_s).isEmpty());
}

TEST_F(OptionsPagesTest, AChangedDescriptionSendsTheVCardAndTheRegistrationButNoPresence)
{
    TfmOptions& form = OpenLoggedIn();
    AnswerVCard(Card(YearsAgo(30)));
    sent.clear();
    // Taken once the card request has been answered, so that a request left waiting by the save
    // would show as a higher count.
    const int waiting = session->Requests().Count();
    form.PersonalPage->memDesc->setPlainText(u"新的说明"_s);
    form.SaveSettings();
    const QStringList cards = Sent(u"vcard-temp"_s);
    ASSERT_EQ(cards.size(), 1);
    const auto card = XmlFixture(cards[0]);
    EXPECT_EQ(card->GetAttr(u"type"_s), u"set"_s);
    TXMLVCard written;
    written.Parse(*card);
    EXPECT_EQ(written.Desc, u"新的说明"_s);
    EXPECT_EQ(written.Gender, u"male"_s);
    const QDate today = QDate::currentDate();
    // The page holds an age and no date, so the birthday is rebuilt from this year minus the age
    // and today's month and day. A card with 4 March saved on 9 July at age 30 goes out as 07-09
    // of the year 30 years back. Month and day are padded to two digits.
    EXPECT_EQ(written.Bday,
        u"%1-%2-%3"_s.arg(today.year() - 30)
            .arg(today.month(), 2, 10, QLatin1Char('0'))
            .arg(today.day(), 2, 10, QLatin1Char('0')));
    const QStringList registers = Sent(u"jabber:iq:register"_s);
    ASSERT_EQ(registers.size(), 1);
    const auto registration = XmlFixture(registers[0]);
    EXPECT_EQ(registration->GetAttr(u"to"_s), u"users.example.net"_s);
    EXPECT_TRUE(registers[0].contains(u"<vexa>%1</vexa><nick>小张</nick><name>张三</name><email>%1</email>"
                                      u"<domain>example.net</domain>"_s.arg(Bare())))
        << registers[0].toStdString();
    EXPECT_TRUE(Sent(u"<presence"_s).isEmpty());
    EXPECT_EQ(session->Requests().Count(), waiting); // the registration request is not kept
    EXPECT_EQ(outside.calls.Of(u"ShowOwnNickAndSign"_s), (QList<QStringList> { { u"小张"_s, u"你好"_s } }));
    sent.clear();
    form.SaveSettings(); // the sent values are the remembered ones now
    EXPECT_TRUE(Sent(u"vcard-temp"_s).isEmpty());
}

TEST_F(OptionsPagesTest, AChangedNicknameAlsoSendsThePresenceWithTheCard)
{
    TfmOptions& form = OpenLoggedIn();
    // The presence sent by the save has to repeat these three values; otherwise a new nickname
    // would reset the user's status. The record is cleared afterwards, so the presence counted
    // below is that of the save.
    session->SetPresence(u"away"_s, u"外出"_s, 3);
    AnswerVCard(Card(YearsAgo(30)));
    sent.clear();
    form.PersonalPage->txtNick->setText(u"大张"_s);
    form.PersonalPage->cboGender->setCurrentIndex(1);
    form.SaveSettings();
    const QStringList presences = Sent(u"<presence"_s);
    ASSERT_EQ(presences.size(), 1);
    // The extension carries the unchanged signature next to the new nickname, so both are sent
    // although one was edited.
    EXPECT_TRUE(presences[0].contains(u"<status>外出</status><show>away</show><priority>3</priority>"
                                      u"<ex from=\"%1\" xmlns=\"vcard-temp\"><nick>大张</nick>"
                                      u"<idiograph>你好</idiograph></ex>"_s.arg(Bare())))
        << presences[0].toStdString();
    // Index 1 of the gender box is passed on as "girl".
    EXPECT_EQ(outside.calls.Of(u"SetOwnGender"_s).constFirst(), QStringList { u"girl"_s });
}

TEST_F(OptionsPagesTest, ANewPortraitGoesToThePortraitManagerOnSave)
{
    TfmOptions& form = OpenLoggedIn();
    // Opening the dialog alone connects the portrait and resets the picker, each once; closing it
    // has to detach the portrait again.
    EXPECT_EQ(outside.calls.Count(u"AttachOwnPortrait"_s), 1);
    EXPECT_EQ(outside.calls.Count(u"ClearPickerInstance"_s), 1);
    // The outside services answer the picker with these values, so no window opens. The custom
    // flag comes back as the "1" in the call checked below.
    outside.pickCustom = true;
    outside.pickFile = dir.filePath(u"face.jpg"_s);
    form.PersonalPage->btnPortraitsClick();
    EXPECT_TRUE(form.btnApply->isEnabled());
    EXPECT_TRUE(form.PersonalPage->PortraitChanged());
    // Picking only marks the page as changed. The portrait is handed over by the save, and the
    // mark is then gone, so the second save must not hand it over again.
    EXPECT_EQ(outside.calls.Count(u"SetOwnPortrait"_s), 0);
    form.SaveSettings();
    EXPECT_EQ(outside.calls.Of(u"SetOwnPortrait"_s),
        (QList<QStringList> { { u"1"_s, Bare(), dir.filePath(u"face.jpg"_s) } }));
    form.SaveSettings();
    EXPECT_EQ(outside.calls.Count(u"SetOwnPortrait"_s), 1);
    form.close();
    EXPECT_EQ(outside.calls.Count(u"DetachOwnPortrait"_s), 1);
}

TEST_F(OptionsPagesTest, AVCardReplyAfterTheDialogWentIsIgnored)
{
    OpenLoggedIn();
    // The id is read while the dialog still exists, so that the late reply matches the request the
    // dialog made.
    const QString id = SentId(u"vcard-temp"_s);
    const int waiting = session->Requests().Count();
    FreeOptions();
    Receive(uR"(<iq type="result" from="%1" id="%2"><vCard xmlns="vcard-temp"><fn>x</fn></vCard></iq>)"_s.arg(
        Bare(), id));
    EXPECT_EQ(OptionsInstance(), nullptr);
    // The reply must still take its request off the waiting list, without reaching the freed page
    // or bringing the dialog back.
    EXPECT_EQ(session->Requests().Count(), waiting - 1);
}

TEST_F(OptionsPagesTest, ThePersonalSettingsRoundTrip)
{
    Prefs().SetBool(u"auto_away"_s, false);
    Prefs().SetInt(u"away_time"_s, 0);
    TfmOptions& form = OpenLoggedIn();
    TOptionsSettingsPage& page = *form.SettingsPage;
    EXPECT_FALSE(page.chkAutoAway->isChecked());
    // A stored 0 lies below the smallest away time, so the page shows 1. The two steps up below
    // therefore end at 3.
    EXPECT_EQ(page.txtAwayTime->text(), u"1"_s);
    EXPECT_FALSE(page.txtAwayTime->isEnabled());
    EXPECT_EQ(page.txtXFerPath->text(), Prefs().GetString(u"xfer_path"_s));
    page.chkAutoAway->click();
    EXPECT_TRUE(page.txtAwayTime->isEnabled());
    page.sbStatusUpClick();
    page.sbStatusUpClick();
    EXPECT_EQ(page.txtAwayTime->text(), u"3"_s);
    page.txtXFerPath->setText(dir.path());
    form.btnApplyClick();
    EXPECT_TRUE(Prefs().GetBool(u"auto_away"_s));
    EXPECT_EQ(Prefs().GetInt(u"away_time"_s), 3);
    EXPECT_EQ(Prefs().GetString(u"xfer_path"_s), dir.path());
    // The policy was not touched, so saving the other settings must leave it at asking.
    EXPECT_EQ(Prefs().GetInt(u"friend_policy"_s), kPolicyAsk);
}

TEST_F(OptionsPagesTest, TheAwayTimeStepsAndTakesOnlyDigits)
{
    TfmOptions& form = OpenLoggedIn();
    TOptionsSettingsPage& page = *form.SettingsPage;
    page.txtAwayTime->setText(QString());
    // Stepping down from an empty field gives the minimum of 1, and a further step stays there.
    page.sbStatusDownClick();
    EXPECT_EQ(page.txtAwayTime->text(), u"1"_s);
    page.sbStatusDownClick();
    EXPECT_EQ(page.txtAwayTime->text(), u"1"_s);
    page.txtAwayTime->setText(QString());
    // The field follows the auto-away box, and a disabled field would take no keys.
    page.txtAwayTime->setEnabled(true);
    // The leading 0 is dropped along with the letter and the dot, which leaves 12.
    TypeText(*page.txtAwayTime, u"0a.12"_s);
    EXPECT_EQ(page.txtAwayTime->text(), u"12"_s);
}

TEST_F(OptionsPagesTest, TheHistorySettingsRoundTripThroughTheProfile)
{
    profile->Save_RecentCall = true;
    profile->Path_RecentCall = u"/tmp/old"_s;
    TfmOptions& form = OpenLoggedIn();
    TOptionsHistoryPage& page = *form.HistoryPage;
    EXPECT_TRUE(page.cbSaveRecentCall->isChecked());
    EXPECT_EQ(page.txtRecentCall->text(), u"/tmp/old"_s);
    EXPECT_EQ(page.cbSaveRecentCall->text(), u"自动保留对话的历史记录"_s);
    // Stands in for the folder dialog, which would block the test, and checks that the choice
    // starts from the current path.
    page.ChooseFolder = [this](const QString&, const QString& start) {
        EXPECT_EQ(start, u"/tmp/old"_s);
        return dir.path();
    };
    // Off, on and off again: the button is disabled while the box is off, so the folder is chosen
    // in between. The chosen path has to be saved even though the box ends up off.
    page.cbSaveRecentCall->click();
    EXPECT_FALSE(page.btnRecentCall->isEnabled());
    page.cbSaveRecentCall->click();
    page.btnRecentCallClick();
    page.cbSaveRecentCall->click();
    form.btnApplyClick();
    EXPECT_FALSE(profile->Save_RecentCall);
    EXPECT_EQ(profile->Path_RecentCall, dir.path());
    // The running copy in the context must follow the profile, or the change would not be seen
    // until the values are loaded again.
    EXPECT_FALSE(context.RecentCall.SaveRecentCall);
    EXPECT_EQ(context.RecentCall.PathRecentCall, dir.path());
    // Reads the file on disk, because the values in memory could be right without having been
    // written. The profile shares this file with the preferences.
    QFile file(Prefs().FileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(("<Path_RecentCall>" + dir.path() + "</Path_RecentCall>").toUtf8()));
}

TEST_F(OptionsPagesTest, TheStartupPageRoundTrip)
{
    // With 21 stored, the message, flash and tray boxes are all on. Turning the message box off
    // leaves 20, and that value is written to the four message keys alike.
    Prefs().SetInt(u"notify_normalmsg"_s, 21);
    Prefs().SetInt(u"notify_online"_s, 0);
    Prefs().SetInt(u"font_charset"_s, 0);
    Prefs().SetBool(u"roster_alpha"_s, true);
    Prefs().SetInt(u"roster_alpha_val"_s, 100);
    // The switch for this value is not set, so the slider shows 255 instead of 100, and OK then
    // writes 255 over the stored 100.
    Prefs().SetInt(u"toast_alpha_val"_s, 100);
    Prefs().SetBool(u"min_start"_s, true);
    TfmOptions& form = Open();
    TOptionsStartupPage& page = *form.StartupPage;
    EXPECT_TRUE(page.chkMsg->isChecked());
    EXPECT_TRUE(page.chkFlash->isChecked());
    EXPECT_TRUE(page.chkTrayNotify->isChecked());
    EXPECT_FALSE(page.chkOnline->isChecked());
    EXPECT_TRUE(page.chkStartMin->isChecked());
    EXPECT_EQ(page.trkRosterAlpha->value(), 100);
    EXPECT_EQ(page.txtRosterAlpha->text(), u"100"_s);
    EXPECT_TRUE(page.trkRosterAlpha->isEnabled());
    EXPECT_EQ(page.trkToastAlpha->value(), 255); // its box is off
    EXPECT_FALSE(page.trkToastAlpha->isEnabled());
    EXPECT_EQ(page.ChatFontCharset, 1);
    page.chkMsg->setChecked(false);
    page.chkOnline->setChecked(true);
    // OK closes the dialog, so the checks below read the preferences and no longer touch the page.
    form.btnOKClick();
    for (const QString& key :
        { u"notify_normalmsg"_s, u"notify_chatactivity"_s, u"notify_roomactivity"_s, u"notify_newchat"_s })
        EXPECT_EQ(Prefs().GetInt(key), 20) << key.toStdString();
    // The online key gets 1 for its own box. The flash and tray boxes, still on, add nothing to
    // it.
    EXPECT_EQ(Prefs().GetInt(u"notify_online"_s), 1);
    EXPECT_EQ(Prefs().GetInt(u"font_charset"_s), 1);
    EXPECT_EQ(Prefs().GetString(u"font_name"_s), u"宋体"_s);
    EXPECT_EQ(Prefs().GetInt(u"font_size"_s), 9);
    EXPECT_EQ(Prefs().GetInt(u"roster_alpha_val"_s), 100);
    EXPECT_EQ(Prefs().GetInt(u"toast_alpha_val"_s), 255);
}

TEST_F(OptionsPagesTest, TheTransparencyControlsStayBetween60And255)
{
    TfmOptions& form = Open();
    TOptionsStartupPage& page = *form.StartupPage;
    // Turns the controls on first; the value then stands at the upper end, so a step up has to
    // leave it at 255.
    page.chkRosterAlpha->click();
    page.sbMainUpClick();
    EXPECT_EQ(page.txtRosterAlpha->text(), u"255"_s);
    // One above the lower end: the first step down reaches 60 and the second must not go past it.
    page.txtRosterAlpha->setText(u"61"_s);
    EXPECT_EQ(page.trkRosterAlpha->value(), 61);
    page.sbMainDownClick();
    page.sbMainDownClick();
    EXPECT_EQ(page.txtRosterAlpha->text(), u"60"_s);
    page.trkRosterAlpha->setValue(200);
    EXPECT_EQ(page.txtRosterAlpha->text(), u"200"_s);
    // Text that is not a number leaves the slider at its last value instead of dropping it to the
    // minimum.
    page.txtRosterAlpha->setText(u"x"_s);
    EXPECT_EQ(page.trkRosterAlpha->value(), 200);
}

TEST_F(OptionsPagesTest, TheSoundPageRoundTripAndTheSilenceLevel)
{
    const QString wave = dir.filePath(u"ring.wav"_s);
    // Creates an empty file, closed again at the end of the statement, so that the chosen path
    // names a file that exists.
    QFile(wave).open(QIODevice::WriteOnly);
    Prefs().SetString(u"range"_s, u"medium"_s);
    Prefs().SetBool(u"notify_sounds"_s, true);
    TfmOptions& form = OpenLoggedIn();
    TOptionsSoundPage& page = *form.SoundPage;
    EXPECT_EQ(page.TrackBar1->value(), 1);
    // The box works in reverse of the setting: sounds are on, so it is unchecked. The click
    // further down checks it, which disables the sound paths and stores false.
    EXPECT_FALSE(page.chkSound->isChecked());
    form.show();
    EXPECT_FALSE(page.TrackBar1->isEnabled()); // the silence box is off
    EXPECT_FALSE(page.Memo1->isEnabled());
    EXPECT_TRUE(page.Memo1->toPlainText().startsWith(u"静音敏感级别-中\n    按照一般的过滤音量"_s))
        << page.Memo1->toPlainText().toStdString();
    page.ChooseSoundFile = [&](const QString& title) {
        EXPECT_EQ(title, u"打开"_s);
        return wave;
    };
    page.btnUserSoundClick();
    EXPECT_EQ(page.edtUserSoundPath->text(), wave);
    page.chkSilinceVoice->click();
    page.TrackBar1->setValue(2);
    EXPECT_TRUE(page.Memo1->toPlainText().startsWith(u"静音敏感级别-高"_s));
    page.chkSound->click();
    EXPECT_FALSE(page.edtRosterSoundPath->isEnabled());
    form.btnApplyClick();
    EXPECT_EQ(Prefs().GetString(u"range"_s), u"high"_s);
    // Apply passes the level on once, with the final position; moving the slider to 2 before that
    // must not add a call.
    EXPECT_EQ(outside.calls.Of(u"SetSilenceLevel"_s), (QList<QStringList> { { u"3932"_s } }));
    EXPECT_TRUE(Prefs().GetBool(u"silince_start"_s));
    EXPECT_EQ(Prefs().GetString(u"UserSound_path"_s), wave);
    EXPECT_FALSE(Prefs().GetBool(u"notify_sounds"_s));
}

TEST_F(OptionsPagesTest, EachSilencePositionHasItsRangeAndLevel)
{
    // The index is the slider position, so position 1 has to store "medium" and pass on 2785.
    const std::pair<const char*, int> expected[] = { { "low", 1638 }, { "medium", 2785 }, { "high", 3932 } };
    TfmOptions& form = OpenLoggedIn();
    for (int position = 0; position < 3; ++position) {
        outside.calls.Clear();
        form.SoundPage->TrackBar1->setValue(position);
        form.SaveSettings();
        EXPECT_EQ(Prefs().GetString(u"range"_s), QLatin1String(expected[position].first));
        // Asking for value(0) yields an empty text when no call was recorded, so a missing call
        // fails the comparison instead of reading past the end of the list.
        EXPECT_EQ(outside.calls.Of(u"SetSilenceLevel"_s).value(0).value(0),
            QString::number(expected[position].second));
    }
}

TEST_F(OptionsPagesTest, TheAutostartBoxWritesAndRemovesTheEntry)
{
    TfmOptions& form = Open();
    EXPECT_FALSE(form.StartupPage->chkAutoStart->isChecked());
    form.StartupPage->chkAutoStart->setChecked(true);
    form.SaveSettings();
    QFile entry(AutostartEntryFile());
    // The entry has to land in the test's own folder, or the test would change the autostart of
    // the user who runs it.
    EXPECT_TRUE(entry.fileName().startsWith(dir.path() + u"/config/autostart/"_s))
        << entry.fileName().toStdString();
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    entry.close();
    const QString launcher = QDir(context.PrefEnvironment.ProgramFolder()).absoluteFilePath(u"rilo"_s);
    // The line breaks on both sides make this the whole line, so quotes or arguments around the
    // launcher would fail it.
    EXPECT_TRUE(text.contains(u"\nExec="_s + launcher + u"\n"_s)) << text.toStdString();
    EXPECT_TRUE(QFileInfo(launcher).isAbsolute());
    FreeOptions();
    // The dialog is a new one, so the box shows what was found on opening and not a state left
    // over from the save.
    EXPECT_TRUE(Open().StartupPage->chkAutoStart->isChecked());
    OptionsInstance()->StartupPage->chkAutoStart->setChecked(false);
    OptionsInstance()->SaveSettings();
    EXPECT_FALSE(QFile::exists(AutostartEntryFile()));
}

TEST_F(OptionsPagesTest, AnAutostartEntryThatCannotBeWrittenIsReportedAndTheSaveGoesOn)
{
    // A file where the autostart folder should be.
    QDir().mkpath(dir.filePath(u"config"_s));
    // A plain file with the folder's name keeps the folder from being created, so writing the
    // entry fails.
    QFile blocker(dir.filePath(u"config/autostart"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TfmOptions& form = Open();
    form.StartupPage->chkAutoStart->setChecked(true);
    form.StartupPage->chkStartMin->setChecked(true);
    form.SaveSettings();
    EXPECT_EQ(Toasts(), QStringList { u"注册未成功！"_s });
    EXPECT_TRUE(Prefs().GetBool(u"min_start"_s));
    // The failure gives one toast, while the other settings are stored and their change is
    // announced once.
    EXPECT_EQ(prefsFired, 1);
}

TEST(OptionsAutostart, QuotesALauncherPathWithBlanksOrReservedCharacters)
{
    struct Case {
        QString folder;
        QString exec;
    };
    // A blank puts the path in quotes. A dollar sign does so too and is escaped twice, once for
    // the quoting and once for the entry's text, so two backslashes stand before it in the file. A
    // percent sign is doubled without quotes.
    const Case cases[] = {
        { u"/opt/rilo/"_s, u"Exec=/opt/rilo/rilo\n"_s },
        { u"/opt/my rilo/"_s, u"Exec=\"/opt/my rilo/rilo\"\n"_s },
        { u"/opt/a$b/"_s, u"Exec=\"/opt/a\\\\$b/rilo\"\n"_s },
        { u"/opt/50%/"_s, u"Exec=/opt/50%%/rilo\n"_s },
    };
    for (const Case& c : cases) {
        const QString entry = QString::fromUtf8(AutostartEntry(c.folder));
        EXPECT_TRUE(entry.contains(c.exec)) << entry.toStdString();
        EXPECT_TRUE(entry.startsWith(u"[Desktop Entry]\nType=Application\n"_s));
    }
}

// The account is the text before the @. Password and account are combined by exclusive or,
// position by position, and the result is form encoded. Equal characters give a zero byte, so the
// masked password cannot be handled as text that ends at a zero.
TEST(WebLoginUrl, MasksThePasswordWithTheAccount)
{
    struct Case {
        const char* name;
        QString jid;
        QString password;
        QString expected;
    };
    // For "1a b~" with account 12, the first two characters are masked to a zero byte and S. The
    // remaining blank, b and tilde have no partner and are encoded directly, which gives
    // %00S+b%7E.
    const Case cases[] = {
        // "1" ^ "1" is 0; "a" ^ "2" is "S"; "b" ^ "3" is "Q".
        { "same character", u"123@x.net"_s, u"1ab"_s, u"http://w/?p=%00SQ&riloid=123"_s },
        // The rest of a longer password is encoded as it is.
        { "longer password", u"12@x.net"_s, u"1a b~"_s, u"http://w/?p=%00S+b%7E&riloid=12"_s },
        { "empty password", u"123@x.net"_s, QString(), u"http://w/?p=&riloid=123"_s },
        // No "@": no account, the password encoded unchanged.
        { "no account", u"x.net"_s, u"a!"_s, u"http://w/?p=a!&riloid="_s },
        // "A" ^ "a" is a blank.
        { "blank", u"a@x.net"_s, u"A"_s, u"http://w/?p=+&riloid=a"_s },
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildWebLoginUrl(u"http://w/?p="_s, c.jid, c.password), c.expected) << c.name;
}

TEST(WebLoginUrl, FormEncodesEveryOtherByte)
{
    // These characters pass unchanged. The tilde is not among them, which is why the address test
    // above expects %7E.
    EXPECT_EQ(FormEncode("!$'()*-.@_azAZ09"), u"!$'()*-.@_azAZ09"_s);
    // A blank becomes a plus sign, the others a percent sign with two upper-case hex digits. The
    // last two bytes check that a leading zero is kept and that a byte above 127 is not taken as
    // negative.
    EXPECT_EQ(FormEncode(" &=/?\x01\xff"), u"+%26%3D%2F%3F%01%FF"_s);
}

} // namespace
} // namespace rilo::test
