/*
 * Supplies the broadcast and SMS windows with services and settings, preferring a command or
 * folder set by the program and otherwise falling back to the context or a built-in way. Where a
 * lookup has no source, the result is null or empty instead of an error, so callers have to test
 * it.
 */
#include "conversations/broadcast_environment.h"

#include "conversations/chat_services.h"
#include "core/app_folders.h"
#include "core/jabber_id.h"
#include "core/session_context.h"
#include "text/language_strings.h"
#include "ui/riser_window.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace rilo {

TJabberSession* TBroadcastEnvironment::Session() const
{
    return Context ? Context->ActiveSession : nullptr;
}

void TBroadcastEnvironment::ShowToast(QWidget* owner, const QString& text) const
{
    if (Toast)
        Toast(owner, text);
    else
        ShowRiserPlain(owner, text, 22);
}

std::shared_ptr<TVexaChat> TBroadcastEnvironment::CreatePrivateChat() const
{
    return Context && Context->Plugins ? Context->Plugins->CreateVexaChat() : nullptr;
}

void TBroadcastEnvironment::NotifyBeforeMessage(TVexaChat* chat, QString& text) const
{
    if (Plugins)
        Plugins->NotifyBeforeMessage(chat, text);
}

QString TBroadcastEnvironment::ImsDomainOf(const QString& accountId) const
{
    if (ImsDomain)
        return ImsDomain(accountId);
    QString domain;
    if (Context)
        GetImsDomain(Context->Config, accountId, false, domain);
    return domain;
}

QString TBroadcastEnvironment::SmsFilesFolder() const
{
    QString folder = SmsFolder;
    if (folder.isEmpty()) {
        const QString data = Context ? GetDataFolder(Context->PrefEnvironment.ProgramFolder()) : QString();
        // Without this test a missing data folder would give the relative path "SMS" in the
        // working directory.
        if (data.isEmpty())
            return QString();
        folder = data + u"SMS"_s;
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return QString();
    // The closing slash lets callers append a file name directly.
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString LangText(const char* section, const char* key, const QString& builtIn)
{
    const QString text = LangStr(section, key);
    return text.isEmpty() ? builtIn : text;
}

// Other characters, CR included, pass unchanged: "a\vb\nc" becomes "a\rbc".
QString StanzaLineBreaks(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\v')
            result += u'\r';
        else if (c != u'\n')
            result += c;
    }
    return result;
}

} // namespace rilo
