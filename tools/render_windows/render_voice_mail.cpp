// The voice-mail list in its main states.

#include "render_registry.h"

#include "core/xml_tag.h"
#include "telephony/voice_mail_list.h"
#include "telephony/voice_mail_store.h"
#include "text/language_strings.h"

#include <QComboBox>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// A store of the messages, the first on top: sender nick and state.
void WriteStore(const QString& path, const QList<std::pair<QString, int>>& messages)
{
    rilo::TXMLTag store(u"UserList"_s);
    // The node is named after the account, and must match what services.Account returns in the
    // renderer below.
    rilo::TXMLTag* node = store.AddChild(u"100001002"_s);
    // Numbers the messages as well as dating them: the third one gets the file {3}.sqa and the
    // date 2026/12/3. More than 31 messages would give dates that do not exist.
    int day = 1;
    for (const auto& [nick, state] : messages) {
        rilo::TXMLTag* message = node->AddChild(u"message"_s);
        message->SetAttr(u"from"_s, u"100001001@127.0.0.1"_s);
        message->AddChildWithText(u"filename"_s, u"{%1}.sqa"_s.arg(day));
        message->AddChildWithText(u"senddate"_s, u"2026/12/%1"_s.arg(day));
        message->AddChildWithText(u"usernick"_s, nick);
        // State 1 gets a date. Any other state gets a text from the language table, which must be
        // loaded before this runs.
        message->AddChildWithText(
            u"recdate"_s, state == 1 ? u"2026/12/17"_s : rilo::LangStr("AudioInfoUnit", "016_fac"));
        message->AddChildWithText(u"state"_s, QString::number(state));
        ++day;
    }
    rilo::SaveVoiceMailStore(path, store, {});
}

} // namespace

RILO_RENDER("voice_mail_list")
{
    rilo::LoadLanguageStrings(QString(), 936);
    const QTemporaryDir folder;
    rilo::TVoiceMailListServices services;
    services.StorePath = rilo::VoiceMailStorePath(folder.path() + u"/Rilo/"_s);
    services.Account = [] { return u"100001002"_s; };
    services.VoiceMailHost = u"127.0.0.28"_s;
    {
        // Runs before the store is written, so there is no file to read yet. The block ends this
        // form before the filled one is built.
        rilo::TAudioInfoForm empty(services);
        empty.resize(500, 330);
        empty.Reload();
        shots.Shot(u"empty"_s, empty);
    }
    QList<std::pair<QString, int>> messages
        = { { u"演示甲"_s, 0 }, { u"自动应答"_s, 1 }, { u"非常非常长的联系人名字"_s, 0 }, { u"张三"_s, 1 } };
    // Adds six to the four above, with states taking turns: ten messages in all, five of them in
    // state 0. That is enough to fill a second page.
    for (int i = 0; i < 6; ++i)
        messages.append({ u"联系人%1"_s.arg(i + 1), i % 2 });
    WriteStore(services.StorePath, messages);
    rilo::TAudioInfoForm form(services);
    form.resize(500, 330);
    form.Reload();
    form.SelectRow(1);
    shots.Shot(u"first_page"_s, form);
    form.btnNextClick();
    shots.Shot(u"second_page"_s, form);
    // Chosen while the second page is open, so the picture also shows where the list stands after
    // its filter changes.
    form.cobShowWay->setCurrentIndex(rilo::TAudioInfoForm::kShowWaiting);
    shots.Shot(u"waiting_only"_s, form);
}
