// The SMS composer, its picker and the received-SMS viewer over a session with a recording
// stream: the stanzas, the limits, the toasts, the three files and the paging.

#include "conversations/rich_edit/qe_rich_edit.h"
#include "conversations/sms_compose_form.h"
#include "conversations/sms_files.h"
#include "conversations/sms_rec_form.h"
#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/session_services.h"
#include "core/xml_tag.h"

#include "broadcast_fixture.h"
#include "support/test_files.h"
#include "support/widget_events.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Writes raw bytes past the SMS file functions, so that tests can set up damaged or older files.
// The file is closed on return, before a test reads it. A failed ASSERT leaves only this helper,
// not the calling test.
void WriteAll(const QString& fileName, const QByteArray& bytes)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The composer and the viewer are windows reached through static functions and deleted later
// through the event loop after closing. Tests therefore send the DeferredDelete events themselves
// before they expect Current() to be null or ask for a fresh window. A window pointer is dead
// after that.
class SmsTest : public test::BroadcastFixture {
protected:
    void SetUp() override
    {
        // Must come first, as the folder is taken from the environment the base fixture provides.
        BroadcastFixture::SetUp();
        folder = environment.SmsFilesFolder();
        ASSERT_FALSE(folder.isEmpty());
    }

    TfrmBroadcastSMS* Composer() { return TfrmBroadcastSMS::ShowSmsComposer(environment); }

    // Three contacts with account ids; the third blocks the user.
    void PushNumbers()
    {
        Push(Both(u"100001"_s, { u"A"_s }) + Both(u"100002"_s, { u"A"_s })
            + Item(u"100003"_s, { u"A"_s }, u"subscription=\"both\" action=\"block\""_s));
    }

    // Fills in the composer and presses send. The recipients go in as a list entry that is then
    // selected; empty recipients leave nothing selected. A successful send closes the composer, so
    // callers shouldn't use it afterwards.
    void Send(
        TfrmBroadcastSMS& composer, const QString& recipients, const QString& signature, const QString& text)
    {
        if (!recipients.isEmpty())
            composer.cbSelContract->addItem(recipients);
        composer.cbSelContract->setCurrentIndex(
            recipients.isEmpty() ? -1 : composer.cbSelContract->count() - 1);
        composer.cboPersonalSign->setEditText(signature);
        composer.txtMsg->SetText(text);
        composer.btnSendSMSClick();
    }

    // Both texts are put into the XML unescaped, so they must not contain "<" or "&".
    static std::unique_ptr<TXMLTag> Sms(const QString& from, const QString& body)
    {
        return test::XmlFixture(
            u"<message type=\"sms\" from=\""_s + from + u"\"><body>"_s + body + u"</body></message>"_s);
    }

    // File names are appended to it directly, with no separator added here.
    QString folder;
};

TEST_F(SmsTest, RecipientTextsSplitAtEverySemicolon)
{
    // A semicolon at the end yields no empty piece, and an empty text yields no pieces at all.
    const QList<std::pair<QString, QStringList>> cases {
        { u"a;b;"_s, { u"a"_s, u"b"_s } },
        { u"a;b"_s, { u"a"_s, u"b"_s } },
        { u"100001(Bob);"_s, { u"100001(Bob)"_s } },
        { QString(), {} },
    };
    for (const auto& [text, pieces] : cases)
        EXPECT_EQ(SplitRecipients(text), pieces) << text.toStdString();
}

TEST_F(SmsTest, StanzaIsAddressedToTheNumberAtTheGateway)
{
    EXPECT_EQ(BuildSmsStanza(u"100001@sms.example.net"_s, u"sig:hi"_s)->ToXml(),
        u"<message to=\"100001@sms.example.net\" type=\"sms\"><body>sig:hi</body></message>"_s);
}

TEST_F(SmsTest, SendGoesToEveryContactBlockedInNeitherDirectionWithTheSignature)
{
    PushNumbers();
    // Of the four recipients, "100001(Amy)" is reduced to its number, 100003 is left out as
    // blocked and "nobody" is no contact, so two stanzas remain. Signature and text are joined
    // with a colon.
    TfrmBroadcastSMS* composer = Composer();
    Send(*composer, u"100001(Amy);100002;100003;nobody;"_s, u"sig"_s, u"hi"_s);
    EXPECT_EQ(SentOfType(u"sms"_s),
        (QStringList { u"<message to=\"100001@sms.example.net\" type=\"sms\"><body>sig:hi</body></message>"_s,
            u"<message to=\"100002@sms.example.net\" type=\"sms\"><body>sig:hi</body></message>"_s }));
    // One toast for the whole send, not one for each recipient.
    EXPECT_EQ(toasts, QStringList { LangStr("SMS", "1719_msg") });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(TfrmBroadcastSMS::Current(), nullptr);
}

