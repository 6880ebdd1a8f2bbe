/*
 * Checks the main window's menus: which items are enabled or shown, what texts they carry, and
 * what each tested command sends or calls. A test sets up the fixture's session, services and form
 * state, then triggers a menu item or calls the menus object directly. It compares what came out:
 * presence and roster XML in sent, window actions in host.calls, the rest in services.calls. Those
 * recordings grow until cleared, so a test that runs several commands empties them in between.
 * Since most comparisons cover the whole list, a surplus call fails a test as surely as a missing
 * one.
 */
#include "main_window_fixture.h"

#include "core/event_names.h"
#include "platform/system_text.h"
#include "shell/main_window/about_box.h"
#include "ui/image_button.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QToolButton>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace rilo::test {
namespace {

// The helpers are public because the lambdas in the case tables reach them through a MainMenusTest
// reference, which protected access would refuse from inside the derived test classes.
class MainMenusTest : public MainWindowFixture {
public:
    // The names of the enabled items (sub-menus by their item) of a menu; a hidden item (the
    // video chat) counts as disabled.
    static QSet<QString> EnabledItems(QMenu* menu)
    {
        // A set ignores the order of the items, so tests that care about order read the menu's
        // actions themselves.
        QSet<QString> enabled;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator() && action->isEnabled())
                enabled.insert(action->objectName());
        }
        return enabled;
    }

    static QSet<QString> Names(std::initializer_list<const char*> names)
    {
        QSet<QString> set;
        for (const char* name : names)
            set.insert(QString::fromLatin1(name));
        return set;
    }

    // Logged in with the contact list on its page.
    void Authenticate()
    {
        // The recordings are emptied last, so that whatever the authentication itself triggers
        // does not count as the test's own output.
        session->SetAuthenticated(true, nullptr);
        form->State.FActivePageName = u"pagRoster"_s;
        host.calls.Clear();
        services.calls.Clear();
        sent.clear();
    }

    // The contact bob, with a subscription and ask of the test's.
    void SelectContact(const QString& subscription, const QString& ask)
    {
        // Starts from a default selection so that nothing of an earlier case, such as a group
        // name, survives into this one.
        services.selection = TRosterSelection();
        services.selection.Kind = TRosterSelection::TKind::Contact;
        // The address carries a resource, which the tests expect to find again in the roster item
        // and in the phone call.
        services.selection.Jid = u"bob@example.net/desk"_s;
        services.selection.DisplayName = u"Bob"_s;
        services.selection.Subscription = subscription;
        services.selection.Ask = ask;
        services.selection.Groups = { u"Friends"_s };
    }

    void SelectGroup()
    {
        // After the reset the selection has no address or subscription, only its kind and the
        // group's name.
        services.selection = TRosterSelection();
        services.selection.Kind = TRosterSelection::TKind::Group;
        services.selection.Group = u"Friends"_s;
    }
};

// ---- enabling rules ----

TEST_F(MainMenusTest, MenuGroupsEnableTheirItems)
{
    // The expected items are spread over popMenu and popRelator, so the test compares the union of
    // both menus. mnuAudioChat is absent: it comes with group 2.
    const auto kGroup1 = Names(
        { "menMyStatus", "menCancel", "menShowToImage", "munShowNumber", "mnuRenameGrp", "mnuChangeGrp",
            "MenuItem17", "mnuCallerRecord", "menCallRelator", "mnuHistory", "menAutoPop", "menTextChat" });
    // Everything starts disabled, so an item found enabled afterwards was enabled by
    // EnableMenuGroup and not left over from the window's construction.
    for (QMenu* menu : { form->popMenu, form->popRelator, form->popTray }) {
        for (QAction* action : menu->actions())
            action->setEnabled(false);
    }
    menus->EnableMenuGroup(1, true);
    EXPECT_EQ(EnabledItems(form->popMenu) + EnabledItems(form->popRelator), kGroup1);
    EXPECT_TRUE(form->trayLogout->isEnabled());
    // Login and connect run opposite to the group: on while group 1 is off, off while it is on.
    EXPECT_FALSE(form->menLogin->isEnabled());
    EXPECT_FALSE(form->trayConnect->isEnabled());
    // The video-chat item takes the group's state while hidden.
    form->mnuVideoChat->setVisible(true);
    EXPECT_TRUE(form->mnuVideoChat->isEnabled());
    form->mnuVideoChat->setVisible(false);

    menus->EnableMenuGroup(1, false);
    EXPECT_TRUE(EnabledItems(form->popRelator).isEmpty());
    EXPECT_TRUE(form->menLogin->isEnabled());
    EXPECT_TRUE(form->trayConnect->isEnabled());
    EXPECT_FALSE(form->trayLogout->isEnabled());

    // Group 2 overlaps group 1 in the contact menu but adds mnuAudioChat and leaves out menAutoPop
    // and menTextChat. Login stays as the previous call left it, since only group 1 switches it
    // here.
    menus->EnableMenuGroup(2, true);
    EXPECT_EQ(EnabledItems(form->popRelator),
        Names({ "menShowToImage", "munShowNumber", "mnuRenameGrp", "mnuChangeGrp", "MenuItem17",
            "mnuAudioChat", "menCallRelator", "mnuCallerRecord", "mnuHistory" }));
    EXPECT_TRUE(form->menLogin->isEnabled());
}

