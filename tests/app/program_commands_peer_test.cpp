// The assembled program, built as Rilomain builds it and logged in to a real XMPP server, driven
// through its commands: every button and menu item of the main window, the tray, the contact
// list and a chat window, each with what must follow. Beside it, a check that no visible
// control of the main window and the chat window is left without a handler.

#include "app/chat_part.h"
#include "app/contact_dialogs_part.h"
#include "contacts/own_vcard_form.h"
#include "app/program_main_window.h"
#include "app/program_objects.h"
#include "contacts/roster_menus.h"
#include "contacts/roster_window.h"
#include "ui/panel_label.h"
#include "conversations/chat_form.h"
#include "conversations/chat_frame.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "core/jabber_session.h"
#include "core/listener_handle.h"
#include "core/pref_controller.h"
#include "core/session_context.h"
#include "platform/named_objects.h"
#include "shell/main_window/main_form.h"
#include "shell/notices/notify_program.h"
#include "shell/startup/client_fixture.h"
#include "shell/startup/client_main.h"
#include "shell/startup/client_session.h"
#include "shell/tool_windows/debug_form.h"
#include "support/event_loop.h"
#include "support/fake_wave_devices.h"
#include "support/gui_application.h"
#include "support/runtime_folder.h"
#include "support/test_files.h"
#include "support/test_folders.h"
#include "telephony/session_reports.h"
#include "text/language_strings.h"
#include "ui/dockable_form.h"
#include "ui/image_button.h"
#include "ui/riser_window.h"

#include "prosody_server.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QActionGroup>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <typeinfo>
#include <set>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// How many connections reach a signal of an object (QObject keeps the question to subclasses).
struct TSignalPeek : QObject {
    static int Receivers(const QObject& object, const char* signal)
    {
        int (QObject::*receivers)(const char*) const = &TSignalPeek::receivers;
        return (object.*receivers)(signal);
    }
};

int TriggeredReceivers(const QAction& action)
{
    return TSignalPeek::Receivers(action, SIGNAL(triggered(bool)));
}

// An action does something when chosen: it opens a sub-menu, or its triggered signal reaches
// more than the menus and the group that hold it connect to it themselves (measured on a
// probe action put in the same places).
bool ActionHasHandler(QAction& action)
{
    if (action.menu())
        return true;
    QAction probe;
    QList<QWidget*> holders;
    for (QObject* owner : action.associatedObjects())
        if (auto* widget = qobject_cast<QWidget*>(owner))
            holders.append(widget);
    for (QWidget* holder : holders)
        holder->addAction(&probe);
    if (action.actionGroup())
        action.actionGroup()->addAction(&probe);
    const bool handled = TriggeredReceivers(action) > TriggeredReceivers(probe);
    if (action.actionGroup())
        action.actionGroup()->removeAction(&probe);
    for (QWidget* holder : holders)
        holder->removeAction(&probe);
    if (handled)
        return true;
    // Or the menu holding it handles its entries' choice.
    for (QWidget* holder : holders)
        if (qobject_cast<QMenu*>(holder) && TSignalPeek::Receivers(*holder, SIGNAL(triggered(QAction*))) > 0)
            return true;
    return false;
}

// The visible entries of the menus (their sub-menus' too) that do nothing.
QStringList DeadActions(std::initializer_list<QMenu*> menus)
{
    QStringList dead;
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || !action->isVisible())
                continue;
            if (!ActionHasHandler(*action))
                dead.append(menu->objectName() + u'/' + action->objectName() + u' ' + action->text());
            if (action->menu())
                walk(action->menu());
        }
    };
    for (QMenu* menu : menus)
        walk(menu);
    return dead;
}

