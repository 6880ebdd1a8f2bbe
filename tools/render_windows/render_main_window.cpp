// The main window: logged out (the login panel's place still empty), logged in with the own
// nickname, signature and presence, in the simple mode, and dressed by a skin made here from
// the built-in pictures with their colours turned.

#include "render_registry.h"

#include "core/event_names.h"
#include "core/xml_tag.h"
#include "shell/main_window/main_form.h"
#include "shell/main_window/main_frame.h"
#include "shell/main_window/main_panels.h"
#include "shell/main_window/main_skins.h"
#include "shell/main_window/main_tray.h"
#include "text/language_strings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <iterator>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

using namespace rilo;

// The main window with the controllers that the states need.
struct TMainWindow {
    TMainWindow()
    {
        rilo::render::EnsureLanguageStrings();
        form.resize(740, 560);
    }

    // What the session's answers show: the account, the own vCard and the presence "online".
    void LogIn()
    {
        form.lblRiloID->setText(u"100200300"_s);
        TXMLTag reply(u"iq"_s);
        TXMLTag* card = reply.AddChild(u"vCard"_s);
        card->AddChildWithText(u"nickname"_s, u"小明"_s);
        card->AddChildWithText(u"sign"_s, u"今天心情不错"_s);
        panels.DataStringCallback(EventDataSelfNick, &reply);
        form.lblStatus->setText(LangStr("RiloMain", PresenceLook(1).LabelKey));
        panels.ShowPagePanel(form.panMainRoster);
    }

    TfrmRiloMain form;
    TMainPanels panels { form, nullptr, nullptr, nullptr };
};

// The pale blue of the built-in look behind the transparent parts of a picture, which a
// bitmap cannot keep.
constexpr QRgb kPaleBack = 0xFFE6F0FD;

// A colour of the picture turned around the colour wheel; the key colour stays.
QImage Turned(const QImage& picture, int degrees)
{
    QImage turned(picture.size(), QImage::Format_RGB32);
    turned.fill(kPaleBack);
    QPainter(&turned).drawImage(0, 0, picture);
    for (int y = 0; y < turned.height(); ++y) {
        for (int x = 0; x < turned.width(); ++x) {
            const QRgb pixel = turned.pixel(x, y);
            if ((pixel & 0xFFFFFF) == (kFrameKeyColour & 0xFFFFFF))
                continue;
            QColor colour(pixel);
            const int hue = colour.hsvHue();
            if (hue >= 0)
                colour.setHsv((hue + degrees) % 360, colour.hsvSaturation(), colour.value());
            turned.setPixel(x, y, colour.rgb());
        }
    }
    return turned;
}

void Save(const QImage& picture, const QString& file)
{
    if (!picture.save(file, "BMP"))
        throw std::runtime_error(("cannot write " + file).toStdString());
}

// A skin folder "Rilo/Skins/Jade/" below the folder: the window's pictures as it shows them and
// its button lists, their colours turned from blue to green, and a style file.
void MakeJadeSkin(TfrmRiloMain& form, const QString& programFolder)
{
    const QString folder = SkinsRoot(programFolder) + u"Jade/MainForm/"_s;
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot make the skin folder");
    constexpr int kTurn = 240; // blue to green
    for (QLabel* picture : form.findChildren<QLabel*>()) {
        const QString name = picture->objectName();
        if (!name.startsWith("img"_L1) || name == "imgMainFace"_L1 || picture->width() <= 0
            || picture->height() <= 0)
            continue;
        const QImage shown
            = picture->pixmap().isNull() ? picture->grab().toImage() : picture->pixmap().toImage();
        Save(Turned(shown, kTurn), folder + name.mid(3) + u".bmp"_s);
    }
    // The title's tile: a slice of the title as it is drawn.
    Save(Turned(form.imgWebTop1->grab().toImage().copy(0, 0, 8, form.imgWebTop1->height()), kTurn),
        folder + u"WebTopBack.bmp"_s);

    const std::pair<const char*, TImageList*> strips[] = {
        { "Menu", &form.ilsMenus },
        { "Form", &form.ilsSystemButtons },
        { "Mode", &form.ilsMode },
        { "CallRelator", &form.ilsCallRelator },
        { "PersonSet", &form.ilsPersonSet },
        { "CalledRecord", &form.ilsCalledRecord },
        { "RecentCalled", &form.ilsRecentCalled },
        { "RecentCalledClose", &form.ilsRecentCalledClose },
        { "WebBack", &form.ilsWebBack },
    };
    const std::pair<const char*, std::pair<const char*, int>> files[] = {
        { "Menu1.bmp", { "Menu", 0 } },
        { "Menu2.bmp", { "Menu", 4 } },
        { "Menu3.bmp", { "Menu", 8 } },
        { "FormClose.bmp", { "Form", 0 } },
        { "FormRestore.bmp", { "Form", 4 } },
        { "FormMinimum.bmp", { "Form", 8 } },
        { "FormMaximum.bmp", { "Form", 12 } },
        { "SimpleMode.bmp", { "Mode", 0 } },
        { "DoneMode.bmp", { "Mode", 4 } },
        { "CallRelator.bmp", { "CallRelator", 0 } },
        { "PersonSet.bmp", { "PersonSet", 0 } },
        { "CalledRecord.bmp", { "CalledRecord", 0 } },
        { "RecentCalled.bmp", { "RecentCalled", 0 } },
        { "RecentCalledClose.bmp", { "RecentCalledClose", 0 } },
        { "WebBack.bmp", { "WebBack", 0 } },
    };
    for (const auto& [file, source] : files) {
        const auto strip = std::find_if(std::begin(strips), std::end(strips),
            [&](const auto& entry) { return qstrcmp(entry.first, source.first) == 0; });
        const TImageList& list = *strip->second;
        QImage four(list.Width() * 4, list.Height(), QImage::Format_ARGB32);
        four.fill(Qt::transparent);
        QPainter painter(&four);
        for (int i = 0; i < 4 && source.second + i < list.Count(); ++i)
            painter.drawImage(i * list.Width(), 0, list.Image(source.second + i));
        painter.end();
        Save(Turned(four, kTurn), folder + QString::fromLatin1(file));
    }

    // Dark green names on the pale green of the turned pictures.
    QFile style(folder + u"StyleSet.xml"_s);
    if (!style.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the style file");
    style.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<StyleSet>
  <lblselfnickname fncolor="2125857"/>
  <lblstatus fncolor="3828539"/>
  <lblriloid fncolor="3828539"/>
  <lblsign fncolor="6717541"/>
  <labTitle fncolor="2125857"/>
</StyleSet>
)");
}

} // namespace

RILO_RENDER("main-window")
{
    {
        TMainWindow window;
        shots.Shot(u"logged-out"_s, window.form);
    }
    {
        TMainWindow window;
        window.LogIn();
        shots.Shot(u"logged-in"_s, window.form);
    }
    {
        TMainWindow window;
        window.LogIn();
        TMainFrame frame(window.form, nullptr, {}, {});
        frame.SetViewMode(false);
        shots.Shot(u"simple-mode"_s, window.form);
    }
    {
        TMainWindow window;
        window.LogIn();
        // Laid out, so that the pictures are copied at the sizes shown.
        window.form.show();
        QApplication::processEvents();
        QTemporaryDir program;
        MakeJadeSkin(window.form, program.path());
        TSkinnableWindows windows;
        TMainWindowSkins skins(window.form, windows);
        windows.ApplyActiveSkin(ActiveSkin(program.path(), u"Jade"_s));
        shots.Shot(u"skin"_s, window.form);
    }
}
