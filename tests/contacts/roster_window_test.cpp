// The contact list window against a scripted session: rows, groups, presence pictures and
// counts, pushes, the menus' rules and the commands.

#include "contacts/roster_window.h"

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "text/language_strings.h"
#include "ui/panel_label.h"

#include "roster_fixture.h"
#include "support/log_capture.h"
#include "support/recording_services.h"
#include "support/recording_shell_services.h"
#include "support/session_fixture.h"
#include "support/skin_name_cases.h"
#include "support/test_files.h"
#include "support/widget_events.h"
#include "support/xml_fixture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>

#include <memory>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::RowTexts;
using test::XmlFixture;

// bob and carol in "Friends" (carol also in "Work"), dave in "Work", erin in no group, frank
// asked for, the transport "icq" in "Transports".
const QString kRoster = uR"(
    <item jid="bob@example.net" name="Bob" subscription="both"><group>Friends</group></item>
    <item jid="carol@example.net" name="Carol" subscription="both"><group>Friends</group><group>Work</group></item>
    <item jid="dave@example.net" name="dave" subscription="to"><group>Work</group></item>
    <item jid="erin@example.net" subscription="both"/>
    <item jid="frank@example.net" name="Frank" subscription="none" ask="subscribe"><group>Friends</group></item>
    <item jid="x@icq.example.net" name="Icq" subscription="both"><group>Transports</group></item>)"_s;

// Runs the window without a server: Receive feeds stanzas in as if they had arrived, and sent
// collects what the session writes. Questions to the user are answered from the fields answer and
// files, and effects are read back as rows, toasts, commands and stanzas.
class RosterWindowTest : public test::SessionFixture {
protected:
    static void SetUpTestSuite()
    {
        // Widgets need an application object, and the expected captions come from the language
        // strings, so both are prepared once before the first window is built.
        test::EnsureGuiApplication();
        LoadLanguageStrings(QString(), 936);
    }

    void SetUp() override
    {
        SessionFixture::SetUp();
        context.Ui = &ui;
        MakeConnectedSession();
        // Set before the window exists and before a roster is loaded, so the group "Transports" is
        // known as the transport group from the start.
        session->Prefs().SetString(u"roster_transport_grp"_s, u"Transports"_s);
        test::FillRosterImages(images);
        window = CreateDockable<TfrmRosterWindow>(context, &windows, *session, &images, &services);
        window->resize(200, 600);
        window->show();
        // The menu's name is noted instead of opening the menu, which would otherwise wait for a
        // user. As the menu is not shown, tests that need its entries brought up to date emit
        // aboutToShow themselves.
        window->Popup = [this](QMenu* menu, const QPoint&) { popups.append(menu->objectName()); };
        // A null answer, which is the default, acts as a cancelled question; any other value is
        // handed back as the typed text.
        window->AskText = [this](const QString&, const QString&, QString& value) {
            value = answer;
            return !answer.isNull();
        };
        window->ChooseFiles = [this] { return files; };
    }

    void TearDown() override
    {
        // The window was built on a reference to the session, so it has to go before the base
        // class tears the session down.
        delete window;
        SessionFixture::TearDown();
    }

    // The roster arrives with the items.
    void LoadRoster(const QString& items = kRoster)
    {
        // The reply must carry the id of the request, so the roster is fetched first and the id is
        // read from the last stanza sent. Anything sent between these two steps would give the
        // wrong id.
        session->Roster().Fetch();
        const QString id = XmlFixture(sent.last())->GetAttr(u"id"_s);
        Receive(uR"(<iq type="result" id=")"_s + id + uR"("><query xmlns="jabber:iq:roster">)"_s + items
            + u"</query></iq>"_s);
        // Removes the traces of loading, so a test sees just the stanzas and toasts it causes
        // itself. The service calls are kept, because some tests check what the arrival of the
        // roster triggered.
        sent.clear();
        ui.calls.Clear();
    }

    // Plays the server announcing a change of one item. Unlike the reply in LoadRoster it answers
    // no request, so a fixed id is enough.
    void Push(const QString& item)
    {
        Receive(
            uR"(<iq type="set" id="push"><query xmlns="jabber:iq:roster">)"_s + item + u"</query></iq>"_s);
    }