// The buttons under the window, not hidden, that do nothing when clicked.
QStringList DeadButtons(const QWidget& window)
{
    QStringList dead;
    // The image buttons are labels to Qt's type system.
    for (QLabel* label : window.findChildren<QLabel*>())
        if (auto* button = dynamic_cast<TImageButton*>(label); button && !button->isHidden() && !button->OnClick)
            dead.append(button->objectName());
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        // A check box holds a choice that its form reads; it needs no handler.
        if (button->isHidden() || !button->isEnabled() || button->isCheckable())
            continue;
        if (TSignalPeek::Receivers(*button, SIGNAL(clicked(bool))) == 0
            && TSignalPeek::Receivers(*button, SIGNAL(pressed())) == 0
            && TSignalPeek::Receivers(*button, SIGNAL(released())) == 0)
            dead.append(button->objectName() + u' ' + button->text());
    }
    return dead;
}

// What a command must bring about.
enum class TFollows {
    // A pop-up menu of the name opens, showing the entries named.
    Menu,
    // A window of the name shows (and is closed again by the test).
    Window,
    // A stanza holding the text goes to the server.
    Stanza,
    // The preference of the name is written with a new value.
    Preference,
    // A toast shows the text.
    Toast,
};

struct TCommandRow {
    // The control's or the menu entry's object name.
    const char* control;
    TFollows follows;
    // The menu's or the window's object name, the text of the stanza or the toast, or the
    // preference.
    QString target;
    // The menu's entries.
    QStringList detail = {};
    // The button whose menus lead to the entry; none: the control is operated itself.
    const char* via = nullptr;
};

class ProgramCommandsPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::EnsureGuiApplication();
        server.AddAccount(kAlice, kPassword);
        server.AddAccount(kBob, kPassword);
        server.SetRoster(kAlice, { { .jid = server.Jid(kBob), .name = "Bob", .groups = { "Friends" } } });
        server.SetRoster(kBob, { { .jid = server.Jid(kAlice), .name = "Alice" } });
        // The phone-call panel's control and its SIP stack, as the build lays them out.
        program.Link(QStringLiteral(RILO_BUILT_PROGRAM_DIR "/Brenvar.so"), u"Brenvar.so"_s);
        program.Link(QStringLiteral(RILO_BUILT_PROGRAM_DIR "/Rilo/Dlls/SipStack.so"), u"Rilo/Dlls/SipStack.so"_s);
        ASSERT_TRUE(test::WriteBytes(program.Path() + u"branding.xml"_s,
            u"<brand><brand_profile_host>%1</brand_profile_host></brand>"_s.arg(Host()).toUtf8()));
    }

    QString Host() const { return QString::fromStdString(server.Host()); }
    QString Jid(const char* user) const { return QString::fromStdString(server.Jid(user)); }

    // Builds the program as its main routine does and runs the body in place of the message
    // loop, once the account has logged in and the contact list shows Bob.
    void RunLoggedIn(const std::function<void()>& body)
    {
        TSessionContext context(program.Path());
        TClientLog log = [this](const QString& line) { lines.append(line); };
        TProgramMainWindow windows(log);
        TProgramNotifications notifications(context, log, windows);
        context.Ui = &notifications.Ui();
        context.Shell = &notifications.Shell();
        TSessionReportsFactory reports;
        context.Reports = &reports;
        TProgramObjects objects(context, notifications, log);
        TClientServices services;
        services.StartupUi = &notifications.Ui();
        services.Objects = &objects;
        // No update downloader in the test's program folder.
        services.StartProgram = [](const QString&) { };
        TClientSession client(context,
            { program.Path() + u"Rilomain"_s, u"-j"_s, Jid(kAlice), u"-p"_s, QString::fromLatin1(kPassword) },
            services);
        windows.SetClient(client);
        window = &windows;
        // The account has no card yet: the contact list asks for one with the modal editor of
        // the own card, which a person would fill or cancel. The test cancels it.
        bool ownCardAsked = false;
        QTimer ownCard;
        QObject::connect(&ownCard, &QTimer::timeout, [&] {
            TContactDialogsPart* dialogs = windows.ContactDialogs();
            if (TfrmVCard* editor = dialogs ? dialogs->OwnVCardModal() : nullptr; editor && editor->isVisible()) {
                ownCardAsked = true;
                editor->close();
            }
        });
        ownCard.start(10);
        const int code = RunClientMain(client, windows, [&] {
            TJabberSession* session = client.Session();
            EXPECT_TRUE(test::PumpUntil([&] {
                return session->Authenticated() && windows.Roster().Window() && session->Roster().Find(Jid(kBob))
                    && ownCardAsked;
            })) << lines.join(u'\n').toStdString() << server.Log();
            if (!HasFailure()) {
                // The chat windows' one-time history question (a command-line login's profile
                // is asked) is answered no.
                if (TChatPart* chats = TChatPart::Current())
                    chats->SetHistoryQuestion([](QWidget*, const QString&, const QString&) { return false; });
                sent = session->ListenData([this](const QString& event, TXMLTag*, const QString& text) {
                    if (event == u"/data/send"_s)
                        stanzas.append(text);
                });
                body();
                sent.Reset();
            }
            return 0;
        });
        EXPECT_EQ(code, 0);
        CloseNewWindows({});
        windows.Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window = nullptr;
    }

    TfrmRiloMain& Form() { return *window->Form(); }
    TJabberSession& Session() { return window->Roster().Window()->Session(); }

    // Selects the first row of the kind in the contact list (1 a contact, 2 a group).
    void SelectRow(int kind)
    {
        TfrmRosterWindow* roster = window->Roster().Window();
        ASSERT_TRUE(roster);
        for (int row = 0; row < roster->Model().rowCount(); ++row) {
            roster->LvUsers->setCurrentIndex(roster->Model().index(row, 0));
            if (roster->GetSelectionKind() == kind)
                return;
        }
        FAIL() << "no row of kind " << kind;
    }

    // The contact list's context menu on its selected row, as a right click there opens it.
    void PopupOnSelection()
    {
        TfrmRosterWindow* roster = window->Roster().Window();
        const QModelIndex current = roster->LvUsers->currentIndex();
        roster->LvUsersContextPopup(roster->LvUsers->visualRect(current).center());
    }

    // Finds a control or a menu entry of the name under the widget.
    // The entries of the window's own menus come before those of windows docked in it.
    static QObject* Control(QWidget& under, const char* name)
    {
        const QString objectName = QString::fromLatin1(name);
        if (auto* widget = under.findChild<QWidget*>(objectName))
            return widget;
        const QList<QAction*> actions = under.findChildren<QAction*>(objectName);
        for (QAction* action : actions)
            if (OwnerWindow(*action) == &under)
                return action;
        return actions.value(0);
    }

    // The widget a menu entry belongs to: the first one above it that is no menu.
    static QWidget* OwnerWindow(QObject& object)
    {
        for (QObject* up = object.parent(); up; up = up->parent())
            if (auto* widget = qobject_cast<QWidget*>(up); widget && !qobject_cast<QMenu*>(widget))
                return widget;
        return nullptr;
    }

    // Whether the menu, or a sub-menu of it, offers the entry (shown and enabled).
    static bool Offers(QMenu& menu, const QString& entry)
    {
        for (QAction* action : menu.actions()) {
            if (action->isSeparator() || !action->isVisible() || !action->isEnabled())
                continue;
            if (action->menu() ? Offers(*action->menu(), entry) : action->objectName() == entry)
                return true;
        }
        return false;
    }

    // Clicks the button and goes through the menus it shows to the entry, as a person does with
    // the keys: down to the entry or to the sub-menu that offers it, right into that sub-menu,
    // Return on the entry. Each menu decides what it offers as it shows (aboutToShow). False,
    // with every menu closed, when a menu shown on the way does not offer the entry.
    static bool ChooseThroughMenus(QWidget& under, const char* button, const QString& entry)
    {
        QObject* control = Control(under, button);
        auto* image = dynamic_cast<TImageButton*>(control);
        if (!image || !image->OnClick)
            return false;
        bool chosen = false;
        bool done = false;
        QMenu* last = nullptr;
        QTimer steps;
        QObject::connect(&steps, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (done || !menu || menu == last)
                return;
            last = menu;
            QAction* next = nullptr;
            for (QAction* action : menu->actions())
                if (!action->isSeparator() && action->isVisible() && action->isEnabled()
                    && (action->menu() ? Offers(*action->menu(), entry) : action->objectName() == entry))
                    next = action;
            done = true;
            if (!next) {
                while (QWidget* open = QApplication::activePopupWidget())
                    open->close();
                return;
            }
            menu->setActiveAction(next);
            QKeyEvent key(QEvent::KeyPress, next->menu() ? Qt::Key_Right : Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(menu, &key);
            chosen = !next->menu();
            done = chosen;
        });
        steps.start(5);
        image->OnClick();
        test::PumpUntil([&] { return done; }, 5000);
        return chosen;
    }

    // Clicks the button, or chooses the menu entry, as a person would.
    static void Operate(QObject* control)
    {
        if (auto* image = dynamic_cast<TImageButton*>(control)) {
            ASSERT_TRUE(image->OnClick) << image->objectName().toStdString();
            image->OnClick();
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            button->click();
        } else if (auto* action = qobject_cast<QAction*>(control)) {
            action->trigger();
        }
    }

    // A window's object name; a tool window that keeps its base's name goes by its class name.
    static QString WindowName(QWidget& window)
    {
        if (auto* dockable = dynamic_cast<TfrmDockable*>(&window);
            dockable && window.objectName() == u"frmDockable"_s)
            return dockable->ClassName();
        if (window.objectName().isEmpty())
            return QString::fromLatin1(typeid(window).name());
        return window.objectName();
    }

    static std::set<QWidget*> VisibleTopLevels()
    {
        std::set<QWidget*> shown;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                shown.insert(top);
        return shown;
    }

    // Closes the windows shown since the set was taken; returns their names.
    static QStringList CloseNewWindows(const std::set<QWidget*>& before)
    {
        QStringList names;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible() || before.count(top))
                continue;
            names.append(top->objectName());
            if (auto* dialog = qobject_cast<QDialog*>(top))
                dialog->reject();
            else
                top->close();
        }
        return names;
    }

    // Operates the row's control under the widget and checks what follows.
    void Walk(QWidget& under, const TCommandRow& row)
    {
        SCOPED_TRACE(row.control);
        QObject* control = row.via ? nullptr : Control(under, row.control);
        if (!row.via) {
            ASSERT_TRUE(control) << "no control " << row.control;
            if (auto* action = qobject_cast<QAction*>(control)) {
                ASSERT_TRUE(action->isEnabled()) << row.control << " is disabled";
            }
        }
        const std::set<QWidget*> before = VisibleTopLevels();
        std::set<QWidget*> shownBefore;
        for (QWidget* widget : QApplication::allWidgets())
            if (widget->isVisible())
                shownBefore.insert(widget);
        const QString preference
            = row.follows == TFollows::Preference ? Session().Prefs().GetString(row.target) : QString();
        stanzas.clear();
        // Chosen before the watch below starts, which closes the menus it finds.
        if (row.via) {
            ASSERT_TRUE(ChooseThroughMenus(under, row.via, QString::fromLatin1(row.control)))
                << "the menus of " << row.via << " do not offer " << row.control;
        }
        QStringList seen;
        bool found = false;
        // A modal window runs its own loop inside the command: the watch sees it there.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (!top->isVisible() || before.count(top))
                    continue;
                const QString name = WindowName(*top);
                if (!seen.contains(name))
                    seen.append(name);
                if (name == row.target)
                    found = true;
                if (auto* toast = dynamic_cast<TRiserForm*>(top);
                    toast && row.follows == TFollows::Toast && toast->labShowContent->text() == row.target)
                    found = true;
                if (QApplication::activeModalWidget() == top || QApplication::activePopupWidget() == top) {
                    if (row.follows == TFollows::Menu && top->objectName() == row.target)
                        CheckMenu(*static_cast<QMenu*>(top), row);
                    if (auto* dialog = qobject_cast<QDialog*>(top))
                        dialog->reject();
                    else
                        top->close();
                }
            }
        });
        // A window docked into a page of the main window shows there.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (row.follows != TFollows::Window || found)
                return;
            for (QWidget* widget : QApplication::allWidgets())
                if (widget->isVisible() && !shownBefore.count(widget) && widget->objectName() == row.target) {
                    found = true;
                    seen.append(row.target + u" (docked)"_s);
                }
        });
        watch.start(5);
        if (row.control == std::string_view("popRoster") || row.control == std::string_view("popGroup"))
            PopupOnSelection();
        else if (!row.via)
            Operate(control);
        switch (row.follows) {
        case TFollows::Menu:
        case TFollows::Window:
        case TFollows::Toast:
            EXPECT_TRUE(test::PumpUntil([&] { return found; }, 5000))
                << row.control << " showed " << seen.join(u", "_s).toStdString() << " instead of "
                << row.target.toStdString();
            break;
        case TFollows::Stanza:
            EXPECT_TRUE(test::PumpUntil(
                [&] {
                    for (const QString& stanza : stanzas)
                        if (stanza.contains(row.target))
                            return true;
                    return false;
                },
                5000))
                << row.control << " sent " << stanzas.join(u"\n"_s).toStdString();
            break;
        case TFollows::Preference:
            EXPECT_NE(Session().Prefs().GetString(row.target), preference) << row.control;
            break;
        }
        watch.stop();
        if (qEnvironmentVariableIsSet("RILO_WALK_TRACE"))
            std::fprintf(stderr, "WALK %s: windows [%s] stanzas [%s]\n", row.control,
                qPrintable(seen.join(u", "_s)), qPrintable(stanzas.join(u" | "_s)));
        CloseNewWindows(before);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static void CheckMenu(QMenu& menu, const TCommandRow& row)
    {
        QStringList entries;
        for (QAction* action : menu.actions())
            if (!action->isSeparator() && action->isVisible())
                entries.append(action->menu() ? action->menu()->objectName() : action->objectName());
        EXPECT_EQ(entries, row.detail) << row.control;
    }

    void WalkAll(QWidget& under, const std::vector<TCommandRow>& rows)
    {
        for (const TCommandRow& row : rows)
            Walk(under, row);
    }

    static constexpr char kAlice[] = "100001001";
    static constexpr char kBob[] = "100001002";
    static constexpr char kPassword[] = "demo1001";

    peers::ProsodyServer server;
    test::RuntimeFolderScope runtime;
    test::ProgramFolder program;
    test::TestFolders folders { program.Path() };
    TNamedObject launcher = TNamedObject::Create(u"pathMutex"_s);
    QStringList lines;
    QStringList stanzas;
    TListenerHandle sent;
    TProgramMainWindow* window = nullptr;
};