TEST_F(MainMenusTest, RestoreMenusFollowsTheConnection)
{
    const std::vector<QAction*> connectedOnly = { form->mnuConference, form->mnuPassword, form->mnuContacts,
        form->mnuPresence, form->trayPresence, form->mnuRegistration, form->mnuMyVCard, form->mnuVCard,
        form->mnuBrowser, form->trayShow, form->trayMessage };
    // Off comes first, so the second pass has to switch the items on again rather than find them
    // enabled from the start.
    for (bool connected : { false, true }) {
        menus->restoreMenus(connected);
        for (QAction* action : connectedOnly)
            EXPECT_EQ(action->isEnabled(), connected) << action->objectName().toStdString();
    }
}

TEST_F(MainMenusTest, TheMainMenuIsASubMenuOfTheMenuButtonsMenuOfferingItsCommands)
{
    // After the preferences entry, under a caption of its own.
    const QList<QAction*> items = form->popMenu->actions();
    const qsizetype settings = items.indexOf(form->menSet);
    // indexOf gives -1 for a missing item, and the next lines index the list with the position
    // plus one, so both bounds must hold before going on.
    ASSERT_GE(settings, 0);
    ASSERT_LT(settings + 1, items.size());
    EXPECT_EQ(items[settings + 1]->menu(), form->MainMenu1);
    EXPECT_EQ(items[settings + 1]->text(), u"工具"_s);

    const auto offered = [this] {
        // Emitting the signal by hand runs the update that normally precedes the menu's opening,
        // without putting a popup on the screen.
        emit form->MainMenu1->aboutToShow();
        QStringList names;
        for (QAction* action : form->MainMenu1->actions())
            if (action->isVisible())
                names.append(action->objectName());
        return names;
    };
    // The console's entry follows the preference as the menu opens.
    for (const bool console : { false, true, false }) {
        // The third pass turns the preference off again, which proves that the entry also
        // disappears and is not merely added once.
        session->Prefs().SetBool(u"tracer_availabale_switch"_s, console);
        QStringList expected { u"mnuMyVCard"_s, u"mnuBrowser"_s };
        if (console)
            expected.append(u"ShowXML1"_s);
        EXPECT_EQ(offered(), expected) << console;
    }
    // The custom presences show once there are some.
    menus->restoreMenus(true);
    EXPECT_FALSE(form->presCustom->isVisible());
    // The preset goes straight into the preferences tree. The menu picks it up with the next
    // restoreMenus call, hence the second one below.
    TXMLTag* preset = session->Prefs().Root().AddChild(u"presence"_s);
    preset->SetAttr(u"name"_s, u"开会"_s);
    preset->AddChildWithText(u"show"_s, u"dnd"_s);
    menus->restoreMenus(true);
    EXPECT_TRUE(form->presCustom->isVisible());
    // Only the first two names are compared: the custom presences must come before the vCard
    // entry, whatever follows.
    EXPECT_EQ(offered().mid(0, 2), (QStringList { u"presCustom"_s, u"mnuMyVCard"_s }));
}

TEST_F(MainMenusTest, CustomPresencesAreRebuiltFromThePreferences)
{
    // Writes a preset in the shape the menus read: the name as an attribute, the other values as
    // child elements. The priority is 3 for each, which shows up again in the presence sent at the
    // end.
    const auto addPreset
        = [this](const QString& name, const QString& show, const QString& status, const QString& hotkey) {
              TXMLTag* preset = session->Prefs().Root().AddChild(u"presence"_s);
              preset->SetAttr(u"name"_s, name);
              preset->AddChildWithText(u"show"_s, show);
              preset->AddChildWithText(u"status"_s, status);
              preset->AddChildWithText(u"priority"_s, u"3"_s);
              preset->AddChildWithText(u"hotkey"_s, hotkey);
          };
    // A fixed entry the window was built with stays before them.
    QMenu* custom = form->presCustom->menu();
    const QList<QAction*> built = custom->actions();
    auto* fixed = new QAction(u"fixed"_s, custom);
    // insertAction with a null position appends, so the fixed entry ends up first whether or not
    // the menu already had entries.
    custom->insertAction(built.isEmpty() ? nullptr : built.first(), fixed);
    addPreset(u"开会"_s, u"dnd"_s, u"在开会"_s, u"Ctrl+1"_s);
    addPreset(u"Free"_s, u"chat"_s, u"talk to me"_s, QString());
    addPreset(u"Gone"_s, u"xa"_s, QString(), QString());
    addPreset(u"Here"_s, QString(), QString(), QString());
    menus->restoreMenus(true);
    menus->restoreMenus(true); // rebuilt, not added to

    QList<QAction*> entries;
    QStringList captions;
    QList<int> images;
    for (QAction* item : custom->actions()) {
        // Entries made from presets carry this property. It tells them from the fixed ones, which
        // must survive the rebuild and are skipped here.
        if (!item->property(kCustomPresenceProperty).toBool())
            continue;
        entries.append(item);
        captions.append(item->text());
        images.append(item->property(kImageIndexProperty).toInt());
    }
    EXPECT_EQ(custom->actions().first(), fixed);
    // Four presets and the fixed entry make five more than at the start. If the second
    // restoreMenus had added instead of rebuilt, there would be nine.
    EXPECT_EQ(custom->actions().size(), built.size() + 5);
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(captions, (QStringList { u"开会"_s, u"Free"_s, u"Gone"_s, u"Here"_s }));
    // The image follows the show value: dnd gives 3, chat 4, xa 6, and an empty one 1.
    EXPECT_EQ(images, (QList<int> { 3, 4, 6, 1 }));
    // The hotkey text Ctrl+1 from the preferences has to come out as a real key sequence.
    EXPECT_EQ(entries[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_1));

    entries[0]->trigger();
    // Comparing the whole list also proves that rebuilding the menu sent nothing; the one stanza
    // comes from the trigger.
    EXPECT_EQ(sent,
        QStringList {
            u"<presence><status>在开会</status><show>dnd</show><priority>3</priority></presence>"_s });
}