    // With an empty type the attribute is left out, which in XMPP means the sender is available;
    // "unavailable" takes that resource offline.
    void Presence(const QString& from, const QString& children = QString(), const QString& type = QString())
    {
        Receive(uR"(<presence from=")"_s + from + u'"'
            + (type.isEmpty() ? QString() : uR"( type=")"_s + type + u'"') + u'>' + children
            + u"</presence>"_s);
    }

    TRosterModel& Model() { return window->Model(); }
    QStringList Rows() { return RowTexts(Model()); }
    // Compares the whole caption, including a group's counts: "Work(0/2)" no longer matches once a
    // member comes online. The first match wins, so Carol is found in "Friends" although she also
    // has a row in "Work". Returns -1 when nothing matches.
    int RowOf(const QString& caption)
    {
        for (int row = 0; row < Model().Count(); ++row) {
            if (Model().Look(row).Caption == caption)
                return row;
        }
        return -1;
    }
    // A missing caption fails the test, but the assertion just leaves this helper and the calling
    // test goes on.
    void Select(const QString& caption)
    {
        const int row = RowOf(caption);
        ASSERT_GE(row, 0) << caption.toStdString();
        window->LvUsers->selectionModel()->setCurrentIndex(
            Model().index(row), QItemSelectionModel::ClearAndSelect);
    }
    // Right click on a row (-1: the background).
    void RightClick(int row)
    {
        // The background point lies two pixels above the bottom of the viewport, which is below
        // the rows as long as they do not fill the window's height.
        const QPoint pos = row < 0 ? QPoint(5, window->LvUsers->viewport()->height() - 2)
                                   : window->LvUsers->visualRect(Model().index(row)).center();
        window->LvUsersContextPopup(pos);
    }
    // The text typed into the open inline editor, committed.
    void Type(const QString& text)
    {
        ASSERT_TRUE(window->edtInputQueryW->isVisible());
        window->edtInputQueryW->setText(text);
        window->edtInputQueryWExit();
    }
    // Reads the first argument of each recorded ShowRiser call, in the order they were shown.
    // ShowRiserAction goes to the services and appears in Commands instead.
    QStringList Toasts() const
    {
        QStringList texts;
        for (const test::Call& call : ui.calls.All()) {
            if (call.name == u"ShowRiser"_s)
                texts.append(call.args.first());
        }
        return texts;
    }
    // The calls of the services but the snapshot's and the roster's arrival.
    QStringList Commands() const
    {
        QStringList texts;
        for (const test::Call& call : services.calls.All()) {
            if (!call.name.contains(u"Snapshot"_s) && call.name != u"RosterArrived"_s)
                texts.append(call.Text());
        }
        return texts;
    }
    // Counts stanzas rather than occurrences: one stanza holding the marker twice adds one.
    int SentCount(const QString& marker) const
    {
        return static_cast<int>(
            std::count_if(sent.begin(), sent.end(), [&](const QString& t) { return t.contains(marker); }));
    }

    // The window works with these objects by pointer, so they are fixture members that live on
    // until after TearDown has deleted it.
    test::RecordingUi ui;
    test::RecordingShellWindow windows;
    test::RecordingRosterServices services;
    TImageList images { 24, 24 };
    TfrmRosterWindow* window = nullptr;
    QStringList popups;
    QString answer;
    QStringList files;
};

// ---- rows, groups and pictures ----

TEST_F(RosterWindowTest, ContactsAppearInTheirGroupsWithTheDefaultGroupLastAndNoTransportGroup)
{
    // The list stays hidden until a roster has arrived, even when the window itself is shown.
    EXPECT_TRUE(window->LvUsers->isHidden());
    LoadRoster();
    EXPECT_FALSE(window->LvUsers->isHidden());
    // Carol has a row in both of her groups and counts in each total: Friends has Bob, Carol and
    // Frank, Work has Carol and dave. Frank's unanswered request gives picture 5, and erin, who
    // has no name, is shown by her JID.
    EXPECT_EQ(Rows(),
        (QStringList { u"Friends(0/3) -"_s, u"  Bob #0"_s, u"  Carol #0"_s, u"  Frank #5"_s, u"Work(0/2) -"_s,
            u"  Carol #0"_s, u"  dave #0"_s, u"其他联系人(0/1) -"_s, u"  erin@example.net #0"_s }));
    EXPECT_EQ(services.calls.Names().filter(u"RosterArrived"_s).size(), 1);
    EXPECT_TRUE(services.calls.Names().contains(u"WriteRosterSnapshot"_s));
}

TEST_F(RosterWindowTest, AMissingSoundCardIsToldAfterTheFirstRosterOnlyNotAtEveryLogin)
{
    services.soundCard = false;
    // The event loop runs before the calls are counted, so a message the window has queued for
    // later is not missed.
    const auto told = [this] {
        QCoreApplication::processEvents();
        return services.calls.Names().filter(u"ShowNoSoundCardMessage"_s).size();
    };
    LoadRoster();
    EXPECT_EQ(told(), 1);
    // The next logins' rosters (the window lives for the whole run).
    window->RosterCallback(EventRosterEnd, nullptr, nullptr);
    window->RosterCallback(EventRosterEnd, nullptr, nullptr);
    EXPECT_EQ(told(), 1);
}

TEST_F(RosterWindowTest, CollapsedRosterPreferenceLeavesGroupsClosedAndAClickToggles)
{
    session->Prefs().SetBool(u"roster_collapsed"_s, true);
    LoadRoster();
    // Closed groups contribute no contact rows, yet their counts are already complete.
    EXPECT_EQ(Rows(), (QStringList { u"Friends(0/3) +"_s, u"Work(0/2) +"_s, u"其他联系人(0/1) +"_s }));
    window->LvUsersClick(RowOf(u"Work(0/2)"_s));
    EXPECT_EQ(Rows(),
        (QStringList { u"Friends(0/3) +"_s, u"Work(0/2) -"_s, u"  Carol #0"_s, u"  dave #0"_s,
            u"其他联系人(0/1) +"_s }));
    // The group is looked up again by caption; opening it left the counts alone, so the same text
    // still finds it.
    window->LvUsersClick(RowOf(u"Work(0/2)"_s));
    EXPECT_EQ(Rows().size(), 3);
}

TEST_F(RosterWindowTest, PresencesChangePicturesOrderAndCountsAndOfflineRestoresThem)
{
    session->Prefs().SetBool(u"inline_status"_s, true);
    // The window takes up a changed preference when it gets this event, so setting the value alone
    // would not be enough here.
    window->SessionCallback(EventSessionPrefs, nullptr);
    LoadRoster();
    struct Case {
        QString children;
        QString row;
    } cases[] = {
        { QString(), u"  Carol #1"_s },
        { u"<show>away</show><status>lunch</status>"_s, u"  Carol(lunch) #2"_s },
        { u"<show>xa</show>"_s, u"  Carol #6"_s },
        { u"<show>dnd</show><status>busy</status>"_s, u"  Carol(busy) #3"_s },
        { u"<show>chat</show>"_s, u"  Carol #1"_s },
    };
    for (const Case& c : cases) {
        // The resource stays the same throughout, so each presence replaces the one before. The
        // "xa" case without a status also proves that the text "lunch" does not linger in the
        // caption.
        Presence(u"carol@example.net/desk"_s, c.children);
        // Online contacts come first in both of carol's groups.
        EXPECT_EQ(Rows().mid(0, 3), (QStringList { u"Friends(1/3) -"_s, c.row, u"  Bob #0"_s }))
            << c.children.toStdString();
        // Friends takes rows 0 to 3, its header and three contacts, so the header of Work is row
        // 4.
        EXPECT_EQ(Rows().mid(4, 2), (QStringList { u"Work(1/2) -"_s, c.row }));
    }
    // Going offline puts Carol back behind Bob in name order, drops her status text and takes her
    // out of the online count.
    Presence(u"carol@example.net/desk"_s, QString(), u"unavailable"_s);
    EXPECT_EQ(Rows().mid(0, 4),
        (QStringList { u"Friends(0/3) -"_s, u"  Bob #0"_s, u"  Carol #0"_s, u"  Frank #5"_s }));
}