TEST_F(ProgramCommandsPeerTest, TheMainWindowsButtonsAndMenusDoWhatTheySay)
{
    RunLoggedIn([&] {
        QWidget& main = Form();
        // The console is offered only where the preference allows it.
        Session().Prefs().SetBool(u"tracer_availabale_switch"_s, true);
        WalkAll(main,
            {
                { "btnMenu1", TFollows::Menu, u"popMenu"_s,
                    { u"menMyStatus"_s, u"menLogin"_s, u"menCancel"_s, u"menSet"_s, u"MainMenu1"_s,
                        u"popSetMode"_s, u"menExit"_s } },
                { "btnMenu2", TFollows::Menu, u"popRelator"_s,
                    { u"menShowToImage"_s, u"munShowNumber"_s, u"mnuRenameGrp"_s, u"mnuChangeGrp"_s,
                        u"menAutoPop"_s, u"menTextChat"_s, u"MenuItem17"_s, u"mnuAudioChat"_s,
                        u"menCallRelator"_s, u"mnuCallerRecord"_s, u"mnuHistory"_s } },
                { "btnMenu3", TFollows::Menu, u"popHelp"_s,
                    { u"mnuSendFile"_s, u"meuHelpSubject"_s, u"mnuAbout"_s } },
                { "btnFind", TFollows::Menu, u"popStatus"_s,
                    { u"N3"_s, u"N24"_s, u"N26"_s, u"N30"_s, u"N33"_s, u"N35"_s } },
                // The main menu's presence entries.
                { "MenuItem7", TFollows::Stanza, u"<show>dnd</show>"_s },
                { "MenuItem8", TFollows::Stanza, u"<show>away</show>"_s },
                { "MenuItem9", TFollows::Stanza, u"<show>xa</show>"_s },
                { "MenuItem10", TFollows::Stanza, u"type=\"invisible\""_s },
                { "dd1", TFollows::Stanza, u"<presence"_s },
                // The status menu's.
                { "N24", TFollows::Stanza, u"<show>dnd</show>"_s },
                { "N26", TFollows::Stanza, u"<show>away</show>"_s },
                { "N30", TFollows::Stanza, u"<show>xa</show>"_s },
                { "N33", TFollows::Stanza, u"type=\"invisible\""_s },
                { "N3", TFollows::Stanza, u"<presence"_s },
                // Windows.
                { "menSet", TFollows::Window, u"fmOptions"_s },
                { "N35", TFollows::Window, u"fmOptions"_s },
                { "mnuAbout", TFollows::Window, u"frmAbout"_s },
                { "menTextChat", TFollows::Window, u"frmSelChatRoster"_s },
                { "menAutoPop", TFollows::Window, u"frmBroadcastMsg"_s },
            });
        // The contact commands on the selected contact, on a machine with a sound card.
        struct TSoundCard : test::FakeWaveDevices {
            TSoundCard() { SetWaveDevices(this); }
            ~TSoundCard() { SetWaveDevices(nullptr); }
        } soundCard;
        // The phone-call panel and its call agent wait for the first call.
        const QString agentSetUp = u"the phone-call panel and its call agent are set up"_s;
        EXPECT_FALSE(lines.contains(agentSetUp));
        SelectRow(1);
        WalkAll(main,
            {
                // The menu works out its entries for the selection as it opens.
                { "btnMenu2", TFollows::Menu, u"popRelator"_s,
                    { u"menShowToImage"_s, u"munShowNumber"_s, u"mnuRenameGrp"_s, u"mnuChangeGrp"_s,
                        u"menAutoPop"_s, u"menTextChat"_s, u"MenuItem17"_s, u"mnuAudioChat"_s,
                        u"menCallRelator"_s, u"mnuCallerRecord"_s, u"mnuHistory"_s } },
                { "mnuHistory", TFollows::Window, u"TfmMsgHistory"_s },
                { "mnuCallerRecord", TFollows::Window, u"frmRecordCall"_s },
                // Finding a contact asks for the name.
                { "MenuItem17", TFollows::Window, u"frmInputPass"_s },
                // Bob is not logged in: a voice chat needs him online.
                { "mnuAudioChat", TFollows::Toast, LangStr("Roster", "373") },
                // Calling Bob docks the phone-call panel into the centre pane.
                { "menCallRelator", TFollows::Window, u"frmVoip"_s },
                // Logging out ends the stream.
                { "menCancel", TFollows::Stanza, u"<presence type=\"unavailable\"/>"_s },
            });
        EXPECT_TRUE(test::PumpUntil([&] { return !Session().Active(); }));
        EXPECT_TRUE(Form().menLogin->isEnabled());
        EXPECT_EQ(lines.count(agentSetUp), 1) << lines.join(u'\n').toStdString();
    });
}

