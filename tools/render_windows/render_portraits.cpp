// The portrait picker with its image grid, the check-box contact tree and the contact pickers.

#include "render_registry.h"

#include "contacts/contact_pickers.h"
#include "contacts/face_image_mgr.h"
#include "contacts/sel_image_form.h"
#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/xml_tag_parser.h"
#include "platform/registry_store.h"
#include "text/language_strings.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// The built-in portraits as the build lays them out.
const QString kFaceSource = QStringLiteral(RILO_FACE_PICTURES);

// A session of alice@example.net with a roster of contacts in three groups, some online.
struct TRosterScene {
    // No connection is made. The account is activated locally, and the roster and presences are
    // fed in as XML text through Receive, so the session builds its contacts from the same events
    // a stream would bring.
    TRosterScene()
    {
        rilo::render::EnsureLanguageStrings();
        context.SetProgramFolder(dir.path());
        context.Registry = &registry;
        session = std::make_unique<rilo::TJabberSession>(dir.filePath(u"RILO.xml"_s), context);
        rilo::render::ActivateAccount(*session, u"alice"_s, u"example.net"_s, u"Vexa"_s);

        const QImage strip(u":/pictures/lists/ImgLst24b.png"_s);
        // Cuts the strip into cells of 24, so the index in the list equals x / 24. A missing strip
        // leaves the list empty, and an incomplete last cell is dropped.
        for (int x = 0; !strip.isNull() && x + 24 <= strip.width(); x += 24)
            images.Add(strip.copy(x, 0, 24, 24));

        struct TContact {
            QString user;
            QString name;
            QStringList groups;
            QString extra;
        };
        // The contacts cover the cases a list must cope with: one in two groups (100001003), a
        // very long name (100001006), and one with neither name nor group (100001007).
        const TContact contacts[] = {
            { u"100001002"_s, u"张三"_s, { u"同事"_s }, {} },
            { u"100001003"_s, u"李四"_s, { u"同事"_s, u"朋友"_s }, {} },
            { u"100001004"_s, u"王五"_s, { u"朋友"_s }, u" gender=\"girl\""_s },
            { u"100001005"_s, u"赵六"_s, { u"同事"_s }, {} },
            { u"100001006"_s, u"非常非常长的联系人名字"_s, { u"朋友"_s }, {} },
            { u"100001007"_s, QString(), {}, {} },
        };
        QString items;
        for (const TContact& contact : contacts) {
            // The values are put into the XML without escaping, so the names and groups above must
            // not contain quotes, ampersands or angle brackets.
            items += u"<item jid=\"%1@example.net\" name=\"%2\" subscription=\"both\">"_s.arg(
                contact.user, contact.name);
            for (const QString& group : contact.groups)
                items += u"<group>%1</group>"_s.arg(group);
            items += u"</item>"_s;
        }
        // The roster goes in before the presences, so that each presence below refers to a contact
        // already pushed.
        Receive(u"<iq type=\"set\" id=\"push\"><query xmlns=\"jabber:iq:roster\">"_s + items
            + u"</query></iq>"_s);
        // A presence without a show element means plainly available; the next two are away and do
        // not disturb. 100001004, 100001005 and 100001007 get none and so count as offline.
        Receive(u"<presence from=\"100001002@example.net/Vexa\"><status>开会中</status></presence>"_s);
        Receive(u"<presence from=\"100001003@example.net/Vexa\"><show>away</show></presence>"_s);
        Receive(
            u"<presence from=\"100001006@example.net/Vexa\"><show>dnd</show><status>请勿打扰</status></presence>"_s);
    }

    // One text may hold several elements: tags are popped until none is left. A tag belongs to the
    // loop and is freed after its callback, so the session gets it for the duration of the call.
    void Receive(const QString& xml)
    {
        rilo::TXMLTagParser parser;
        parser.ParseString(xml, QString());
        while (auto tag = parser.PopTag())
            session->StreamCallback(rilo::EventXml, tag.get());
    }

    // The result refers to the session and image list of this scene, so a picker made from it must
    // not outlive the scene.
    rilo::TPickerContext Context() { return { *session, &images }; }

    // Declared first: the registry takes its path from it, and it is removed after the session and
    // registry are gone.
    QTemporaryDir dir;
    rilo::TSessionContext context;
    rilo::TRegistryStore registry { dir.filePath(u"registry.ini"_s) };
    std::unique_ptr<rilo::TJabberSession> session;
    rilo::TImageList images { 24, 24 };
};

// A program folder with the built-in portraits and a portrait manager of its account.
struct TPortraitScene {
    // The portraits are copied into a temporary folder, so a render can add pictures or delete the
    // whole Face folder without touching the source pictures.
    TPortraitScene()
    {
        rilo::render::EnsureLanguageStrings();
        // QFile::copy does not create folders, so Face must exist before the loop.
        QDir().mkpath(dir.filePath(u"Face"_s));
        for (const QString& name : QDir(kFaceSource).entryList({ u"*.jpg"_s }, QDir::Files))
            QFile::copy(kFaceSource + u'/' + name, dir.filePath(u"Face/"_s + name));
        // The environment is filled before the manager is constructed with it. The toast callback
        // does nothing, so no notice window opens during a render.
        rilo::TPelkFaceImagMgr::TEnvironment environment;
        environment.ProgramFolder = dir.path();
        environment.Toast = [](const QString&) {};
        manager = std::make_unique<rilo::TPelkFaceImagMgr>(nullptr, u"alice@example.net"_s, environment);
    }

    QTemporaryDir dir;
    std::unique_ptr<rilo::TPelkFaceImagMgr> manager;
};