TEST_F(RosterWindowTest, PicturesFollowPrivacyRequestAndGender)
{
    LoadRoster();
    // The pointer stays usable through the loop because no push removes or replaces the item in
    // this test.
    TJabberRosterItem* bob = session->Roster().Find(u"bob@example.net"_s);
    Presence(u"bob@example.net/r"_s, u"<show>away</show>"_s);
    struct Case {
        QString action;
        QString gender;
        // The pictures for "girl" have no common offset: 2 becomes 70, which is 68 more, while 14
        // becomes 78, which is 64 more. That is why each pair is spelled out.
        int image;
    } cases[] = {
        { QString(), QString(), 2 },
        { QString(), u"girl"_s, 70 },
        { u"deny"_s, QString(), 14 },
        { u"deny"_s, u"girl"_s, 78 },
        { u"stop"_s, QString(), 15 },
        { u"stop"_s, u"girl"_s, 79 },
        { u"block"_s, QString(), 0 },
        { u"block"_s, u"girl"_s, 68 },
    };
    for (const Case& c : cases) {
        bob->action = c.action;
        bob->gender = c.gender;
        // The fields are written directly on the item, which tells nobody, so the render event is
        // fired by hand to bring the row up to date.
        session->FireRosterEvent(EventRosterRenderItem, nullptr, bob);
        EXPECT_EQ(Model().Look(RowOf(u"Bob"_s)).Image, c.image)
            << c.action.toStdString() << c.gender.toStdString();
    }
    // Every online contact of Friends blocks the user: none counts as online.
    EXPECT_GE(RowOf(u"Friends(0/3)"_s), 0);
}

TEST_F(RosterWindowTest, AnEmptyGroupShowsTheGreyRowWhichOpensNoMenu)
{
    LoadRoster(
        uR"(<item jid="bob@example.net" name="Bob" subscription="both"><group>Friends</group></item>)"_s);
    // Hiding offline contacts takes away Bob's row but not his place in the total, so the header
    // reads 0/1 above the grey row. The default group is shown even with nobody in it.
    session->Prefs().SetBool(u"roster_only_online"_s, true);
    window->SessionCallback(EventSessionPrefs, nullptr);
    EXPECT_EQ(Rows(),
        (QStringList { u"Friends(0/1) -"_s, u"  ~将联系人拖到该组中"_s, u"其他联系人(0/0) -"_s,
            u"  ~将联系人拖到该组中"_s }));
    RightClick(1);
    EXPECT_TRUE(popups.isEmpty());
    // Bob's first presence brings his row back in place of the grey one.
    Presence(u"bob@example.net/r"_s);
    EXPECT_EQ(Rows().mid(0, 2), (QStringList { u"Friends(1/1) -"_s, u"  Bob #1"_s }));
}

// Items kept under a full JID are found by it; their rows follow the presence unless it goes
// offline, and then too when the roster holds the "/registered" item beside it.
TEST_F(RosterWindowTest, PresencesOfItemsKeptUnderAFullJidFollowTheRegisteredRule)
{
    LoadRoster(uR"(
        <item jid="kim@example.net/desk" name="Kim" subscription="both"><group>Lab</group></item>
        <item jid="lee@example.net/desk" name="Lee" subscription="both"><group>Lab</group></item>
        <item jid="lee@example.net/registered" name="LeeGate" subscription="both"><group>Transports</group></item>)"_s);
    session->Prefs().SetBool(u"roster_only_online"_s, true);
    window->SessionCallback(EventSessionPrefs, nullptr);
    // The contact rows, without the group rows.
    auto contacts = [this] { return Rows().filter(QRegularExpression(u"^  [KL]"_s)); };
    ASSERT_TRUE(contacts().isEmpty());

    struct Step {
        const char* from;
        const char* type;
        QStringList rows;
    };
    // When Lee goes offline her group is refreshed as a whole, so Kim's leftover offline row
    // disappears along with hers and no contact remains.
    const std::vector<Step> steps = {
        { "kim@example.net/desk", "", { u"  Kim #1"_s } },
        { "lee@example.net/desk", "", { u"  Kim #1"_s, u"  Lee #1"_s } },
        // Going offline: only the item with the "/registered" item beside it is refreshed (and
        // with it its group); the kept row shows the presence of the moment.
        { "kim@example.net/desk", "unavailable", { u"  Kim #0"_s, u"  Lee #1"_s } },
        { "lee@example.net/desk", "unavailable", {} },
    };
    for (const Step& step : steps) {
        // An empty type in the table becomes an empty string, for which Presence leaves the
        // attribute out and so announces the contact as online.
        Presence(QString::fromLatin1(step.from), QString(), QString::fromLatin1(step.type));
        EXPECT_EQ(contacts(), step.rows) << step.from << " " << step.type;
    }
    // Both contacts are hidden but still counted, and the item in the transport group adds nothing
    // to the total.
    EXPECT_TRUE(Rows().contains(u"Lab(0/2) -"_s)) << Rows().join(u'|').toStdString();
}