TEST_F(SmsTest, ANumberTypedIntoTheRecipientBoxIsSentToAndRemembered)
{
    PushNumbers();
    TfrmBroadcastSMS* composer = Composer();
    // Real key presses go to the line edit, because setting the text from code would bypass the
    // box's own handling of typed input.
    QLineEdit* box = composer->cbSelContract->lineEdit();
    ASSERT_TRUE(box);
    for (const QChar digit : u"100002"_s) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_0 + digit.digitValue(), Qt::NoModifier, QString(digit));
        QCoreApplication::sendEvent(box, &key);
    }
    // With an empty signature the body is the text alone, without a leading colon.
    composer->cboPersonalSign->setEditText(QString());
    composer->txtMsg->SetText(u"hi"_s);
    composer->btnSendSMSClick();
    EXPECT_EQ(SentOfType(u"sms"_s),
        QStringList { u"<message to=\"100002@sms.example.net\" type=\"sms\"><body>hi</body></message>"_s });
    // The first composer has to be gone, so that the next call builds a new one from the stored
    // recipients. The typed number is then the first entry.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Composer()->cbSelContract->findText(u"100002"_s), 0);
}

TEST_F(SmsTest, NothingSentMeansNoDoneToast)
{
    PushNumbers();
    // The only recipient is blocked, so nothing goes out. No toast may claim success, and none
    // reports an error either.
    Send(*Composer(), u"100003"_s, QString(), u"hi"_s);
    EXPECT_TRUE(SentOfType(u"sms"_s).isEmpty());
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(u'|').toStdString();
}

