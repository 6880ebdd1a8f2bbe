// The subscription-request dialog.

#include "render_registry.h"

#include "contacts/subscribe_form.h"
#include "core/jabber_session.h"
#include "platform/registry_store.h"
#include "text/language_strings.h"

#include <QCheckBox>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;

RILO_RENDER("subscribe")
{
    // One button text stands for the whole table: if it is empty, the texts are not loaded yet.
    if (rilo::LangStr("Roster", "396_btnOk").isEmpty())
        rilo::LoadLanguageStrings(QString(), 936);
    // Declared first and so destroyed last: the registry and session files lie in this folder,
    // which is removed with the object.
    QTemporaryDir dir;
    rilo::TSessionContext context(dir.path());
    rilo::TRegistryStore registry(dir.filePath(u"registry.ini"_s));
    context.Registry = &registry;
    rilo::TJabberSession session(dir.filePath(u"RILO.xml"_s), context);

    // Filled as the GUI factory fills it for a request.
    auto form = std::make_unique<rilo::TfrmSubscribe>(session, nullptr);
    form->SetGroups({ u"同事"_s, u"朋友"_s });
    form->SetJid(u"100001002@127.0.0.5"_s);
    form->SetTitle(rilo::FormatLangStr(rilo::LangStr("Roster", "389"), { u"100001002"_s }));
    form->AddContact(u"100001002"_s, u"100001002@127.0.0.5"_s, true);
    shots.Shot(u"request"_s, *form);
    // The form is still visible from the first shot, so the second picture shows the same request
    // with only the box changed.
    form->cbtnVerify->setChecked(true);
    shots.Shot(u"verify-checked"_s, *form);
}