TEST_F(RosterWindowTest, SignAndAliasDisplayFollowTheirToggles)
{
    LoadRoster(
        uR"(<item jid="bob@example.net" name="Bob" alias="Bobby" subscription="both"><group>F</group></item>)"_s);
    // The sign is put on the item by hand, as the roster XML in this test carries none; the toggle
    // that follows makes it appear.
    session->Roster().Find(u"bob@example.net"_s)->sign = u"hi"_s;
    window->popIdiographClick();
    EXPECT_GE(RowOf(u"Bob(hi)"_s), 0);
    // The alias takes the place of the name while the sign in brackets stays, so the two toggles
    // work independently.
    window->popAliasClick();
    EXPECT_GE(RowOf(u"Bobby(hi)"_s), 0);
    window->close();
    EXPECT_TRUE(session->Prefs().GetBool(u"show_idiograph"_s));
}

TEST_F(RosterWindowTest, ClosingWithAPreferencesFileThatCannotBeWrittenKeepsTheToggleInMemory)
{
    // Writing is blocked before the toggle and the close, so the attempt to save is bound to fail.
    // It must end in a log entry, not in an exception or a window that stays open.
    ASSERT_TRUE(test::BlockFileWrites(session->Prefs().FileName()));
    test::LogCapture log;
    window->popIdiographClick();
    EXPECT_NO_THROW(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(session->Prefs().GetBool(u"show_idiograph"_s));
    EXPECT_TRUE(log.Contains(u"preferences not saved"_s));
}

TEST_F(RosterWindowTest, ASkinReplacesTheGroupPicturesOnlyWhenItHasThem)
{
    QImage expanded(24, 24, QImage::Format_RGB32);
    expanded.fill(Qt::red);
    // Kept for comparison, because the skin made below supplies a picture for expanded groups and
    // none for collapsed ones.
    const QImage before = images.Image(kImageGroupCollapsed);
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"Jade/rosterwindow"_s)));
    ASSERT_TRUE(expanded.save(dir.filePath(u"Jade/rosterwindow/contentrelatorsub.bmp"_s), "BMP"));
    window->LoadSkin(dir.filePath(u"Jade"_s));
    EXPECT_EQ(images.Image(kImageGroupExpanded).pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(images.Image(kImageGroupCollapsed), before);
    // A skin folder that does not exist changes nothing: the red picture of the previous skin
    // stays, and the built-in one is not restored.
    window->LoadSkin(dir.filePath(u"Missing"_s));
    EXPECT_EQ(images.Image(kImageGroupExpanded).pixelColor(5, 5), QColor(Qt::red));
}

TEST_F(RosterWindowTest, TheActiveSkinIsLoadedAtCreationUnlessItIsTheBuiltInOne)
{
    QImage red(24, 24, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray picture;
    QBuffer buffer(&picture);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && red.save(&buffer, "BMP"));
    for (const test::TSkinNameCase& c : test::kSkinNameCases) {
        SCOPED_TRACE(::testing::Message() << c.program << " " << c.skin);
        const QString program = dir.filePath(QString::fromLatin1(c.program)) + u'/';
        // Every skin folder a name could lead to holds the picture.
        ASSERT_TRUE(test::LayOutSkinCandidates(program, u"RosterWindow/ContentRelatorSub.bmp"_s, picture));
        // The program folder and the skin name must both be in place before the window is created,
        // since the skin is chosen during creation.
        context.SetProgramFolder(program);
        session->Prefs().SetString(u"activeskin_path"_s, QString::fromLatin1(c.skin));
        test::FillRosterImages(images);
        const QImage builtIn = images.Image(kImageGroupExpanded);
        // This second window shares the image list with the fixture's own, so its skin shows in
        // images. It is deleted at the end of each round.
        std::unique_ptr<TfrmRosterWindow> skinned(
            CreateDockable<TfrmRosterWindow>(context, &windows, *session, &images, &services));
        if (c.loaded)
            EXPECT_EQ(images.Image(kImageGroupExpanded).pixelColor(5, 5), QColor(Qt::red));
        else
            EXPECT_EQ(images.Image(kImageGroupExpanded), builtIn);
    }
}

// ---- the reconnect countdown ----

TEST_F(RosterWindowTest, TheCountdownShowsItsCaptionsAndItsLinkCancels)
{
    int cancels = 0;
    window->OnCancelConnect = [&] { ++cancels; };
    EXPECT_FALSE(window->panConnect->isVisible());
    // The first text is the link and the second the status line; giving either makes the panel
    // appear.
    window->ShowConnectCaptions(u"点击这里取消连接"_s, u"重新连接4 秒."_s);
    EXPECT_TRUE(window->panConnect->isVisible());
    EXPECT_EQ(window->lblStatus->text(), u"重新连接4 秒."_s);
    test::Click(*window->lblLogin);
    EXPECT_EQ(cancels, 1);

    // The link cancels only while it reads the cancel text.
    window->ShowConnectCaptions(u"登陆"_s, QString());
    test::Click(*window->lblLogin);
    EXPECT_EQ(cancels, 1);
    // Two empty texts hide the panel again, so no separate call is needed to end the countdown.
    window->ShowConnectCaptions(QString(), QString());
    EXPECT_FALSE(window->panConnect->isVisible());
}

// ---- pushes, removals and disconnection ----

