// The contacts' dialogs in the program's composition: the contact services the core calls, the
// add-contact wizard of the bottom panel and the profile windows by account.

#include "app/contact_dialogs_part.h"
#include "app/subscription_part.h"
#include "program_part_fixture.h"

#include "contacts/profile_form.h"
#include "core/jabber_session.h"
#include "telephony/call_windows.h"
#include "ui/modal_form_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Drives the contact dialogs part over a connected session and checks which windows it opens,
// reuses and lets go. SetUp puts the subscription part into the context and then builds the
// dialogs part on the session, so a request made through context.Contacts reaches the modal editor
// that the dialogs part holds. Profile windows and the own editor are found by account in a
// registry that the fixture owns and the part fills. Windows may be deleted later than they are
// closed, so the tests hold them in QPointer and pump events until the pointer is null.
class ContactDialogsPartTest : public test::ProgramPartFixture {
protected:
    void SetUp() override
    {
        ProgramPartFixture::SetUp();
        MakeConnectedSession();
        // Drops what connecting may have sent, so that the exact comparison in the first test sees
        // only its own stanza.
        sent.clear();
        // The program's subscription part stays the context's contact services.
        subscriptions = std::make_unique<TSubscriptionPart>(context);
        context.Contacts = subscriptions.get();
        part = std::make_unique<TContactDialogsPart>(
            *session, nullptr, &modals, profileWindows, TContactDialogsHost {});
    }

    void TearDown() override
    {
        // The dialogs part goes first, and the context's pointer is cleared before the object
        // behind it is destroyed, so nothing can reach dead contact services in between.
        part.reset();
        context.Contacts = nullptr;
        subscriptions.reset();
        ProgramPartFixture::TearDown();
    }

    TModalFormManager modals;
    std::unique_ptr<TSubscriptionPart> subscriptions;
    // Declared before the part that fills it, so it also outlives the part when members are
    // destroyed.
    TOpenWindowRegistry profileWindows;
    std::unique_ptr<TContactDialogsPart> part;
};

TEST_F(ContactDialogsPartTest, TheCoreReachesTheModalEditorThroughTheSubscriptionsWhileThePartLives)
{
    context.Contacts->SendSubscribe(u"bob@example.net/pc"_s, *session);
    EXPECT_EQ(sent, QStringList { uR"(<presence to="bob@example.net" type="subscribe"/>)"_s });

    // What the callers do after the modal editor waits until it is gone.
    int closed = 0;
    context.Contacts->ShowOwnVCardModal([&] { ++closed; });
    QPointer<TfrmVCard> editor = part->OwnVCardModal();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->Modal());
    // A second request while the editor is open makes no second editor. Its callback waits with
    // the first one, which is why the count later goes from 0 straight to 2.
    context.Contacts->ShowOwnVCardModal([&] { ++closed; });
    EXPECT_EQ(part->OwnVCardModal(), editor);
    QCoreApplication::processEvents();
    EXPECT_EQ(closed, 0);

    // Logging out closes it (TMainWindowServices.CloseOwnVCard).
    part->CloseOwnVCard();
    EXPECT_TRUE(test::PumpUntil([&] { return editor.isNull(); }));
    EXPECT_EQ(closed, 2);

    // Once the main window's part goes, the subscriptions still serve and open no editor: what
    // waits for it goes on at once.
    part.reset();
    EXPECT_EQ(context.Contacts, subscriptions.get());
    context.Contacts->ShowOwnVCardModal([&] { ++closed; });
    EXPECT_EQ(closed, 3);
    EXPECT_EQ(TSubscriptionPart::Current(), subscriptions.get());
    // The part that could be asked for its editor is gone, so the application's top-level windows
    // are searched instead.
    bool editorOpen = false;
    for (QWidget* top : QApplication::topLevelWidgets())
        editorOpen = editorOpen || (dynamic_cast<TfrmVCard*>(top) && top->isVisible());
    EXPECT_FALSE(editorOpen);
}

TEST_F(ContactDialogsPartTest, TheBottomPanelsWizardTakesTheStartUpsAccountAndGoesWithTheLogOut)
{
    QPointer<QWidget> form = part->CreateAddContactForm(u"同学"_s);
    ASSERT_NE(part->AddContactForm(), nullptr);
    EXPECT_EQ(part->AddContactForm()->Group(), u"同学"_s);
    form->show();
    part->PresetAddContact(u"100001002@example.net"_s);
    EXPECT_EQ(part->AddContactForm()->edRiloID->text(), u"100001002"_s);
    EXPECT_EQ(part->AddContactForm()->ActivePage(), u"SearchOne"_s);
    part->ResetAddContactForm(form, QString(), u"同事"_s);
    EXPECT_EQ(part->AddContactForm()->Group(), u"同事"_s);

    part->FreeAddRosterForm();
    EXPECT_TRUE(test::PumpUntil([&] { return form.isNull(); }));
}

TEST_F(ContactDialogsPartTest, TheBottomPanelsRecentCallsViewIsTheRecentCallsWindow)
{
    QWidget* calls = part->GetRecentCallForm();
    ASSERT_NE(dynamic_cast<TfrmRecentCall*>(calls), nullptr);
    EXPECT_EQ(part->GetRecentCallForm(), calls);
    CloseRecentCallForm();
}

TEST_F(ContactDialogsPartTest, AContactsProfileOpensOnceUntilItIsClosed)
{
    QPointer<QWidget> first = part->ShowProfile(u"100001002@example.net/pc"_s);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(part->FindProfileWindow(u"100001002"_s), first);
    // The resource plays no part in the lookup: the address with /pc and the bare one both lead to
    // the window of 100001002.
    EXPECT_EQ(part->ShowProfile(u"100001002@example.net"_s), first);
    EXPECT_NE(part->ShowProfile(u"100001003@example.net"_s), first);

    first->close();
    ASSERT_TRUE(test::PumpUntil([&] { return first.isNull(); }));
    EXPECT_EQ(part->FindProfileWindow(u"100001002"_s), nullptr);
    QPointer<QWidget> second = part->ShowProfile(u"100001002@example.net"_s);
    EXPECT_NE(second, nullptr);
    delete second.data();
    // This window was never kept in a variable, so it is found again by its account to be deleted.
    delete part->FindProfileWindow(u"100001003"_s);
}

TEST_F(ContactDialogsPartTest, TheOwnVCardEditorTakesTheOwnAccountsPlaceInTheRegistry)
{
    const QString own = session->GetUsername();
    QPointer<QWidget> profile = part->ShowProfile(own + u"@example.net"_s);
    ASSERT_EQ(profileWindows.Find(own), profile.data());

    // The own profile window stays open; the editor is the one found from now on.
    QPointer<TfrmVCard> editor = part->ShowOwnVCard();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(profile.isNull());
    // The registry gives one window for an account, so the editor now hides the profile window
    // from the lookup although both are open.
    EXPECT_EQ(profileWindows.Find(own), editor.data());
    EXPECT_EQ(part->ShowOwnVCard(), editor.data());
    delete editor.data();
    delete profile.data();
    // Deleting both windows leaves no entry behind, neither for the editor nor for the profile it
    // displaced.
    EXPECT_EQ(profileWindows.Count(), 0);
}

} // namespace
} // namespace rilo