TEST_F(ProgramCommandsPeerTest, TheMainMenusCommandsAreReachedThroughTheMenuButtonsMenu)
{
    // The sample plug-in, whose item joins the main menu.
    ASSERT_TRUE(QDir().mkpath(program.Path() + u"Plugins"_s));
    const QString sample = QStringLiteral(RILO_SAMPLE_PLUGIN);
    ASSERT_TRUE(QFile::copy(sample, program.Path() + u"Plugins/"_s + QFileInfo(sample).fileName()));
    RunLoggedIn([&] {
        QWidget& main = Form();
        Session().Prefs().SetBool(u"tracer_availabale_switch"_s, true);
        // The editor the login asked for (modal, left only with a valid card) goes as at a
        // log-out; the menu opens it again.
        window->ContactDialogs()->CloseOwnVCard();
        Walk(main, { "mnuMyVCard", TFollows::Window, u"frmVCard"_s, {}, "btnMenu1" });
        window->ContactDialogs()->CloseOwnVCard();
        WalkAll(main,
            {
                { "mnuBrowser", TFollows::Window, u"frmBrowse"_s, {}, "btnMenu1" },
                { "ShowXML1", TFollows::Window, u"frmDebug"_s, {}, "btnMenu1" },
                // The plug-in's item reaches the plug-in, which answers with its toast: the
                // messages it counted and the contacts it reads (the own account among them).
                { "plugin_0", TFollows::Toast, u"示例插件: 0 条消息; %1, %2"_s.arg(Jid(kBob), Jid(kAlice)), {},
                    "btnMenu1" },
            });
        // Where the preference keeps the console closed, its entry is not offered.
        Session().Prefs().SetBool(u"tracer_availabale_switch"_s, false);
        const std::set<QWidget*> before = VisibleTopLevels();
        EXPECT_FALSE(ChooseThroughMenus(main, "btnMenu1", u"ShowXML1"_s));
        EXPECT_TRUE(ChooseThroughMenus(main, "btnMenu1", u"mnuBrowser"_s));
        CloseNewWindows(before);
    });
}

