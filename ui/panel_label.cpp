/*
 * Gives skinned forms their shared helpers: labels that forward the mouse, lookup of skin files,
 * and loading of pictures. SkinFormFolder yields the folder that LoadStyleSet and LoadSkinPicture
 * search through SkinFile. An empty folder means the built-in look and passes through them as
 * "nothing found", so callers need no separate test.
 */
#include "ui/panel_label.h"

#include "core/pref_controller.h"
#include "core/xml_tag.h"
#include "ui/image_button.h"
#include "ui/image_list.h"
#include "ui/picture_file.h"
#include "ui/public_function_xml.h"
#include "ui/skins.h"

#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPixmap>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace rilo {

void TMouseLabel::mousePressEvent(QMouseEvent* event)
{
    // The callback runs first and must not destroy the label, as the base handler still uses it.
    if (event->button() == Qt::LeftButton && OnPress)
        OnPress();
    QLabel::mousePressEvent(event);
}

void TMouseLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && OnRelease)
        OnRelease();
    QLabel::mouseReleaseEvent(event);
}

void TMouseLabel::enterEvent(QEnterEvent* event)
{
    if (OnEnter)
        OnEnter();
    QLabel::enterEvent(event);
}

void TMouseLabel::leaveEvent(QEvent* event)
{
    if (OnLeave)
        OnLeave();
    QLabel::leaveEvent(event);
}

// The callbacks hold a reference to the button, so it must live as long as the label can receive
// mouse events.
void PassMouseToButton(TMouseLabel& label, TImageButton& button)
{
    label.OnPress = [&button] { button.LeftButtonDown(); };
    // A click counts only when the button is enabled and the cursor is still inside at release;
    // pressing, dragging off and letting go does nothing.
    label.OnRelease = [&button] {
        button.LeftButtonUp();
        if (button.XEnabled() && button.CursorInside() && button.OnClick)
            button.OnClick();
    };
    label.OnEnter = [&button] { button.MouseEnter(); };
    label.OnLeave = [&button] { button.MouseLeave(); };
}

QString SkinFile(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return {};
    // Folders are listed as well as files because SkinFormFolder finds the form's folder through
    // this function too.
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return QDir(folder).filePath(entry);
    }
    return {};
}

QString SkinFormFolder(const TPrefController& prefs, const QString& formFolder)
{
    // The built-in look stays for the skin "Default", as in every skinnable window.
    const TSkin skin = ActiveSkin(prefs.Environment().ProgramFolder(), prefs.GetString(u"activeskin_path"_s));
    if (skin.builtIn)
        return {};
    const QString folder = SkinFile(skin.folder, formFolder);
    // A plain file of that name does not count as a form folder.
    return QFileInfo(folder).isDir() ? folder : QString();
}

std::unique_ptr<TXMLTag> LoadStyleSet(const QString& folder)
{
    const QString file = SkinFile(folder, u"StyleSet.xml"_s);
    return file.isEmpty() ? nullptr : LoadXmlFile(file);
}

void ShowPicture(QLabel& label, const QImage& image)
{
    if (image.isNull())
        return;
    label.setScaledContents(true);
    label.setPixmap(QPixmap::fromImage(image));
}

void LoadSkinPicture(const QString& folder, const QString& name, QLabel& label, QImage* kept)
{
    const QString file = SkinFile(folder, name);
    if (file.isEmpty())
        return;
    const QImage image(file);
    if (kept)
        *kept = image;
    // Clearing comes first, since setText would also remove a pixmap that was already set.
    label.setText({});
    ShowPicture(label, image);
}

void StretchOverPanel(QLabel& picture)
{
    // The layout is installed on the label's parent, which must exist and have no layout yet.
    auto* layout = new QVBoxLayout(picture.parentWidget());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&picture);
}

void FillImageList(TImageList& list, const QString& resource, int count)
{
    const QImage strip = ReadPictureFile(resource);
    // Frames lie side by side: with a width of 16, frame 2 starts at x = 32. An unreadable strip
    // still adds count entries, all null, so indices stay valid.
    for (int i = 0; i < count; ++i)
        list.Add(strip.copy(i * list.Width(), 0, list.Width(), list.Height()));
}

} // namespace rilo