TEST_F(RosterWindowTest, PushesAddMoveAndRemoveRows)
{
    LoadRoster();
    Push(uR"(<item jid="gus@example.net" name="Gus" subscription="both"><group>Work</group></item>)"_s);
    // The names are sorted without regard to case: dave stands between Carol and Gus, whereas a
    // case-sensitive order would put him last.
    EXPECT_EQ(
        Rows().mid(4, 4), (QStringList { u"Work(0/3) -"_s, u"  Carol #0"_s, u"  dave #0"_s, u"  Gus #0"_s }));
    // Carol leaves Work only.
    Push(
        uR"(<item jid="carol@example.net" name="Carol" subscription="both"><group>Friends</group></item>)"_s);
    EXPECT_EQ(RowOf(u"Work(0/2)"_s), 4);
    EXPECT_EQ(Rows().filter(u"Carol"_s).size(), 1);
    // The removal names no group; the row is found through the JID alone, and the total of Friends
    // falls from 3 to 2.
    Push(uR"(<item jid="bob@example.net" subscription="remove"/>)"_s);
    EXPECT_EQ(RowOf(u"Bob"_s), -1);
    EXPECT_EQ(Rows().first(), u"Friends(0/2) -"_s);
}

TEST_F(RosterWindowTest, CountsOfACollapsedGroupFollowPresencesMovesAndRemovals)
{
    session->Prefs().SetBool(u"roster_collapsed"_s, true);
    LoadRoster();
    ASSERT_EQ(Rows(), (QStringList { u"Friends(0/3) +"_s, u"Work(0/2) +"_s, u"其他联系人(0/1) +"_s }));
    // The counts have to be worked out without contact rows, as all groups are closed; one
    // presence raises both of Carol's groups.
    Presence(u"carol@example.net/r"_s);
    EXPECT_EQ(Rows(), (QStringList { u"Friends(1/3) +"_s, u"Work(1/2) +"_s, u"其他联系人(0/1) +"_s }));
    // An item without a group belongs to the default group. Carol takes her online state along:
    // Friends goes from 1/3 to 0/2, Work from 1/2 to 0/1, and the default group from 0/1 to 1/2.
    Push(uR"(<item jid="carol@example.net" name="Carol" subscription="both"/>)"_s);
    EXPECT_EQ(Rows(), (QStringList { u"Friends(0/2) +"_s, u"Work(0/1) +"_s, u"其他联系人(1/2) +"_s }));
    Push(uR"(<item jid="carol@example.net" subscription="remove"/>)"_s);
    EXPECT_EQ(Rows(), (QStringList { u"Friends(0/2) +"_s, u"Work(0/1) +"_s, u"其他联系人(0/1) +"_s }));
}

TEST_F(RosterWindowTest, AFoldedGroupsCaptionIsRepaintedWhenItsCountsChange)
{
    session->Prefs().SetBool(u"roster_collapsed"_s, true);
    LoadRoster();
    // The rows whose captions the view is told to draw again.
    QSet<int> repainted;
    // Connected after loading, so the changes made while the list was filled are not collected. A
    // signal may cover several rows, so the whole range from first to last is noted.
    QObject::connect(&Model(), &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
        for (int row = from.row(); row <= to.row(); ++row)
            repainted.insert(row);
    });
    Presence(u"carol@example.net/r"_s);
    EXPECT_TRUE(repainted.contains(0) && repainted.contains(1)) << repainted.size(); // Friends and Work hold carol

    // Without clearing, rows 0 and 1 would still be in the set from the presence and the next
    // check would prove nothing about the push.
    repainted.clear();
    Push(uR"(<item jid="carol@example.net" name="Carol" subscription="both"/>)"_s);
    // She leaves both for the default group.
    EXPECT_TRUE(repainted.contains(0) && repainted.contains(1) && repainted.contains(2)) << repainted.size();
}

TEST_F(RosterWindowTest, APushWithSubscriptionUnsubscribeLeavesNoRow)
{
    LoadRoster();
    ASSERT_FALSE(Rows().filter(u"Bob"_s).isEmpty());
    // The window and the roster treat this subscription like "remove": the row, the count and the
    // item itself all go.
    Push(uR"(<item jid="bob@example.net" subscription="unsubscribe"/>)"_s);
    EXPECT_EQ(Rows().filter(u"Bob"_s), QStringList());
    EXPECT_EQ(Rows().first(), u"Friends(0/2) -"_s);
    EXPECT_EQ(session->Roster().Find(u"bob@example.net"_s), nullptr);
}

TEST_F(RosterWindowTest, ARemovedContactsSelectedRowReachesNothingFreed)
{
    LoadRoster();
    Presence(u"bob@example.net/r"_s);
    Select(u"Bob"_s);
    // The value 1 means that a contact is selected, which makes sure the removal below really hits
    // the current row.
    ASSERT_EQ(window->GetSelectionKind(), 1);
    Push(uR"(<item jid="bob@example.net" subscription="remove"/>)"_s);
    // A late presence for a contact that is no longer in the roster must find no item and bring no
    // row back.
    Presence(u"bob@example.net/r"_s, QString(), u"unavailable"_s);
    ASSERT_EQ(session->Roster().Find(u"bob@example.net"_s), nullptr);
    // The selection moved on or went; the commands and the painting only look contacts up.
    window->GetSelectionKind();
    EXPECT_NE(window->CurrentJid, u"bob@example.net"_s);
    // These commands act on whatever is selected now, possibly another contact or nothing. They
    // may do something, but no call may carry Bob's JID, and painting must cope with the changed
    // rows.
    window->popChatClick();
    window->N6Click();
    window->popRenameClick();
    window->LvUsers->grab();
    for (const test::Call& call : services.calls.All())
        EXPECT_FALSE(call.args.join(u' ').contains(u"bob@"_s)) << call.Text().toStdString();
}