TEST_F(ProgramCommandsPeerTest, TheTrayMenuDoesWhatItSays)
{
    RunLoggedIn([&] {
        QWidget& main = Form();
        WalkAll(main,
            {
                { "Busy2", TFollows::Stanza, u"<show>dnd</show>"_s },
                { "Lunch1", TFollows::Stanza, u"<show>away</show>"_s },
                { "ExtendedAway2", TFollows::Stanza, u"<show>xa</show>"_s },
                { "trayInvisible", TFollows::Stanza, u"type=\"invisible\""_s },
                { "Online1", TFollows::Stanza, u"<presence"_s },
                { "trayMessage", TFollows::Window, u"frmSelChatRoster"_s },
                { "trayAbout", TFollows::Window, u"frmAbout"_s },
            });
        // "show" brings back a window hidden to the tray.
        Form().State.FInTray = true;
        Form().hide();
        Form().trayShow->trigger();
        EXPECT_TRUE(Form().isVisible());
        EXPECT_FALSE(Form().State.FInTray);
    });
}

TEST_F(ProgramCommandsPeerTest, TheContactAndGroupMenusDoWhatTheySay)
{
    RunLoggedIn([&] {
        TfrmRosterWindow& roster = *window->Roster().Window();
        SelectRow(1);
        WalkAll(roster,
            {
                { "popRoster", TFollows::Menu, u"popRoster"_s,
                    { u"MenuItem1"_s, u"N6"_s, u"popAudioChat"_s, u"N22"_s, u"N25"_s, u"N20"_s, u"N27"_s,
                        u"N28"_s, u"N26"_s, u"popBlock"_s, u"popRename"_s, u"popAlias"_s, u"N33"_s,
                        u"popChangeGrp"_s } },
                { "MenuItem1", TFollows::Window, u"frmChat"_s },
                { "N26", TFollows::Window, u"frmProfile"_s },
                { "N27", TFollows::Window, u"TfmMsgHistory"_s },
                { "N28", TFollows::Window, u"frmRecordCall"_s },
            });
        SelectRow(2);
        WalkAll(roster,
            {
                { "popGroup", TFollows::Menu, u"popGroup"_s,
                    { u"popRenameGrp"_s, u"popGroupRemove"_s, u"MenuItem4"_s, u"B1"_s, u"M1"_s,
                        u"mnuExpandGrp"_s } },
                { "M1", TFollows::Window, u"frmBroadcastMsg"_s },
            });
    });
}

