// The preferences dialog: each of its seven pages while logged in (the own vCard filled), the
// personal page while logged out, and the trees with the personal one collapsed.

#include "render_registry.h"

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/session_context.h"
#include "core/xml_tag.h"
#include "platform/registry_store.h"
#include "platform/system_text.h"
#include "shell/preferences/options_form.h"
#include "shell/preferences/options_personal_page.h"
#include "text/language_strings.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The texts that only an installation's language file holds: the country, province and
// occupation lists and the history page.
QByteArray LanguageFile()
{
    // Every entry is a key=text line ended by \r\n under the [Options] section; the numbers are
    // the keys under which the pages look up their texts.
    QString text = u"[Options]\r\n1118_fac=中国\r\n1285_fac=其他国家和地区\r\n1369_fac=海外\r\n"
                   u"1379_fac=消息设置\r\n1380_fac=自动保留对话的历史记录\r\n"
                   u"1381_fac=在此文件夹下保存我的对话记录\r\n1382_fac=更改\r\n"_s;
    const QString provinces[] = { u"北京"_s, u"上海"_s, u"天津"_s, u"重庆"_s };
    // 34 provinces are needed but four names are enough for a picture, so they repeat: 1335 gives
    // index 0 (北京), 1339 gives it again, and 1368 gives 33 % 4 = 1 (上海).
    for (int number = 1335; number <= 1368; ++number)
        text += u"%1_fac=%2\r\n"_s.arg(number).arg(provinces[(number - 1335) % 4]);
    // Sixteen occupations numbered from 1: key 1102 becomes 职业1 and 1117 becomes 职业16. FillVCard
    // sends 职业3 as the role, which has to match one of these texts exactly.
    for (int number = 1102; number <= 1117; ++number)
        text += u"%1_fac=职业%2\r\n"_s.arg(number).arg(number - 1101);
    // The bytes must be in the code page that TOptionsScene passes to LoadLanguageStrings, or the
    // Chinese texts would be read back garbled.
    return rilo::WideToCodePage(text, 936);
}

// A skin folder with its description and a preview of the colour.
void WriteSkin(
    const QString& root, const QString& folder, const QString& name, bool system, const QColor& colour)
{
    // The paths are joined as plain text, so root must end in a slash. The folder has to exist
    // first, since neither QImage::save nor QFile::open creates one.
    QDir(root).mkpath(folder);
    QImage preview(233, 273, QImage::Format_RGB32);
    preview.fill(colour);
    preview.save(root + folder + u"/preview.png"_s);
    QFile description(root + folder + u"/SkinName.txt"_s);
    // Four lines: name, preview file, true or false for a system skin, and the name again. The
    // second line must name the picture saved above. The file is opened without the Text flag, so
    // the \r\n is written as it stands.
    if (description.open(QIODevice::WriteOnly))
        description.write(rilo::WideToCodePage(
            u"%1\r\npreview.png\r\n%2\r\n%1\r\n"_s.arg(name, system ? u"true"_s : u"false"_s), 936));
}

// A session of the account 100001001 with its files in a folder of its own.
struct TOptionsScene {
    // The order matters: the language file is written before it is loaded, the context is filled
    // before the session receives it, and the profile is active before the login state is set.
    explicit TOptionsScene(bool loggedIn)
    {
        QDir(dir.path()).mkpath(u"Language"_s);
        QFile file(dir.filePath(u"Language/lanchs.ini"_s));
        if (file.open(QIODevice::WriteOnly))
            file.write(LanguageFile());
        // Closing flushes the buffered bytes, so that the load on the next line sees the whole
        // file.
        file.close();
        rilo::LoadLanguageStrings(dir.path() + u"/"_s, 936);
        context.SetProgramFolder(dir.path());
        // The context keeps a plain pointer to a member of this scene, so the registry must stay
        // in place for as long as the context is used.
        context.Registry = &registry;
        const QString skins = dir.filePath(u"Rilo/Skins/"_s);
        WriteSkin(skins, u"Default"_s, u"默认皮肤"_s, true, QColor(0x3a, 0x7b, 0xd5));
        WriteSkin(skins, u"Green"_s, u"清新绿色"_s, false, QColor(0x4c, 0xaf, 0x50));
        session = std::make_unique<rilo::TJabberSession>(dir.filePath(u"RILO.xml"_s), context);
        rilo::TJabberProfile* profile = session->Prefs().AddProfile(u"100001001"_s);
        profile->Username = u"100001001"_s;
        profile->Server = u"127.0.0.5"_s;
        profile->Save_RecentCall = true;
        profile->Path_RecentCall = dir.filePath(u"History"_s);
        // Index 0 is the profile added above: the settings file lies in a new temporary folder, so
        // no earlier profile comes before it.
        session->ActivateProfile(0);
        session->Prefs().SetString(u"RosterSound_path"_s, u"/usr/share/sounds/message.wav"_s);
        if (loggedIn)
            session->SetAuthenticated(true, nullptr);
    }
    ~TOptionsScene()
    {
        // The dialog comes from a free function and is not owned by the scene, so it is released
        // by hand, and before the session and context it was shown for. The language texts are
        // shared by the whole program; loading them again without a folder keeps this scene's
        // lists out of later renders.
        rilo::FreeOptions();
        session.reset();
        rilo::LoadLanguageStrings(QString(), 936);
    }