TEST_F(RosterWindowTest, DisconnectingEmptiesTheListWhileAnAliasIsBeingTyped)
{
    LoadRoster();
    Select(u"Bob"_s);
    // Opens the inline editor on Bob's row, so the disconnect removes the very row that is being
    // edited.
    window->popRenameClick();
    session->Disconnect();
    EXPECT_EQ(Model().Count(), 0);
    // After the disconnect nothing of the old list may remain: no current contact, no status
    // picture and no open editor, which would otherwise commit text for a contact that is gone.
    EXPECT_EQ(window->CurrentItem(), nullptr);
    EXPECT_EQ(window->StatusImage, 0);
    EXPECT_FALSE(window->edtInputQueryW->isVisible());
    EXPECT_TRUE(services.calls.Names().contains(u"CloseSnapshotSection"_s));
    // Forces a repaint of the empty list, which would show up any drawing code that still expects
    // an item.
    window->LvUsers->grab();
}

TEST_F(RosterWindowTest, APushAfterTheRosterAsksOnceForTheVCardWhoseNicknameRenamesTheContact)
{
    LoadRoster();
    Push(uR"(<item jid="gus@example.net" name="gus" subscription="both"><group>Work</group></item>)"_s);
    // Loading the roster asks for no card, as sent was cleared afterwards and a single request is
    // counted for the one pushed contact.
    ASSERT_EQ(SentCount(u"vcard-temp"_s), 1);
    const QString id = XmlFixture(sent.filter(u"vcard-temp"_s).first())->GetAttr(u"id"_s);
    EXPECT_TRUE(sent.filter(u"vcard-temp"_s).first().contains(u"<portraitid/>"_s));
    sent.clear();
    // The reply repeats the id of the request, which is how the session ties it to the waiting
    // question about Gus.
    Receive(uR"(<iq type="result" from="gus@example.net" id=")"_s + id
        + uR"("><vCard xmlns="vcard-temp"><nickname>Gustav</nickname></vCard></iq>)"_s);
    // The nickname is sent to the server as the contact's new name, and the row shows it although
    // no push has confirmed it yet.
    EXPECT_EQ(SentCount(u"name=\"Gustav\""_s), 1);
    EXPECT_GE(RowOf(u"Gustav"_s), 0);
}

// ---- menus ----

TEST_F(RosterWindowTest, ContactMenuEnablesByRequestAndLabelsTheBlockEntry)
{
    LoadRoster();
    RightClick(RowOf(u"Frank"_s));
    ASSERT_EQ(popups, QStringList { u"popRoster"_s });
    const QMenu& menu = *window->Menus->popRoster;
    // Emitted by hand because the replaced Popup does not show the menu; the enabled state of the
    // entries is set in answer to this signal.
    emit window->Menus->popRoster->aboutToShow();
    // For a request that is still unanswered, 12 of the 14 entries are disabled, leaving "N26" and
    // the move to another group.
    EXPECT_EQ(test::MenuState(menu),
        (QStringList { u"!MenuItem1"_s, u"!N6"_s, u"!popAudioChat"_s, u"!N22"_s, u"!N25"_s, u"!N20"_s,
            u"!N27"_s, u"!N28"_s, u"N26"_s, u"!popBlock"_s, u"!popRename"_s, u"!popAlias"_s, u"!N33"_s,
            u"popChangeGrp"_s }));

    // Set directly on the item before the right click, so the block entry offers to lift the
    // block: its text changes and triggering it sends "allow".
    session->Roster().Find(u"bob@example.net"_s)->action = u"deny"_s;
    RightClick(RowOf(u"Bob"_s));
    emit window->Menus->popRoster->aboutToShow();
    EXPECT_EQ(test::MenuState(menu),
        (QStringList { u"MenuItem1"_s, u"N6"_s, u"popAudioChat"_s, u"N22"_s, u"!N25"_s, u"N20"_s, u"N27"_s,
            u"N28"_s, u"N26"_s, u"popBlock"_s, u"popRename"_s, u"popAlias"_s, u"N33"_s, u"popChangeGrp"_s }));
    EXPECT_EQ(window->Menus->popBlock->text(), u"取消阻止"_s);
    window->Menus->popBlock->trigger();
    EXPECT_EQ(SentCount(u"action=\"allow\""_s), 1);

    RightClick(RowOf(u"Carol"_s));
    // The label is already right without aboutToShow, so it is set by the right click itself. It
    // must also lose the text left from Bob's menu.
    EXPECT_EQ(window->Menus->popBlock->text(), u"阻止"_s);
    window->Menus->popBlock->trigger();
    EXPECT_EQ(SentCount(u"action=\"deny\""_s), 1);
}

TEST_F(RosterWindowTest, MoveToListsTheGroupsInReverseAndSendsOnlyTheNewGroup)
{
    LoadRoster();
    RightClick(RowOf(u"Bob"_s));
    emit window->Menus->popRoster->aboutToShow();
    QStringList groups;
    // The submenu is filled when the contact menu is about to show, so its entries are read after
    // that signal. Their order is kept in groups, which later turns a name into an action's
    // position.
    for (const QAction* action : window->Menus->popChangeGrp->actions())
        groups.append(action->text());
    QStringList reversed = session->Roster().GroupNames();
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(groups, reversed);
    // Bob is already in Friends, so choosing it again must send nothing.
    window->Menus->popChangeGrp->actions().at(groups.indexOf(u"Friends"_s))->trigger();
    EXPECT_EQ(SentCount(u"jabber:iq:roster"_s), 0);
    window->Menus->popChangeGrp->actions().at(groups.indexOf(u"Work"_s))->trigger();
    ASSERT_EQ(SentCount(u"jabber:iq:roster"_s), 1);
    // The item holds the new group alone, which moves Bob instead of adding him to a second group.
    EXPECT_TRUE(
        sent.last().contains(uR"(<item jid="bob@example.net" name="Bob"><group>Work</group></item>)"_s));
}