TEST_F(ProgramCommandsPeerTest, WhileItConnectsAgainTheWindowShowsTheCountdownAndTheOwnPresenceOffline)
{
    RunLoggedIn([&] {
        Session().Prefs().SetInt(u"recon_time"_s, 1);
        TfrmRosterWindow& roster = *window->Roster().Window();
        ASSERT_EQ(Form().lblStatus->text(), u"（在线）"_s);
        server.Stop();
        ASSERT_TRUE(test::PumpUntil([&] { return roster.panConnect->isVisible(); })) << lines.join(u'\n').toStdString();
        EXPECT_EQ(roster.lblLogin->text(), u"点击这里取消连接"_s);
        EXPECT_EQ(roster.lblStatus->text(), u"重新连接1 秒."_s);
        EXPECT_TRUE(roster.isVisible());
        EXPECT_EQ(Form().lblStatus->text(), u"（脱机）"_s);

        server.Start();
        ASSERT_TRUE(test::PumpUntil([&] { return Session().Authenticated() && !roster.panConnect->isVisible(); }, 20000))
            << lines.join(u'\n').toStdString() << server.Log();
        EXPECT_TRUE(test::PumpUntil([&] { return Form().lblStatus->text() == u"（在线）"_s; }));
    });
}

TEST_F(ProgramCommandsPeerTest, TheChatWindowsMenusAndButtonsDoWhatTheySay)
{
    RunLoggedIn([&] {
        TChatPart* chats = TChatPart::Current();
        ASSERT_TRUE(chats);
        QPointer<TfrmChat> chat = chats->OpenChatWindow(Jid(kBob), QString(), true, QString());
        ASSERT_TRUE(chat);
        WalkAll(*chat,
            {
                { "menuFile", TFollows::Menu, u"advpopFile"_s, { u"S1"_s, u"menLookRecord"_s, u"C1"_s, u"N8"_s } },
                { "menuLook", TFollows::Menu, u"advpopLook"_s,
                    { u"munShowNumber"_s, u"menAutoClose"_s, u"menAutoPop"_s } },
                { "menuOption", TFollows::Menu, u"advpopOption"_s,
                    { u"mnuSendFile"_s, u"menModifyImage"_s, u"menFriendInfo"_s, u"mnuUpdataDispImg"_s,
                        u"mnuRosterAdd"_s } },
                { "menuHelp", TFollows::Menu, u"advpopHelp"_s, { u"RiloS1"_s, u"H3"_s, u"RiloAbout"_s } },
                { "menLookRecord", TFollows::Window, u"TfmMsgHistory"_s },
                { "menFriendInfo", TFollows::Window, u"frmProfile"_s },
                { "RiloAbout", TFollows::Window, u"frmAbout"_s },
                { "menAutoClose", TFollows::Preference, u"notify_chatset"_s },
                { "munShowNumber", TFollows::Preference, u"notify_chatset"_s },
            });
        chat->MsgOut2->setPlainText(u"hello Bob"_s);
        Walk(*chat, { "btnSend", TFollows::Stanza, u"hello Bob"_s });
        if (chat)
            chat->close();
    });
}

TEST_F(ProgramCommandsPeerTest, EveryVisibleControlOfTheMainWindowAndTheChatWindowHasAHandler)
{
    RunLoggedIn([&] {
        TfrmRiloMain& main = Form();
        EXPECT_EQ(DeadActions({ main.popMenu, main.popRelator, main.popHelp, main.popStatus, main.popTray }),
            QStringList());
        EXPECT_EQ(DeadButtons(main), QStringList());

        TChatPart* chats = TChatPart::Current();
        ASSERT_TRUE(chats);
        TfrmChat* chat = chats->OpenChatWindow(Jid(kBob), QString(), true, QString());
        ASSERT_TRUE(chat);
        EXPECT_EQ(DeadActions({ chat->advpopFile, chat->advpopLook, chat->advpopOption, chat->advpopHelp,
                      chat->popMsgList, chat->popOut, chat->pmunToImage, chat->pmunOwnerImage }),
            QStringList());
        EXPECT_EQ(DeadButtons(*chat), QStringList());
        chat->close();
    });
}

} // namespace
} // namespace rilo