TEST_F(SmsTest, MissingTextOrRecipientIsToasted)
{
    PushNumbers();
    struct Case {
        QString recipients, text, toast;
    };
    // A recipient who is no contact gives the same message as no recipient at all.
    const QList<Case> cases {
        { u"100001"_s, QString(), LangStr("SMS", "1716_msg") },
        { QString(), u"hi"_s, LangStr("SMS", "1715_msg") },
        { u"nobody"_s, u"hi"_s, LangStr("SMS", "1715_msg") },
    };
    for (const Case& c : cases) {
        toasts.clear();
        TfrmBroadcastSMS* composer = Composer();
        // Removes remembered recipients, so that each case has only its own.
        composer->cbSelContract->clear();
        Send(*composer, c.recipients, QString(), c.text);
        // value(0) gives an empty string when there was no toast, so the check fails without
        // reading past the end.
        EXPECT_EQ(toasts.value(0), c.toast) << c.recipients.toStdString();
        EXPECT_TRUE(SentOfType(u"sms"_s).isEmpty());
        // A refused send can leave the composer open, and the next case needs a fresh one.
        if (TfrmBroadcastSMS* open = TfrmBroadcastSMS::Current())
            open->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(SmsTest, TextIsCutAtOneHundredTwentyCharactersAndCountedInCodePageBytes)
{
    TfrmBroadcastSMS* composer = Composer();
    // 2 + 130 = 132 characters are cut to 120: two Chinese ones and 118 letters. The counter shows
    // bytes in the code page, 2 x 2 + 118 = 122, so it can exceed the limit, which counts
    // characters.
    composer->txtMsg->SetText(u"中文"_s + QString(130, u'a'));
    EXPECT_EQ(composer->txtMsg->TextLength(), 120);
    EXPECT_EQ(composer->plCharCount->text(), u"  当前122个字符"_s);
}

TEST_F(SmsTest, PickerTakesOneToFiveContacts)
{
    Push(Both(u"a1"_s, { u"A"_s }) + Both(u"a2"_s, { u"A"_s }) + Both(u"a3"_s, { u"A"_s })
        + Both(u"a4"_s, { u"A"_s }) + Both(u"a5"_s, { u"A"_s }) + Both(u"a6"_s, { u"A"_s }));
    TfrmSelSMSRoster picker(environment, {});
    // Accepting with nobody ticked only shows a toast, and the picker can be used further.
    picker.BitBtn1Click();
    EXPECT_EQ(toasts, QStringList { LangStr("RiloMain", "084_msg") });

    QListWidgetItem* group = test::RowOf(*picker.livRoster, u"A"_s);
    // RowClicked is called directly, so the test first sets the check state that a real click
    // would already have changed. Ticking the group ticks its six members, one more than allowed.
    group->setCheckState(Qt::Checked);
    picker.Recipients->RowClicked(group, true);
    picker.BitBtn1Click();
    EXPECT_EQ(toasts.value(1), LangStr("MsgAudioRecorder", "013_msg"));
    EXPECT_EQ(picker.result(), QDialog::Rejected);

    // Unticking one member leaves five, the largest number accepted.
    QListWidgetItem* sixth = test::RowOf(*picker.livRoster, u"a6"_s);
    sixth->setCheckState(Qt::Unchecked);
    picker.Recipients->RowClicked(sixth, true);
    picker.BitBtn1Click();
    EXPECT_EQ(picker.result(), QDialog::Accepted);
}

TEST_F(SmsTest, PickerTicksABlockedGroupMemberWithTheGroupButRefusesItsRow)
{
    Push(
        Both(u"amy"_s, { u"A"_s }) + Item(u"bob"_s, { u"A"_s }, u"subscription=\"both\" action=\"block\""_s));
    TfrmSelSMSRoster picker(environment, {});
    // Ticking the blocked contact's own row is refused with a toast.
    QListWidgetItem* bob = test::RowOf(*picker.livRoster, u"bob"_s);
    bob->setCheckState(Qt::Checked);
    picker.Recipients->RowClicked(bob, true);
    EXPECT_EQ(toasts, QStringList { LangStr("SMS", "1722_msg") });

    // Through the group the same contact is selected after all. Later steps therefore can't rely
    // on the picker to keep blocked contacts out; sending filters them itself.
    QListWidgetItem* group = test::RowOf(*picker.livRoster, u"A"_s);
    group->setCheckState(Qt::Checked);
    picker.Recipients->RowClicked(group, true);
    EXPECT_EQ(
        picker.Recipients->SelectedContacts(), (QStringList { u"amy@example.net"_s, u"bob@example.net"_s }));
}

TEST_F(SmsTest, PickedContactsBecomeTheRecipientText)
{
    PushNumbers();
    TfrmBroadcastSMS* composer = Composer();
    // Stands in for running the dialog, so no modal loop starts. Returning true means the picker
    // was accepted, false that it was cancelled.
    composer->RunPicker = [this](TfrmSelSMSRoster& picker) {
        // Ticked in reverse number order, to show that the recipient text follows the order of
        // ticking and not that of the roster.
        for (const QString& user : { u"100002"_s, u"100001"_s }) {
            QListWidgetItem* row = test::RowOf(*picker.livRoster, user);
            row->setCheckState(Qt::Checked);
            picker.Recipients->RowClicked(row, true);
        }
        return true;
    };
    composer->selContractClick();
    EXPECT_EQ(composer->cbSelContract->currentText(), u"100002(100002);100001(100001);"_s);
    EXPECT_EQ(composer->InviteList->count(), 2);
    EXPECT_EQ(composer->InviteList->item(0)->text(), u"100002"_s + LangStr("MsgAudioRecorder", "013_fac"));

    // The picker starts with the chosen text's contacts ticked.
    QStringList ticked;
    // Only looks at the initial ticks, then cancels. The contacts come back in the order of the
    // recipient text.
    composer->RunPicker = [&ticked](TfrmSelSMSRoster& picker) {
        ticked = picker.Recipients->SelectedContacts();
        return false;
    };
    composer->selContractClick();
    EXPECT_EQ(ticked, (QStringList { u"100002@example.net"_s, u"100001@example.net"_s }));
}

TEST_F(SmsTest, TheConnectionDroppingWhileThePickerRunsEndsThePickerWithTheComposer)
{
    PushNumbers();
    // QPointer turns null when its object is deleted, so both can be checked after the windows are
    // gone.
    QPointer<TfrmBroadcastSMS> composer = Composer();
    QPointer<TfrmSelSMSRoster> seen;
    // Has to be set up before the click, which doesn't return until the picker's modal loop ends.
    // The callback deletes the windows while that loop is still running, so the code after the
    // loop must not touch the composer's members.
    test::WhenModal<TfrmSelSMSRoster>([&](TfrmSelSMSRoster& picker) {
        seen = &picker;
        session->FireEvent(EventSessionDisconnected, nullptr);
        // Runs the deletions inside the modal loop, the worst moment for them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    composer->selContractClick();
    // Deletes whatever was still waiting when the loop ended.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(composer.isNull());
    EXPECT_TRUE(seen.isNull());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(SmsTest, RecipientsAndSignaturesAreRememberedAcrossComposers)
{
    PushNumbers();
    // The name holds a semicolon, yet the recipient text is stored whole, as one item, and comes
    // back unchanged.
    Send(*Composer(), u"100001(Amy; B);"_s, u"签名 1"_s, u"hi"_s);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(test::ReadBytes(SmsUserFile(folder, u"alice"_s)),
        "<SmsUser count=\"1\"><item>100001(Amy; B);</item></SmsUser>\r\n");
    EXPECT_EQ(ReadSmsTexts(SmsNickFile(folder, u"alice"_s)), QStringList { u"签名 1"_s });

    TfrmBroadcastSMS* composer = Composer();
    EXPECT_FALSE(composer->NoSignatureFile);
    EXPECT_EQ(composer->cboPersonalSign->currentText(), u"签名 1"_s);
    EXPECT_EQ(composer->cbSelContract->itemText(0), u"100001(Amy; B);"_s);
    // The last signature is filled in at once, but the recipients are only offered in the list.
    // None is selected, so a new message can't go to the previous ones by accident.
    EXPECT_EQ(composer->cbSelContract->currentIndex(), -1);
}

TEST_F(SmsTest, ListFilesOfOlderClientsAreReadByTheirElementNames)
{
    const QString file = folder + u"old.xml"_s;
    // Here the element names are the texts, although names such as "100001(Amy);100002(Bob);" are
    // not valid XML, so a strict parser would reject the file. An empty "item" element counts as
    // the text "item". The count of 3 cuts off the fourth element.
    WriteAll(file, "<SmsUser count=\"3\"><100001(Amy);100002(Bob);/><abc/><item/><extra/></SmsUser>\r\n");
    EXPECT_EQ(ReadSmsTexts(file), (QStringList { u"100001(Amy);100002(Bob);"_s, u"abc"_s, u"item"_s }));
    WriteAll(file, "<SmsNick count=\"2\"><abc/><def/></SmsNick>\r\n");
    EXPECT_EQ(ReadSmsTexts(file), (QStringList { u"abc"_s, u"def"_s }));
    // A blank inside the name belongs to the text and doesn't start an attribute.
    WriteAll(file, u"<SmsNick count=\"1\"><我的 签名/></SmsNick>\r\n"_s.toUtf8());
    EXPECT_EQ(ReadSmsTexts(file), QStringList { u"我的 签名"_s });
}

TEST_F(SmsTest, ListFilesRoundTripAnyTextAndSkipEmptyLists)
{
    const QString file = folder + u"new.xml"_s;
    // Markup characters must be escaped, and the text "item" must not be confused with the element
    // name used for storing.
    const QStringList texts { u"1<2 & \"3\""_s, u"item"_s, u"a;b;"_s };
    ASSERT_TRUE(WriteSmsTexts(file, u"SmsUser"_s, texts));
    EXPECT_EQ(ReadSmsTexts(file), texts);
    // An empty list counts as written, but no file appears. A missing file in turn reads as an
    // empty list.
    ASSERT_TRUE(WriteSmsTexts(folder + u"empty.xml"_s, u"SmsUser"_s, {}));
    EXPECT_FALSE(QFile::exists(folder + u"empty.xml"_s));
    EXPECT_TRUE(ReadSmsTexts(folder + u"missing.xml"_s).isEmpty());
    // A count beyond the children reads what is there; a smaller one cuts the list.
    WriteAll(file, "<SmsUser count=\"1\"><item>a</item><item>b</item></SmsUser>");
    EXPECT_EQ(ReadSmsTexts(file), QStringList { u"a"_s });
}

TEST_F(SmsTest, AStoredHistoryKeepsOnlyItsMessagesSoThatItStaysReadable)
{
    // Found by fuzzing: an element without a name in a damaged file was kept, written back as
    // "<>" and the next read found no history at all.
    const QString file = folder + u"history.xml"_s;
    WriteAll(file, "<SmsHistory count=\"3\"><message from=\"1@sms.h\"><body>one</body></message>"
                   "<message from=\"2@sms.h\"><body>two</body></message><x><></x></SmsHistory>\r\n");
    const auto read = ReadSmsHistory(file);
    // The count says 3, but only the two message elements are kept; the damaged "x" element is
    // dropped on reading.
    ASSERT_EQ(read.size(), 2u);
    ASSERT_TRUE(WriteSmsHistory(file, read));
    const auto again = ReadSmsHistory(file);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1]->GetAttr(u"from"_s), u"2@sms.h"_s);
}

TEST_F(SmsTest, GatewayErrorsNameTheNumber)
{
    // An unknown code and an empty one fall back to the general text, the same as for 404.
    const QList<std::pair<QString, QString>> cases {
        { u"404"_s, u"向联系人100001发送短信失败"_s },
        { u"401"_s, u"向联系人100001发送短信失败，该联系人短信服务未开通或已经欠费"_s },
        { u"1007"_s, u"输入的RiloID100001格式不正确，短信发送失败"_s },
        { u"1008"_s, u"输入的RiloID100001超过9位，短信发送失败"_s },
        { u"1009"_s, u"向联系人100001发送的短信内容超过长度限制，发送失败"_s },
        { u"500"_s, u"向联系人100001发送短信失败"_s },
        { QString(), u"向联系人100001发送短信失败"_s },
    };
    for (const auto& [code, text] : cases) {
        toasts.clear();
        ShowSmsError(environment, u"100001"_s, code);
        EXPECT_EQ(toasts, QStringList { text }) << code.toStdString();
    }
}

TEST_F(SmsTest, ViewerPagesThroughStoredMessages)
{
    std::vector<std::unique_ptr<TXMLTag>> stored;
    for (int i = 1; i <= 5; ++i)
        stored.push_back(Sms(u"10000%1@sms.example.net"_s.arg(i), u"m%1"_s.arg(i)));
    // Stored before the viewer is created, because that is when it reads the history.
    ASSERT_TRUE(WriteSmsHistory(SmsHistoryFile(folder, u"alice"_s), stored));

    TfrmRecSMS* viewer = TfrmRecSMS::Instance(environment);
    viewer->show();
    // The viewer opens at the newest message, the last one in the file.
    EXPECT_EQ(viewer->lblCurSMS->text() + u"/"_s + viewer->lblTotalSMS->text(), u"5/5"_s);
    EXPECT_EQ(viewer->edtSenderRiloId->text(), u"100005"_s);
    // At the last message "next" does nothing.
    viewer->btnNextClick();
    EXPECT_EQ(viewer->lblCurSMS->text(), u"5"_s);
    viewer->btnPrevClick();
    EXPECT_EQ(viewer->lblCurSMS->text() + u"/"_s + viewer->lblTotalSMS->text(), u"4/5"_s);
    EXPECT_EQ(viewer->txtMsg->Text(), u"m4"_s);
    // Five steps back from message 4 would lead below the first, so the position stops at 1.
    for (int i = 0; i < 5; ++i)
        viewer->btnPrevClick();
    EXPECT_EQ(viewer->lblCurSMS->text(), u"1"_s);

    // A new message moves the viewer to the end, even though it was showing the first one.
    viewer->AddMessage(*Sms(u"100009@sms.example.net"_s, u"new"_s));
    EXPECT_EQ(viewer->lblCurSMS->text() + u"/"_s + viewer->lblTotalSMS->text(), u"6/6"_s);
    viewer->close();
    const auto history = ReadSmsHistory(SmsHistoryFile(folder, u"alice"_s));
    ASSERT_EQ(history.size(), 6u);
    EXPECT_EQ(history.back()->ToXml(), Sms(u"100009@sms.example.net"_s, u"new"_s)->ToXml());
    // The count in the file has to grow with the messages, as a smaller one could cut the list
    // when it is read.
    EXPECT_TRUE(test::ReadBytes(SmsHistoryFile(folder, u"alice"_s)).startsWith("<SmsHistory count=\"6\"><message "));
}

TEST_F(SmsTest, AnArrivingSmsIsKeptAtOnceAndOpeningOrClosingTheViewerRewritesNothing)
{
    const QString file = SmsHistoryFile(folder, u"alice"_s);
    // Blanks between the elements: a rewrite would show.
    const QByteArray stored = "<SmsHistory count=\"2\">\r\n <message type=\"sms\" from=\"100001@sms.example.net\">"
                              "<body>one</body></message>\r\n <message type=\"sms\" "
                              "from=\"100002@sms.example.net\"><body>two</body></message>\r\n</SmsHistory>\r\n";
    WriteAll(file, stored);
    // The environment is fetched through a callback, so the window can be made once and ask for it
    // when needed.
    const std::unique_ptr<TRecSmsWindow> routed = MakeRecSmsWindow([this] { return environment; });
    TfrmRecSMS* viewer = TfrmRecSMS::Instance(environment);
    // Creating the viewer already loads the two messages, before it is shown.
    ASSERT_EQ(viewer->Count(), 2);
    EXPECT_EQ(test::ReadBytes(file), stored);

    // In the file while the viewer is still open, as a client that ends now would leave it.
    routed->AddMessage(*Sms(u"100003@sms.example.net"_s, u"three"_s));
    routed->Show();
    const auto history = ReadSmsHistory(file);
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history.back()->ToXml(), Sms(u"100003@sms.example.net"_s, u"three"_s)->ToXml());

    // With the file gone, any write on closing would create it again, so its absence proves that
    // closing writes nothing.
    ASSERT_TRUE(QFile::remove(file));
    viewer->close();
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(SmsTest, ViewerCallsBackRepliesAndShowsTheProfile)
{
    Push(Both(u"100001"_s, { u"A"_s }));
    TfrmRecSMS* viewer = TfrmRecSMS::Instance(environment);
    viewer->AddMessage(*Sms(u"100001@sms.example.net"_s, u"hi"_s));
    viewer->show();
    viewer->btnSenderVCarClick();
    viewer->Button1Click();
    EXPECT_EQ(started,
        (QStringList { u"profile 100001@example.net"_s, u"call 100001 100001 100001@example.net"_s }));
    EXPECT_FALSE(viewer->isVisible());

    // The call has hidden the viewer, but no deferred deletes have run, so the pointer is still
    // valid and its reply button can be used.
    viewer->Button2Click();
    TfrmBroadcastSMS* composer = TfrmBroadcastSMS::Current();
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(composer->cbSelContract->currentText(), u"100001"_s);
    // Without a signature file the own nickname signs.
    EXPECT_EQ(composer->cboPersonalSign->currentText(), u"Alice"_s);
}

TEST_F(SmsTest, RoutingViewerDropsSmsOfBlockedSendersAndComesBackAfterClosing)
{
    // "deny" is the other direction of blocking. A message from such a sender must neither open a
    // viewer nor be shown by the Show() that follows.
    Push(Item(u"100002"_s, { u"A"_s }, u"subscription=\"both\" action=\"deny\""_s));
    const std::unique_ptr<TRecSmsWindow> routed = MakeRecSmsWindow([this] { return environment; });
    routed->AddMessage(*Sms(u"100002@example.net"_s, u"blocked"_s));
    routed->Show();
    EXPECT_EQ(TfrmRecSMS::Current(), nullptr);

    // This sender is not in the roster at all, and the message still gets through: only blocked
    // senders are dropped.
    routed->AddMessage(*Sms(u"100001@sms.example.net"_s, u"one"_s));
    routed->Show();
    ASSERT_NE(TfrmRecSMS::Current(), nullptr);
    EXPECT_TRUE(TfrmRecSMS::Current()->isVisible());
    TfrmRecSMS::Current()->close();
    // Really deletes the closed viewer, so that the next message has to create another one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(TfrmRecSMS::Current(), nullptr);

    // A new viewer reads what the closed one kept.
    routed->AddMessage(*Sms(u"100001@sms.example.net"_s, u"two"_s));
    // One message from the file plus the new one. AddMessage alone creates the viewer, without a
    // call to Show().
    EXPECT_EQ(TfrmRecSMS::Current()->Count(), 2);
}

} // namespace
} // namespace rilo