struct RelatorCase {
    const char* name;
    // Changes the fixture just before the popup opens. It runs after the page has been set back to
    // the contact list.
    std::function<void(MainMenusTest&)> state;
    // Names of the items that must be enabled once the popup has run; those not named must be
    // disabled or hidden.
    QSet<QString> enabled;
};

// Adds nothing to the fixture; it gives the popup test a suite name of its own.
class RelatorPopupTest : public MainMenusTest { };

TEST_F(RelatorPopupTest, ContactMenuEnablesItemsByTheSelection)
{
    const auto all = Names({ "menShowToImage", "munShowNumber", "mnuRenameGrp", "mnuChangeGrp", "menAutoPop",
        "menTextChat", "MenuItem17", "mnuAudioChat", "menCallRelator", "mnuCallerRecord", "mnuHistory" });
    // The items that act on a single contact. They are taken away from the full set when a group
    // or nothing is selected.
    const auto contactItems
        = Names({ "mnuChangeGrp", "mnuAudioChat", "menCallRelator", "mnuCallerRecord", "mnuHistory" });
    // Not authenticated: nothing.
    menus->EnableMenuGroup(1, true);
    // Group 1 was just enabled, so an empty result shows that the popup handler itself switched
    // the items off.
    menus->popRelatorPopup();
    EXPECT_TRUE(EnabledItems(form->popRelator).isEmpty());

    Authenticate();
    // The cases run in order on one menu, and some items keep their state from the case before, so
    // the order is part of the expectations. For instance, the group case expects menTextChat
    // enabled, as the contact case before it left it. An ask of subscribe restricts the menu while
    // the subscription is none, from or empty, but not when it is both.
    const RelatorCase cases[] = {
        { "another page", [](auto& t) { t.form->State.FActivePageName = u"pagVoip"_s; },
            Names({ "menAutoPop", "menTextChat", "mnuCallerRecord", "mnuHistory" }) },
        { "pending request, subscription none", [](auto& t) { t.SelectContact(u"none"_s, u"subscribe"_s); },
            Names({ "menShowToImage", "munShowNumber", "mnuChangeGrp", "menAutoPop", "MenuItem17" }) },
        { "pending request, subscription from", [](auto& t) { t.SelectContact(u"from"_s, u"subscribe"_s); },
            Names({ "menShowToImage", "munShowNumber", "mnuChangeGrp", "menAutoPop", "MenuItem17" }) },
        { "pending request, no subscription", [](auto& t) { t.SelectContact(QString(), u"subscribe"_s); },
            Names({ "menShowToImage", "munShowNumber", "mnuChangeGrp", "menAutoPop", "MenuItem17" }) },
        { "subscription none, nothing asked", [](auto& t) { t.SelectContact(u"none"_s, QString()); },
            all - Names({ "mnuRenameGrp" }) },
        { "both ways, asked again", [](auto& t) { t.SelectContact(u"both"_s, u"subscribe"_s); },
            all - Names({ "mnuRenameGrp" }) },
        // A group after a contact: the contact items go, the others keep their state.
        { "a group", [](auto& t) { t.SelectGroup(); }, all - contactItems },
        { "nothing", [](auto& t) { t.services.selection = TRosterSelection(); },
            all - contactItems - Names({ "mnuRenameGrp" }) },
    };
    for (const RelatorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case moves to another page, so the page is set back before each case applies
        // its own state.
        form->State.FActivePageName = u"pagRoster"_s;
        c.state(*this);
        form->popRelator->popup(QPoint(0, 0)); // runs popRelatorPopup before it shows
        form->popRelator->hide();
        EXPECT_EQ(EnabledItems(form->popRelator), c.enabled);
    }
}