// A picture the user adds: a coloured figure on a plain ground.
QString AddedPicture(const QString& folder, const QColor& color)
{
    // The picture is wider than it is high, so the shot also shows how the picker treats one that
    // is not square.
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(QColor(240, 236, 220));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(80, 48), 26, 26);
    painter.drawRoundedRect(QRect(44, 80, 72, 40), 16, 16);
    // Ends the drawing before the image is saved.
    painter.end();
    // The colour makes the name: (40, 120, 200) is #2878c8 and gives added-2878c8.png. Two
    // pictures of the same colour would share one file.
    const QString file = folder + u"/added-"_s + color.name().mid(1) + u".png"_s;
    picture.save(file);
    return file;
}

} // namespace

RILO_RENDER("portrait_picker")
{
    TPortraitScene scene;
    // The form gets a plain pointer to the manager the scene owns, so the scene is declared first
    // and outlives it.
    rilo::TSelImageForm form(scene.dir.path(), scene.manager.get(), nullptr);
    form.AccountJid = u"alice@example.net"_s;
    form.LoadImages();
    shots.Shot(u"built-in"_s, form);

    form.AddFiles({ AddedPicture(scene.dir.path(), QColor(40, 120, 200)),
        AddedPicture(scene.dir.path(), QColor(200, 80, 60)) });
    // Selects the last entry, taking the added pictures to be at the end. The grid has three
    // columns, so index 10 would be column 10 % 3 = 1 and row 10 / 3 = 3.
    const int last = static_cast<int>(form.Entries().size()) - 1;
    form.ImageGrid1->SelectCell(last % 3, last / 3);
    shots.Shot(u"custom-selected"_s, form);

    TPortraitScene empty;
    // Removes this scene's own copy of the portraits before the form loads them, which leaves the
    // picker nothing to list.
    QDir(empty.dir.filePath(u"Face"_s)).removeRecursively();
    rilo::TSelImageForm none(empty.dir.path(), empty.manager.get(), nullptr);
    none.LoadImages();
    shots.Shot(u"no-pictures"_s, none);
}

RILO_RENDER("image_grid")
{
    TPortraitScene scene;
    rilo::TImageList list(48, 48);
    // Takes the first seven by name, or fewer if the folder holds fewer. Scaling ignores the
    // proportions, so each picture fills the 48x48 that the list was made for.
    for (const QString& name : QDir(scene.dir.filePath(u"Face"_s)).entryList({ u"*.jpg"_s }).mid(0, 7))
        list.Add(QImage(scene.dir.filePath(u"Face/"_s + name)).scaled(48, 48));
    rilo::TImageGrid grid;
    grid.resize(213, 189);
    grid.SetCellSize(52, 52);
    // The grid is given the list's address; the list is declared before the grid and so is
    // destroyed after it.
    grid.SetImageList(&list);
    grid.SelectCell(1, 1);
    shots.Shot(u"seven-pictures"_s, grid);
}

RILO_RENDER("check_tree")
{
    TRosterScene scene;
    rilo::TframeTreeRoster frame(*scene.session, &scene.images);
    frame.resize(268, 316);
    frame.InitTree();
    frame.FillTree(false);
    shots.Shot(u"filled"_s, frame);
    // 同事 has three contacts, one of whom, 100001003, is also in 朋友, so the shot shows what
    // checking one group does to that contact's other row.
    frame.SetNodeCheck(frame.GroupNode(u"同事"_s), rilo::kNodeChecked);
    shots.Shot(u"group-checked"_s, frame);

    // The preference is set before the second tree is made and filled, so that it can take effect
    // there; the first tree is left as it was.
    scene.session->Prefs().SetBool(u"roster_offline_group"_s, true);
    rilo::TframeTreeRoster offline(*scene.session, &scene.images);
    offline.resize(268, 316);
    offline.InitTree();
    offline.FillTree(true);
    shots.Shot(u"offline-group"_s, offline);
}

RILO_RENDER("contact_picker_single")
{
    TRosterScene scene;
    rilo::TfrmSelChatRoster picker(scene.Context(), nullptr);
    shots.Shot(u"first-group"_s, picker);
    // Clicking a header opens its group. HeaderRow is read again for the next line instead of
    // being kept, because opening or folding a group can move the rows; one below the header is
    // the group's first contact.
    picker.livRosterClick(picker.livRoster->item(picker.Groups.At(1)->HeaderRow));
    picker.livRoster->setCurrentRow(picker.Groups.At(1)->HeaderRow + 1);
    shots.Shot(u"second-group-open"_s, picker);
}

RILO_RENDER("contact_picker_checks")
{
    TRosterScene scene;
    // The contact checked in advance is the one that belongs to two groups.
    rilo::TfrmSelAudioRoster picker(scene.Context(), nullptr, { { u"100001003@example.net"_s, 0 } }, nullptr);
    shots.Shot(u"pre-checked"_s, picker);
    // The click goes to the header row and not to a contact, so it folds the group and leaves the
    // checks alone.
    picker.RowClicked(picker.livRoster->item(picker.Groups.At(0)->HeaderRow), false);
    shots.Shot(u"first-group-folded"_s, picker);
}

RILO_RENDER("contact_picker_tree")
{
    TRosterScene scene;
    rilo::TSelSendAudioForm picker(*scene.session, &scene.images);
    shots.Shot(u"filled"_s, picker);
    // The form's embedded tree is driven directly, with the same calls as in check_tree.
    picker.frameTreeRoster->SetNodeCheck(picker.frameTreeRoster->GroupNode(u"朋友"_s), rilo::kNodeChecked);
    shots.Shot(u"group-checked"_s, picker);
}
