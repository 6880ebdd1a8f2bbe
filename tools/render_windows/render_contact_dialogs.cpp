// The contacts' dialogs: the add-contact wizard, the remove dialogs, a contact's profile and
// the own vCard editor.

#include "render_registry.h"

#include "contacts/add_roster_form.h"
#include "contacts/own_vcard_form.h"
#include "contacts/profile_form.h"
#include "contacts/remove_contact_form.h"
#include "contacts/remove_group_form.h"
#include "core/jabber_session.h"
#include "core/xml_vcard.h"
#include "platform/registry_store.h"
#include "text/language_strings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A session on temporary files with the language file the program ships (it names the
// countries and provinces), and a roster of three contacts.
struct TRenderSession {
    // The members are built in the order of their declaration: the folder first, since the context
    // and the registry take their paths from it. They go in the reverse order, so the session is
    // gone before the registry and the context it works with, and the folder is deleted last.
    TRenderSession()
        : context(dir.path())
        , registry(dir.filePath(u"registry.ini"_s))
    {
        // QFile does not make missing folders, so the folder has to exist before the file is
        // opened for writing.
        QDir(dir.path()).mkpath(u"Language"_s);
        QFile file(dir.filePath(QString::fromLatin1(rilo::kLanguageFileGb)));
        if (file.open(QIODevice::WriteOnly))
            file.write(rilo::LanguageFileBytes(936));
        // Closing writes out what is still buffered. The loader on the next line reads the same
        // file by its path, so it must be complete by then.
        file.close();
        rilo::LoadLanguageStrings(dir.path() + u'/', 936);
        // The registry is put into the context before the session is built on that context.
        context.Registry = &registry;
        session = std::make_unique<rilo::TJabberSession>(dir.filePath(u"RILO.xml"_s), context);
        rilo::render::ActivateAccount(*session, u"100001001"_s, u"127.0.0.5"_s);
        // These are groups without contacts. The remove dialogs below name 同学, so that group has
        // to stay in the list.
        for (const QString& group : { u"同学"_s, u"同事"_s, u"朋友"_s })
            session->Roster().AddGroup(group);
    }

    QTemporaryDir dir;
    rilo::TSessionContext context;
    rilo::TRegistryStore registry;
    std::unique_ptr<rilo::TJabberSession> session;
};

// Country and region are looked up in the language table, so a TRenderSession must exist before
// this is called; both callers build one first.
rilo::TXMLVCard SampleCard()
{
    rilo::TXMLVCard card;
    card.FullName = u"王小明"_s;
    card.Nickname = u"小明"_s;
    card.Email = u"xiaoming@mail.example.net"_s;
    card.Role = u"教育"_s;
    card.Bday = u"1990-05-01"_s;
    card.Gender = u"girl"_s;
    card.Sign = u"今天天气很好"_s;
    card.Street = u"长安街 1 号"_s;
    card.Region = rilo::LangStr("Options", "1335_fac");
    card.Country = rilo::LangStr("Options", "1118_fac");
    card.Desc = u"喜欢音乐和旅行，周末常去爬山。"_s;
    return card;
}

} // namespace

RILO_RENDER("add-contact")
{
    TRenderSession render;
    auto form = std::make_unique<rilo::TfrmAdd>(*render.session, QString(), rilo::TAddContactHost {});
    form->resize(230, 150);
    shots.Shot(u"first"_s, *form);
    // The number goes into the field and into Reset alike, and the handler of the button is then
    // called directly, without a mouse event.
    form->edRiloID->setText(u"1000"_s);
    form->Reset(u"1000"_s, QString());
    form->btnNextClick();
    shots.Shot(u"short-id"_s, *form);
    // No contact is really added here: the text of the result is filled in by hand and ShowPage
    // goes straight to the page, so neither this picture nor the next needs an answer from a
    // server.
    form->Label7->setText(rilo::FormatLangStr(rilo::LangStr("Roster", "381"), { u"100001002"_s }));
    form->ShowPage(u"SearchTwo"_s);
    shots.Shot(u"added"_s, *form);
    form->ShowPage(u"SearchThree"_s);
    shots.Shot(u"not-found"_s, *form);
}

RILO_RENDER("remove-contact")
{
    TRenderSession render;
    auto plain = std::make_unique<rilo::TfrmRemove>(*render.session, u"100001002@127.0.0.5"_s, u"同学"_s, nullptr,
        rilo::TCloseChatWindow {});
    // The unique_ptr owns the form. With the attribute left on, closing the form would delete it
    // and the pointer would then delete it a second time.
    plain->setAttribute(Qt::WA_DeleteOnClose, false);
    shots.Shot(u"question"_s, *plain);
    // The blocked contact's text in place of the question.
    plain->TitleLabel->hide();
    plain->lblBlockedTitle->show();
    plain->setFixedSize(360, 150);
    shots.Shot(u"blocked"_s, *plain);
}

RILO_RENDER("remove-group")
{
    TRenderSession render;
    auto form = std::make_unique<rilo::TfrmGrpRemove>(*render.session, u"同学"_s, nullptr);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    shots.Shot(u"move-to"_s, *form);
}

RILO_RENDER("profile")
{
    TRenderSession render;
    auto form = std::make_unique<rilo::TfrmProfile>(*render.session, nullptr);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->txtJID->setText(u"100001002"_s);
    shots.Shot(u"waiting"_s, *form);
    // The year is passed as a constant and not taken from the clock, so this argument is the same
    // on whatever day the pictures are made.
    form->ShowVCard(SampleCard(), 2026);
    shots.Shot(u"filled"_s, *form);
}

RILO_RENDER("own-vcard")
{
    TRenderSession render;
    auto form = std::make_unique<rilo::TfrmVCard>(*render.session, nullptr, false, rilo::TOwnVCardHost {});
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    shots.Shot(u"empty"_s, *form);
    // The same form is filled after its first picture, so the two pictures differ only by what
    // ShowVCard puts in.
    form->ShowVCard(SampleCard(), 2026);
    shots.Shot(u"filled"_s, *form);
}