// ---- the group list and moving a contact ----

TEST_F(MainMenusTest, MoveMenuListsTheGroupsLastFirst)
{
    Authenticate();
    // The groups are added as A, B, C and must appear in the menu as C, B, A.
    for (const QString& group : { u"A"_s, u"B"_s, u"C"_s })
        session->Roster().AddGroup(group);
    SelectContact(u"both"_s, QString());
    menus->popRelatorPopup();
    menus->popRelatorPopup(); // rebuilt, not added to
    QStringList captions;
    for (QAction* action : form->mnuChangeGrp->menu()->actions())
        captions.append(action->text());
    EXPECT_EQ(captions, (QStringList { u"C"_s, u"B"_s, u"A"_s }));
}

TEST_F(MainMenusTest, MovingAContactSendsOneGroupReplacingItsGroups)
{
    Authenticate();
    session->Roster().AddGroup(u"Friends"_s);
    session->Roster().AddGroup(u"Work & Play"_s);
    SelectContact(u"both"_s, QString());
    // The contact is in both groups, yet only the first counts as its current one. Choosing
    // Friends is therefore a no-op, while choosing Work & Play still sends a change.
    services.selection.Groups = { u"Friends"_s, u"Work & Play"_s };
    menus->popRelatorPopup();
    // The menu lists the last added group first, so index 0 is Work & Play and index 1 is Friends.
    const QList<QAction*> groups = form->mnuChangeGrp->menu()->actions();
    ASSERT_EQ(groups.size(), 2);

    // Its first group already: nothing is sent.
    groups[1]->trigger();
    EXPECT_TRUE(sent.isEmpty());

    groups[0]->trigger();
    // front() on an empty list is undefined, so the test must stop here if nothing was sent.
    ASSERT_EQ(sent.size(), 1);
    const QString xml = sent.front();
    // The start tag is checked in pieces, which leaves its other attributes and their order open.
    // The query is compared as one string: it must hold a single group, with the ampersand
    // escaped.
    EXPECT_TRUE(xml.startsWith(u"<iq "_s)) << xml.toStdString();
    EXPECT_TRUE(xml.contains(u"type=\"set\""_s)) << xml.toStdString();
    EXPECT_TRUE(
        xml.contains(u"<query xmlns=\"jabber:iq:roster\"><item jid=\"bob@example.net/desk\" name=\"Bob\">"
                     u"<group>Work &amp; Play</group></item></query>"_s))
        << xml.toStdString();

    // Not a contact any more: nothing.
    sent.clear();
    // The menu is not rebuilt here and the same action is triggered, so the command must look at
    // the selection when it runs, not when the menu was filled.
    SelectGroup();
    groups[0]->trigger();
    EXPECT_TRUE(sent.isEmpty());
}

// ---- texts ----

TEST_F(MainMenusTest, CaptionsComeFromTheLanguageTable)
{
    menus->ApplyCaptions();
    // The texts are compared exactly, so the leading space of MenuItem9 belongs to its caption and
    // must not be trimmed.
    const std::pair<QAction*, QString> cases[] = {
        { form->menMyStatus, u"我的状态"_s },
        { form->trayPresence, u"我的状态"_s },
        { form->dd1, u"在线"_s },
        { form->Online1, u"在线"_s },
        { form->N24, u"忙碌"_s },
        { form->Lunch1, u"就餐"_s },
        { form->MenuItem9, u" 离开"_s },
        { form->N33, u"隐身"_s },
        { form->trayConnect, u"登陆"_s },
        { form->menCancel, u"注销"_s },
        { form->N35, u"设置"_s },
        { form->popSetMode, u"简便模式"_s },
        { form->trayExit, u"退出"_s },
        { form->mnuChangeGrp, u"移动联系人"_s },
        { form->mnuHistory, u"历史记录"_s },
        { form->mnuSendFile, u"Rilo欢迎页"_s },
        { form->mnuAbout, u"关于Rilo"_s },
        { form->trayShow, u"打开Rilo"_s },
        { form->trayHelp, u"帮助"_s },
        { form->trayAbout, u"关于"_s },
    };
    for (const auto& [item, text] : cases)
        EXPECT_EQ(item->text(), text) << item->objectName().toStdString();
}

