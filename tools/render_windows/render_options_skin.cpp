// The skins page of the preferences dialog: the first listing of three skins, a custom skin
// chosen, and the page while logged out.

#include "render_registry.h"

#include "core/jabber_session.h"
#include "core/session_context.h"
#include "platform/registry_store.h"
#include "platform/system_text.h"
#include "shell/preferences/options_skin_page.h"
#include "shell/preferences/skin_package.h"
#include "text/language_strings.h"

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A preview: a window outline in the skin's colours.
QImage Preview(const QColor& top, const QColor& bottom)
{
    // The white panel leaves 16 pixels of gradient on both sides (233 - 201 = 32), 40 above it as
    // a title bar and 33 below.
    QImage image(233, 273, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, image.height());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(QRect(16, 40, 201, 200), Qt::white);
    painter.setPen(top.darker());
    // Eight lines standing for text, 22 pixels apart and shorter by 9 each time: the first ends at
    // x 150, the last at 150 - 63 = 87 and y 214, still inside the panel.
    for (int row = 0; row < 8; ++row)
        painter.drawLine(28, 60 + row * 22, 150 - row * 9, 60 + row * 22);
    return image;
}

// Three installed skins in a program folder of their own.
struct TSkinScene {
    TSkinScene()
    {
        // One text serves as the probe for whether the shared language strings are loaded already;
        // they are loaded without a folder when it comes back empty.
        if (rilo::LangStr("Options", "1059_fac").isEmpty())
            rilo::LoadLanguageStrings(QString(), 936);
        context.SetProgramFolder(dir.path());
        context.Registry = &registry;
        session = std::make_unique<rilo::TJabberSession>(dir.filePath(u"RILO.xml"_s), context);
        // Two skins are flagged true and one false, so the listing holds both kinds; the first
        // name goes to the simplified line of the description and the second to the big5 one.
        const struct {
            const char* folder;
            QString name;
            QString big5Name;
            const char* flag;
            QColor top;
            QColor bottom;
        } skins[] = {
            { "Default", u"默认皮肤"_s, u"默認皮膚"_s, "true", QColor(70, 130, 200), QColor(200, 225, 250) },
            { "Christmas", u"圣诞节"_s, u"聖誕節"_s, "true", QColor(170, 30, 40), QColor(240, 200, 160) },
            { "Blue", u"蓝色海洋"_s, u"藍色海洋"_s, "false", QColor(20, 60, 140), QColor(120, 200, 230) },
        };
        // Root and folder both end in a slash because file names are appended to them as plain
        // text.
        const QString root = dir.filePath(u"Rilo/Skins/"_s);
        for (const auto& skin : skins) {
            const QString folder = root + QString::fromLatin1(skin.folder) + u'/';
            QDir().mkpath(folder);
            Preview(skin.top, skin.bottom).save(folder + u"preview.bmp"_s);
            // The order of the lines is fixed: name, preview file, flag, big5 name. The preview
            // entry must be the file name saved just above.
            rilo::WriteSkinNameLines(folder + QString::fromLatin1(rilo::kSkinNameFile),
                { skin.name, u"preview.bmp"_s, QString::fromLatin1(skin.flag), skin.big5Name });
        }
    }

    // Declared first, so that the registry's initializer can use it and the folder outlives the
    // session and registry on destruction.
    QTemporaryDir dir;
    rilo::TSessionContext context;
    rilo::TRegistryStore registry { dir.filePath(u"registry.ini"_s) };
    std::unique_ptr<rilo::TJabberSession> session;
};

} // namespace

RILO_RENDER("options-skins")
{
    TSkinScene scene;
    // The page is made on its own, without the dialog around it, so the callback it expects is one
    // that does nothing.
    rilo::TSkinsPage page(scene.session->Prefs(), scene.context, [] {});
    // The caller supplies the background that goes with the state: the palette's Base colour when
    // enabled, and its Button colour for the logged-out shot below.
    page.EnableAccountControls(true, page.palette().color(QPalette::Base));
    page.LoadSkins();
    page.ShowChosenSkin();
    shots.Shot(u"first-listing"_s, page);

    // The click handler takes no argument, so the row is made current first. Index 2 is the third
    // row of the three skins.
    page.lvSkin->setCurrentItem(page.lvSkin->topLevelItem(2));
    page.lvSkinClick();
    shots.Shot(u"custom-chosen"_s, page);

    // The same page is kept, so this state is reached from the custom choice just as when an
    // account logs out with the page open.
    page.EnableAccountControls(false, page.palette().color(QPalette::Button));
    shots.Shot(u"logged-out"_s, page);
}