    // Declared first because the registry's initializer asks it for a path, and because members
    // are destroyed in reverse order: the folder is removed after everything that has files in it.
    QTemporaryDir dir;
    rilo::TSessionContext context;
    rilo::TRegistryStore registry { dir.filePath(u"registry.ini"_s) };
    std::unique_ptr<rilo::TJabberSession> session;
};

// Builds the vCard answer a server would send and hands it straight to the personal page's result
// handler, so the page fills itself through its usual path without a connection. The reply is
// freed on return.
void FillVCard(rilo::TfmOptions& form)
{
    auto reply = std::make_unique<rilo::TXMLTag>(u"iq"_s);
    rilo::TXMLTag* card = reply->AddChild(u"vCard"_s);
    // The birth year follows the clock, so the age stays at 27 or 28 in whatever year the picture
    // is made; in 2026 the date is 1998-05-01. Role, country and region repeat texts from
    // LanguageFile.
    const std::pair<QString, QString> fields[] = { { u"fn"_s, u"张三"_s }, { u"nickname"_s, u"小张"_s },
        { u"email"_s, u"zhang@example.net"_s }, { u"role"_s, u"职业3"_s },
        { u"bday"_s, u"%1-05-01"_s.arg(QDate::currentDate().year() - 28) }, { u"gender"_s, u"male"_s },
        { u"sign"_s, u"今天天气不错"_s }, { u"desc"_s, u"喜欢音乐和旅行。"_s },
        { u"street"_s, u"长安街1号"_s }, { u"country"_s, u"中国"_s }, { u"region"_s, u"北京"_s } };
    for (const auto& [name, value] : fields)
        card->AddChildWithText(name, value);
    form.PersonalPage->VCardResult(rilo::EventXml, reply.get());
}

} // namespace

RILO_RENDER("options")
{
    {
        // The inner block ends this scene before the logged-out one begins. Its destructor calls
        // FreeOptions and reloads the texts, which would otherwise hit the second dialog.
        TOptionsScene scene(true);
        rilo::TfmOptions* form = rilo::ShowOptions(scene.context, {});
        FillVCard(*form);
        const char* states[] = { "personal", "settings", "history", "startup", "sound", "network", "skins" };
        // Each page as its tree node's click shows it.
        for (int page = 0; page < 7; ++page) {
            // The seven pages are spread over two trees: 0 to 2 are children of the first tree's
            // root, 3 to 6 of the second's. Page 5, network, is therefore child 5 - 3 = 2 of the
            // system tree.
            const bool personal = page < 3;
            QTreeWidget* tree = personal ? form->tvPerSetup : form->tvSysSetup;
            // The click handlers take no item, so the current item has to be set before they are
            // called.
            tree->setCurrentItem(tree->topLevelItem(0)->child(personal ? page : page - 3));
            if (personal)
                form->tvPerSetupClick();
            else
                form->tvSysSetupClick();
            shots.Shot(QString::fromLatin1(states[page]), *form);
        }
        form->btnPerSetupClick();
        // The loop ends on the skins page, so a page is chosen by its constant here, without going
        // through a tree node.
        form->SelectPage(rilo::pagStartup);
        shots.Shot(u"personal-tree-collapsed"_s, *form);
    }
    // No vCard is filled in here, so the personal page shows what it holds without a login.
    TOptionsScene scene(false);
    rilo::TfmOptions* form = rilo::ShowOptions(scene.context, {});
    shots.Shot(u"logged-out"_s, *form);
    form->SelectPage(rilo::pagSettings);
    shots.Shot(u"logged-out-settings"_s, *form);
}