TEST_F(MainMenusTest, LanguageFileDecidesTheTextsAndTheStatusSent)
{
    QDir(dir.path()).mkpath(u"Language"_s);
    QFile file(dir.filePath(u"Language/lanchs.ini"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is written in code page 936, the one passed to the loader below. The quotes around
    // the second value protect its leading space, which must still be there in the status sent.
    file.write(WideToCodePage(u"[RiloMain]\r\n002_men=上线啦\r\n005_men=\" 出去一下\"\r\n"_s, 936));
    file.close();
    LoadLanguageStrings(dir.path() + u'/', 936);
    menus->ApplyCaptions();
    // This second load comes after ApplyCaptions but before the checks, so the texts compared
    // below must be those already stored in the items. It also runs before the ASSERT that could
    // leave the test early.
    LoadLanguageStrings(QString(), 936);
    EXPECT_EQ(form->N3->text(), u"上线啦"_s);
    // The file has no entry for this caption, so the item shows its usual text.
    EXPECT_EQ(form->menLogin->text(), u"登陆"_s);

    form->N30->trigger();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.front().contains(u"<status> 出去一下</status>"_s)) << sent.front().toStdString();
}

TEST_F(MainMenusTest, TheWindowsLabelsAndHintsComeFromTheLanguageTable)
{
    menus->ApplyCaptions();
    EXPECT_EQ(form->labClose->text(), u"关闭"_s);
    EXPECT_EQ(form->labTitle->text(), u"最近拨打"_s);
    // For the buttons the text goes into the tooltip, so that is what is compared, while the two
    // labels above take it as their text.
    const std::pair<QWidget*, QString> hints[] = {
        { form->btnMenu1, u"菜单"_s },
        { form->btnMenu2, u"联系人"_s },
        { form->btnMenu3, u"帮助"_s },
        { form->btnCallRelator, u"呼叫联系人"_s },
        { form->btnRecentCalled, u"最近拨打"_s },
        { form->btnAddRoster, u"添加联系人"_s },
        { form->btnCalledRecord, u"通话记录"_s },
        { form->btnDoneMode, u"完全模式"_s },
        { form->btnSimpleMode, u"简便模式"_s },
        { form->btnFormMinimum, u"最小化"_s },
        { form->btnFormClose, u"关闭"_s },
        { form->btnRestore, u"最大化"_s },
        { form->btnFormMaximum, u"还原"_s },
        { form->btnFind, u"更改状态"_s },
    };
    for (const auto& [control, hint] : hints)
        EXPECT_EQ(control->toolTip(), hint) << control->objectName().toStdString();
}

TEST_F(MainMenusTest, ControlsFoundByNameTakeTheirCaptionsAndHints)
{
    // This local widget hides the fixture's form on purpose: the controls are found by object name
    // alone, in any widget. It holds just four of them, so a name that is not there must be
    // tolerated.
    QWidget form;
    auto* labClose = new QLabel(&form);
    labClose->setObjectName(u"labClose"_s);
    auto* label1 = new QLabel(&form);
    label1->setObjectName(u"Label1"_s);
    auto* btnFind = new QPushButton(&form);
    btnFind->setObjectName(u"btnFind"_s);
    auto* btnFormClose = new QPushButton(&form);
    btnFormClose->setObjectName(u"btnFormClose"_s);
    ApplyControlCaptions(form);
    EXPECT_EQ(labClose->text(), u"关闭"_s);
    EXPECT_EQ(label1->text(), u"欢迎"_s);
    EXPECT_EQ(btnFind->toolTip(), u"更改状态"_s);
    // A button receives only the hint; its own text stays empty.
    EXPECT_TRUE(btnFind->text().isEmpty());
    EXPECT_EQ(btnFormClose->toolTip(), u"关闭"_s);
}

// ---- presence commands ----

TEST_F(MainMenusTest, PresenceItemsSendTheirShowAndCaption)
{
    // The presence commands send the item's caption as status, so the captions must be in place
    // first.
    menus->ApplyCaptions();
    const std::pair<QAction*, QString> cases[] = {
        { form->dd1, u"<presence><status>在线</status><priority>7</priority></presence>"_s },
        { form->MenuItem7,
            u"<presence><status>忙碌</status><show>dnd</show><priority>7</priority></presence>"_s },
        { form->N26, u"<presence><status>就餐</status><show>away</show><priority>7</priority></presence>"_s },
        { form->MenuItem9,
            u"<presence><status> 离开</status><show>xa</show><priority>7</priority></presence>"_s },
        { form->Busy2,
            u"<presence><status>忙碌</status><show>dnd</show><priority>7</priority></presence>"_s },
    };
    // Unlike a preset, these items bring no priority of their own; the 7 set here must appear in
    // each stanza below.
    session->OwnPresence().SetPriority(7);
    for (const auto& [item, xml] : cases) {
        SCOPED_TRACE(item->objectName().toStdString());
        // Set before each item, so that the check at the end proves that this very item made the
        // user visible again.
        session->OwnPresence().SetInvisible(true);
        sent.clear();
        item->trigger();
        EXPECT_EQ(sent, QStringList { xml });
        EXPECT_FALSE(session->OwnPresence().Invisible());
    }
}

TEST_F(MainMenusTest, InvisibleItemsHideTheUser)
{
    for (QAction* item : { form->MenuItem10, form->N33, form->trayInvisible }) {
        SCOPED_TRACE(item->objectName().toStdString());
        // Made visible before each item; otherwise the second and third would find the user hidden
        // already and prove nothing.
        session->OwnPresence().SetInvisible(false);
        sent.clear();
        host.calls.Clear();
        services.calls.Clear();
        item->trigger();
        // The stanza carries only its type. The status text is checked separately below, since it
        // is kept in the own presence but not sent.
        EXPECT_EQ(sent, QStringList { u"<presence type=\"invisible\"/>"_s });
        EXPECT_TRUE(session->OwnPresence().Invisible());
        EXPECT_EQ(Lines(host.calls), QStringList { u"SetPresenceIcon 16"_s });
        EXPECT_EQ(Lines(services.calls), QStringList { u"SetStatusImage 16"_s });
        EXPECT_EQ(session->OwnPresence().Status(), u"隐身"_s);
    }
}

TEST_F(MainMenusTest, StatusButtonOpensTheStatusMenuBelowIt)
{
    QPushButton button;
    button.setGeometry(100, 200, 40, 20);
    button.show();
    // The handler gets the button whose place on the screen it needs, which is why the button has
    // a geometry and is shown. Only the opening of the menu is checked, not its position.
    menus->btnFindClick(&button);
    EXPECT_TRUE(form->popStatus->isVisible());
    form->popStatus->hide();
}

// ---- log out and exit ----

TEST_F(MainMenusTest, LogoutClosesEverythingAndDisconnects)
{
    // Both groups are switched on so that the disabled items at the end are the work of the
    // logout.
    menus->EnableMenuGroup(1, true);
    menus->EnableMenuGroup(2, true);
    form->State.FAuthErrorCount = 2;
    // A window docked in the temporary page.
    QPointer<QWidget> docked = new QWidget(form->panTemp);
    // Closing such a widget deletes it later, and the QPointer turns null once that has happened.
    // This lets the test tell a closed window from one merely hidden.
    docked->setAttribute(Qt::WA_DeleteOnClose);
    docked->show();
    form->menCancel->trigger();
    // No event loop runs in the test, so the pending deletion has to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(docked.isNull());
    // The disconnection's own reaction runs inside (it shows the login panel).
    const QStringList calls = Lines(services.calls);
    // The order of the first eight calls is fixed, and ResetCallWindows must be last. What the
    // disconnection triggers in between is checked only for the login panel.
    EXPECT_EQ(calls.mid(0, 8),
        (QStringList { u"CloseModalWindows"_s, u"FreeAddRosterForm"_s, u"CloseAllChats"_s,
            u"CloseVoiceChat"_s, u"CloseRecentCallForm"_s, u"CloseSubscribeDialogs"_s, u"CloseOwnVCard"_s,
            u"CloseChatPicker"_s }));
    EXPECT_TRUE(calls.contains(u"ShowLoginForm"_s));
    EXPECT_EQ(calls.last(), u"ResetCallWindows"_s);
    EXPECT_EQ(form->State.FAuthErrorCount, 0);
    EXPECT_TRUE(form->State.FNoReconnect);
    EXPECT_FALSE(session->Active());
    EXPECT_FALSE(form->menCancel->isEnabled());
    EXPECT_FALSE(form->mnuAudioChat->isEnabled());
}

TEST_F(MainMenusTest, LogoutWithoutASessionOnlyClosesTheModalWindows)
{
    session->Disconnect();
    // Disconnecting may record calls of its own, which are dropped before the logout is tried.
    services.calls.Clear();
    menus->Logout();
    // The modal windows are closed before the logout looks at the session, so this call remains
    // even with nothing to log out from.
    EXPECT_EQ(Lines(services.calls), QStringList { u"CloseModalWindows"_s });
}

TEST_F(MainMenusTest, RefusedTransferQuestionStopsTheLogout)
{
    services.chatHoldsFileTransfer = true;
    services.yesNoAnswer = false;
    menus->Logout();
    // The question comes right after the modal windows are closed. A refusal ends the logout
    // there, with the chats open and the session still active.
    EXPECT_EQ(Lines(services.calls),
        (QStringList {
            u"CloseModalWindows"_s, u"MessageBoxYesNo 信息提示 您正在传输文件，是否中断文件传输? false"_s }));
    EXPECT_TRUE(session->Active());

    services.calls.Clear();
    services.yesNoAnswer = true;
    menus->Logout();
    // Counted instead of compared as a whole list, because a completed logout records many other
    // calls as well.
    EXPECT_EQ(services.calls.Count(u"AllowDropTransfers"_s), 1);
    EXPECT_FALSE(session->Active());
}

TEST_F(MainMenusTest, ExitQuitsForGood)
{
    form->trayExit->trigger();
    // No call is in progress, so no question is recorded; the exit goes straight to releasing the
    // browser and closing the window.
    EXPECT_EQ(Lines(services.calls), QStringList { u"FreeHomeBrowser"_s });
    EXPECT_EQ(Lines(host.calls), QStringList { u"CloseWindow"_s });
    EXPECT_TRUE(form->State.FReallyClose);
}

TEST_F(MainMenusTest, ExitDuringACallAsksFirst)
{
    services.talking = true;
    services.okCancelAnswer = false;
    // Both tray items are enabled first, so that their being off during the question and on after
    // it can be seen.
    form->trayLogout->setEnabled(true);
    form->trayExit->setEnabled(true);
    QStringList trayStates;
    // The hook runs while the question is being recorded, which is the only moment at which the
    // tray items can be seen switched off. After the refusal they are enabled again.
    services.calls.OnCall = [&](const Call& call) {
        if (call.name == u"MessageBoxDlgOkCancel")
            trayStates << BoolArg(form->trayLogout->isEnabled()) << BoolArg(form->trayExit->isEnabled());
    };
    form->menExit->trigger();
    EXPECT_EQ(Lines(services.calls),
        QStringList { u"MessageBoxDlgOkCancel Rilo 提示 退出将会结束正在进行中的通话，您确定要退出吗？"_s });
    EXPECT_EQ(trayStates, (QStringList { u"false"_s, u"false"_s }));
    EXPECT_TRUE(form->trayLogout->isEnabled());
    EXPECT_TRUE(form->trayExit->isEnabled());
    EXPECT_TRUE(host.calls.IsEmpty());
    EXPECT_FALSE(form->State.FReallyClose);

    services.calls.Clear();
    services.okCancelAnswer = true;
    form->menExit->trigger();
    // With consent the call is hung up before the browser is released and the window closed.
    EXPECT_EQ(services.calls.Names(),
        (QStringList { u"MessageBoxDlgOkCancel"_s, u"HangUp"_s, u"FreeHomeBrowser"_s }));
    EXPECT_EQ(Lines(host.calls), QStringList { u"CloseWindow"_s });
}

TEST_F(MainMenusTest, RefusedCallConfirmationKeepsTheSession)
{
    services.talking = true;
    services.okCancelAnswer = false;
    // Qt 6 ignores trigger() on an action that was explicitly disabled, so the item is enabled
    // first.
    form->menCancel->setEnabled(true);
    form->menCancel->trigger();
    // CloseModalWindows is missing here because the question about the running call comes before
    // Logout starts; a refusal leaves everything untouched.
    EXPECT_EQ(services.calls.Names(), QStringList { u"MessageBoxDlgOkCancel"_s });
    EXPECT_TRUE(session->Active());
}

// ---- calling the selected contact ----

struct CallCase {
    const char* name;
    std::function<void(MainMenusTest&)> state;
    // The exact calls expected on services; an empty list means that none may be made.
    QStringList serviceCalls;
    // The message expected in the toast; empty when none may appear.
    QString toast;
};

TEST_F(MainMenusTest, CallingTheSelectedContact)
{
    // The pending request is refused by ask alone: the subscription is both there, while the last
    // case dials with subscription none and nothing asked. Its call line shows the three values
    // passed: bob from the address, the display name Bob, and the full address.
    const CallCase cases[] = {
        { "no contact list", [](auto& t) { t.services.hasRosterWindow = false; }, {}, {} },
        { "nothing selected", [](auto& t) { t.services.selection = TRosterSelection(); }, {},
            u"请选择要呼叫的联系人"_s },
        { "a group selected", [](auto& t) { t.SelectGroup(); }, {}, u"请选择要呼叫的联系人"_s },
        { "request pending", [](auto& t) { t.SelectContact(u"both"_s, u"subscribe"_s); }, {},
            u"抱歉,您目前还没有通过对方的验证！"_s },
        { "no sound card",
            [](auto& t) {
                t.SelectContact(u"both"_s, QString());
                // The selection is valid here, so the sound card alone is what stops the call.
                t.services.hasSoundCard = false;
            },
            { u"ShowNoSoundCardMessage"_s }, {} },
        { "a contact", [](auto& t) { t.SelectContact(u"none"_s, QString()); },
            { u"StartPhoneCall bob Bob bob@example.net/desk"_s }, {} },
    };
    // The menu item and the button under the contact list run the same command.
    const std::pair<const char*, std::function<void(MainMenusTest&)>> triggers[] = {
        { "menu item",
            [](auto& t) {
                t.form->menCallRelator->setEnabled(true);
                t.form->menCallRelator->trigger();
            } },
        { "button", [](auto& t) { t.form->btnCallRelator->OnClick(); } },
    };
    // Two triggers times six cases make twelve runs, and the trace names both parts of a failing
    // one.
    for (const auto& [how, trigger] : triggers)
        for (const CallCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + how);
            // A fresh object resets the flags, the selection and the recordings together, so a
            // case need set only what differs from the defaults.
            services = RecordingMainWindowServices();
            host.calls.Clear();
            // Toasts of the previous run are closed and freed, or ToastText could return the old
            // message.
            for (TRiserForm* toast : manager->Toasts())
                toast->CloseToast();
            FreeClosed();
            c.state(*this);
            trigger(*this);
            EXPECT_EQ(Lines(services.calls), c.serviceCalls);
            EXPECT_EQ(ToastText(), c.toast);
            // The recent calls panel opens only when a call was really started; a refused one must
            // leave the window alone.
            const bool dialled
                = !c.serviceCalls.isEmpty() && c.serviceCalls.front().startsWith(u"StartPhoneCall");
            EXPECT_EQ(Lines(host.calls),
                dialled ? QStringList { u"ShowBottomPanel 0 RecentCalls"_s } : QStringList());
        }
}