TEST_F(RosterWindowTest, GroupAndBackgroundMenus)
{
    LoadRoster();
    RightClick(RowOf(u"Work(0/2)"_s));
    EXPECT_EQ(popups.last(), u"popGroup"_s);
    // The entry names what it will do, so it reads differently for an open and a closed group;
    // triggering it closes Work and dave's row disappears.
    EXPECT_EQ(window->Menus->mnuExpandGrp->text(), u"收起"_s);
    window->Menus->mnuExpandGrp->trigger();
    EXPECT_EQ(RowOf(u"dave"_s), -1);
    // The right click is repeated because the text is set when the menu is asked for, not when the
    // group closes.
    RightClick(RowOf(u"Work(0/2)"_s));
    EXPECT_EQ(window->Menus->mnuExpandGrp->text(), u"展开"_s);

    RightClick(-1);
    EXPECT_EQ(popups.last(), u"popActions"_s);
    EXPECT_TRUE(window->Menus->popAddContact->isVisible());
    EXPECT_TRUE(window->Menus->popAddGroup->isVisible());
    window->Menus->popAddContact->trigger();
    window->Menus->popBroadCastMsg->trigger();
    // The two entries take different routes, one to the main window's click handler and one to a
    // composer, and both end in the services in the order they were triggered.
    EXPECT_EQ(Commands(), (QStringList { u"mnuAddContactClick"_s, u"ShowBroadcastComposer"_s }));
}

// ---- group names ----

TEST_F(RosterWindowTest, ABadNewGroupNameIsRefusedWithAToastAndNothingIsSent)
{
    LoadRoster();
    const int rows = Model().Count();
    struct Case {
        QString name;
        // An empty toast means the name is dropped silently. That holds for the 51 characters,
        // while a name made of spaces and the taken or reserved names each bring a message.
        QString toast;
    } cases[] = {
        { u"   "_s, u"该组不能被修改"_s },
        { u"其他联系人"_s, u"这个组已经存在!"_s },
        { u"脱机"_s, u"这个组已经存在!"_s },
        { u"Work"_s, u"这个组已经存在!"_s },
        { QString(51, u'x'), QString() },
    };
    for (const Case& c : cases) {
        ui.calls.Clear();
        window->BeginNewGroup();
        // BeginNewGroup adds a temporary row to type in, and a refused name has to take it away
        // again, so the count goes up by one and back.
        EXPECT_EQ(Model().Count(), rows + 1);
        Type(c.name);
        EXPECT_EQ(Model().Count(), rows) << c.name.toStdString();
        EXPECT_EQ(Toasts(), c.toast.isEmpty() ? QStringList() : QStringList { c.toast })
            << c.name.toStdString();
    }
    EXPECT_TRUE(sent.isEmpty());

    QString fired;
    session->RegisterCallback(
        EventRosterNewGroup, [&](const QString&, TXMLTag* tag) { fired = tag->GetAttr(u"name"_s); });
    window->BeginNewGroup();
    // The spaces around the name are cut off before it is announced and stored, so the event
    // carries "Family".
    Type(u" Family "_s);
    EXPECT_EQ(fired, u"Family"_s);
    EXPECT_TRUE(session->Roster().GroupNames().contains(u"Family"_s));
    // The new group is sorted in by name, ahead of Friends, and starts closed with 0/0, so it
    // shows no grey row beneath it.
    EXPECT_EQ(Rows().mid(0, 2), (QStringList { u"Family(0/0) +"_s, u"Friends(0/3) -"_s }));
}

TEST_F(RosterWindowTest, RenamingAGroupRefusesReservedEmptyAndTakenNamesAndSendsAGoodOne)
{
    LoadRoster();
    Select(u"其他联系人(0/1)"_s);
    window->popGrpRenameClick();
    EXPECT_EQ(Toasts(), QStringList { u"该组不能被修改"_s });
    // The default group is refused before editing begins, unlike a bad new name, which is refused
    // on commit.
    EXPECT_FALSE(window->edtInputQueryW->isVisible());

    for (const QString& name : { u""_s, u"Friends"_s, u"其他联系人"_s, u"联机"_s }) {
        ui.calls.Clear();
        // The group is selected and renaming started afresh for each name; finding "Work(0/2)"
        // again also shows that the refused name left the caption unchanged.
        Select(u"Work(0/2)"_s);
        window->popGrpRenameClick();
        Type(name);
        EXPECT_EQ(Toasts().size(), 1) << name.toStdString();
    }
    EXPECT_TRUE(sent.isEmpty());
    ui.calls.Clear();
    Select(u"Work(0/2)"_s);
    window->popGrpRenameClick();
    Type(QString(51, u'w'));
    // A name that is too long gets a toast here, whereas creating a group with such a name ends
    // without one.
    EXPECT_EQ(Toasts(), QStringList { u"组名过长，请重新输入"_s });

    Select(u"Work(0/2)"_s);
    window->popGrpRenameClick();
    Type(u"Job"_s);
    // The rename is sent contact by contact: Carol and dave are in Work, so two stanzas carry the
    // new group.
    EXPECT_EQ(SentCount(u"<group>Job</group>"_s), 2);
    const int job = RowOf(u"Job(0/2)"_s);
    ASSERT_GE(job, 0);
    // Before the server's pushes come back, the rows below already belong to the new name.
    EXPECT_EQ(Model().Row(job + 1).Group, u"Job"_s);
}

TEST_F(RosterWindowTest, AnAliasOfMoreThanFiftyCharactersIsNotApplied)
{
    LoadRoster();
    Select(u"Bob"_s);
    window->popRenameClick();
    Type(QString(51, u'a'));
    EXPECT_TRUE(sent.isEmpty());
    Select(u"Bob"_s);
    window->popRenameClick();
    // Reopening the editor shows the old name, so the refused text was neither applied nor
    // remembered.
    EXPECT_EQ(window->edtInputQueryW->text(), u"Bob"_s);
    Type(u"Bobby"_s);
    // Just the second, shorter text is sent, and it travels as the alias attribute rather than as
    // the name.
    EXPECT_EQ(SentCount(u"alias=\"Bobby\""_s), 1);
}