// ---- text chat ----

TEST_F(MainMenusTest, TextChatOpensAChatWithThePickedContact)
{
    // This is the answer the picker will give. Emptied further down, it means that nobody was
    // picked, and then no chat window may open.
    services.pickedJid = u"bob@example.net"_s;
    form->menTextChat->trigger();
    EXPECT_EQ(
        Lines(services.calls), (QStringList { u"ShowChatPicker"_s, u"OpenChatWindow bob@example.net"_s }));

    services.calls.Clear();
    services.pickedJid.clear();
    form->menTextChat->trigger();
    EXPECT_EQ(Lines(services.calls), QStringList { u"ShowChatPicker"_s });
}

// ---- forwarding commands ----

TEST_F(MainMenusTest, ForwardingCommandsReachTheirWindows)
{
    // Where two items share a command, as with the help, options and login pairs, both are listed
    // with the same expected call.
    const std::pair<QAction*, QString> serviceCases[] = {
        { form->munShowNumber, u"BeginNewGroup"_s },
        { form->mnuRenameGrp, u"popGrpRenameClick"_s },
        { form->menAutoPop, u"M1Click"_s },
        { form->MenuItem17, u"FindContact"_s },
        { form->mnuAudioChat, u"popAudioChatClick"_s },
        { form->mnuCallerRecord, u"N15Click"_s },
        { form->mnuHistory, u"N27Click"_s },
        { form->mnuSendFile, u"OpenWelcomePage"_s },
        { form->meuHelpSubject, u"OpenUrl http://127.0.0.1/Telephone/help/"_s },
        { form->trayHelp, u"OpenUrl http://127.0.0.1/Telephone/help/"_s },
        { form->menSet, u"ShowOptions"_s },
        { form->N35, u"ShowOptions"_s },
        { form->menLogin, u"ShowLoginFormAndLogin"_s },
        { form->trayConnect, u"ShowLoginFormAndLogin"_s },
    };
    for (const auto& [item, call] : serviceCases) {
        services.calls.Clear();
        // Many items start out disabled or depend on a menu group, and trigger() does nothing on a
        // disabled action.
        item->setEnabled(true);
        item->trigger();
        EXPECT_EQ(Lines(services.calls), QStringList { call }) << item->objectName().toStdString();
    }
    const std::pair<QAction*, QString> hostCases[] = {
        { form->menShowToImage, u"ShowBottomPanel 0 AddContact"_s },
        { form->popSetMode, u"ClickVisibleModeButton"_s },
    };
    for (const auto& [item, call] : hostCases) {
        host.calls.Clear();
        item->setEnabled(true);
        item->trigger();
        EXPECT_EQ(Lines(host.calls), QStringList { call }) << item->objectName().toStdString();
    }

    services.calls.Clear();
    // Without a contact list there is nowhere to search, so the item must do nothing at all.
    services.hasRosterWindow = false;
    form->MenuItem17->trigger();
    EXPECT_TRUE(services.calls.IsEmpty());
}

TEST_F(MainMenusTest, BottomPanelButtonsShowTheirViews)
{
    menus->btnAddRosterClick();
    menus->btnRecentCalledClick();
    // The close button acts only while the contact page holds the contact list.
    menus->btnRecentCalledCloseClick();
    // Any child widget of the contact page serves as the contact list; the close click before this
    // one found none and must have recorded nothing.
    auto* rosterWindow = new QWidget(form->panRoster);
    // The height of 120 reappears in the last expected call, which shows that the close button
    // passes on the panel's current height.
    form->Panel24->resize(form->Panel24->width(), 120);
    menus->btnRecentCalledCloseClick();
    delete rosterWindow;
    // Four clicks give three lines, as the first close click is ignored.
    EXPECT_EQ(Lines(host.calls),
        (QStringList { u"ShowBottomPanel 0 AddContact"_s, u"ShowBottomPanel 0 RecentCalls"_s,
            u"ShowBottomPanel 120 AddContact"_s }));
    form->btnCalledRecord->OnClick();
    EXPECT_EQ(Lines(services.calls), QStringList { u"N15Click"_s });
}

TEST_F(MainMenusTest, AboutItemsOpenTheAboutBox)
{
    for (QAction* item : { form->mnuAbout, form->trayAbout }) {
        item->trigger();
        TfrmAbout* box = OpenAboutBox();
        ASSERT_NE(box, nullptr) << item->objectName().toStdString();
        EXPECT_EQ(box->lblRiloVersion->text(), u"Rilo 2.00.2405 Beta"_s);
        box->close();
        // The closed box is deleted through a deferred event. Delivering it now lets the next
        // check find no box, and the second item has to open a new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(OpenAboutBox(), nullptr);
    }
}

} // namespace
} // namespace rilo::test