// ---- commands ----

TEST_F(RosterWindowTest, FindContactExpandsTheGroupOfAnExactNameAndSelectsTheRow)
{
    session->Prefs().SetBool(u"roster_collapsed"_s, true);
    LoadRoster();
    // With all groups closed Bob has no row, and a name differing in case is not found. The exact
    // "Bob" opens his group, after which "bob" matches the row now in the list.
    answer = u"bob"_s;
    window->FindContact();
    EXPECT_EQ(Toasts(), QStringList { u"没有您要查找的联系人"_s });
    answer = u"Bob"_s;
    window->FindContact();
    EXPECT_EQ(window->CurrentItem(), session->Roster().Find(u"bob@example.net"_s));
    ui.calls.Clear();
    answer = u"bob"_s;
    window->FindContact();
    EXPECT_TRUE(Toasts().isEmpty());
}

TEST_F(RosterWindowTest, KeysAndDoubleClickOnPendingAndNormalContacts)
{
    LoadRoster();
    Select(u"Frank"_s);
    // False means the key was not handled: a contact whose request is pending cannot be removed
    // this way, and no command is recorded.
    EXPECT_FALSE(window->LvUsersKeyDown(Qt::Key_Delete));
    window->LvUsersDblClick();
    EXPECT_EQ(Toasts(), QStringList { u"抱歉,您目前还没有通过对方的验证！"_s });
    Select(u"Bob"_s);
    EXPECT_TRUE(window->LvUsersKeyDown(Qt::Key_Return));
    // The group of the selected row goes along with the JID, since a contact can have rows in
    // several groups.
    EXPECT_TRUE(window->LvUsersKeyDown(Qt::Key_Delete));
    Select(u"Work(0/2)"_s);
    EXPECT_TRUE(window->LvUsersKeyDown(Qt::Key_Delete));
    EXPECT_EQ(Commands(),
        (QStringList { u"OpenChatWindow bob@example.net"_s, u"ShowRemoveContact bob@example.net Friends"_s,
            u"ShowRemoveGroup Work"_s }));
    // The fake agrees to the removal by default, so the group's row is gone at once, without a
    // push from the server.
    EXPECT_EQ(RowOf(u"Work(0/2)"_s), -1);
}

TEST_F(RosterWindowTest, DraggingAContactToAnotherGroupSendsItWithThatGroupOnly)
{
    LoadRoster();
    // Dropping Bob on the header of the group he is in changes nothing, so nothing is sent.
    window->LvUsersDragDrop(u"bob@example.net"_s, RowOf(u"Friends(0/3)"_s));
    EXPECT_TRUE(sent.isEmpty());
    // A drop on a contact row counts for the group that row belongs to; dave stands under Work, so
    // Bob moves there.
    window->LvUsersDragDrop(u"bob@example.net"_s, RowOf(u"dave"_s));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.last().contains(u"<group>Work</group></item>"_s));
    EXPECT_FALSE(sent.last().contains(u"Friends"_s));
    // Dropped files go out one call per file through StartFileSend, even though Carol is offline
    // here and the menu command refuses that.
    window->LvUsersDropFiles({ u"/tmp/a.txt"_s, u"/tmp/b.txt"_s }, RowOf(u"Carol"_s));
    EXPECT_EQ(Commands(),
        (QStringList { u"StartFileSend carol@example.net /tmp/a.txt"_s,
            u"StartFileSend carol@example.net /tmp/b.txt"_s }));
}

TEST_F(RosterWindowTest, SendingFilesIsRefusedBeyondFivePagesAndToOfflineContacts)
{
    LoadRoster();
    Select(u"Bob"_s);
    window->N6Click();
    EXPECT_EQ(Toasts(), QStringList { u"只能给联机用户发送文件"_s });
    Presence(u"bob@example.net/r"_s);
    // Two pages in use plus four files make 6, over the limit of 5, so the whole batch is refused
    // and not even the first file starts. With one file less the sum is exactly 5 and all three
    // start.
    services.filePages = 2;
    files = { u"1"_s, u"2"_s, u"3"_s, u"4"_s };
    ui.calls.Clear();
    window->N6Click();
    EXPECT_EQ(Toasts(), QStringList { u"最多只能同时进行5个收发文件!"_s });
    EXPECT_TRUE(services.calls.Names().filter(u"StartFileSendInChat"_s).isEmpty());
    files.removeLast();
    window->N6Click();
    EXPECT_EQ(services.calls.Names().filter(u"StartFileSendInChat"_s).size(), 3);
    // The chat window is restored after the last file has been handed over, so it comes at the end
    // of the log.
    EXPECT_EQ(services.calls.Names().last(), u"RestoreChatWindow"_s);
}

TEST_F(RosterWindowTest, VoiceChatWithAnOfflineContactOffersTheVoiceMessageToast)
{
    LoadRoster();
    Select(u"Bob"_s);
    window->popAudioChatClick();
    // The offer carries the bare JID and the action name "AudioInfo" as its data, so a click on it
    // can lead to a voice message for this contact.
    EXPECT_EQ(Commands(),
        QStringList {
            u"ShowRiserAction 对方不在线，点击这里使用语音留言可以发送给对方 bob@example.net AudioInfo"_s });
    Presence(u"bob@example.net/phone"_s);
    window->popAudioChatClick();
    // Once Bob is online the call goes to the full JID, because it has to reach the device that
    // announced itself, here "phone".
    EXPECT_EQ(Commands().last(), u"StartVoiceChat bob@example.net/phone"_s);
}

} // namespace
} // namespace rilo
