#pragma once

#include <QImage>
#include <QLabel>
#include <QString>

#include <functional>
#include <memory>

namespace rilo {

class TImageButton;
class TImageList;
class TPrefController;
class TXMLTag;

// A label that reports the mouse, so a form can pass it on to the control under it.
class TMouseLabel : public QLabel {
public:
    explicit TMouseLabel(QWidget* parent = nullptr)
        : QLabel(parent)
    {
    }

    std::function<void()> OnPress;
    std::function<void()> OnRelease;
    std::function<void()> OnEnter;
    std::function<void()> OnLeave;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// The label lies on the button: its mouse presses, releases, entering and leaving go to the
// button as if the label were not there.
void PassMouseToButton(TMouseLabel& label, TImageButton& button);

// A form's pictures from the active skin: the skin folder (the program folder's
// "Rilo/Skins/" and the lower-cased "activeskin_path") and the form's own folder in it; empty
// for the built-in look ("default" in the name) or when that folder is missing.
QString SkinFormFolder(const TPrefController& prefs, const QString& formFolder);
// A file of the skin folder, its name compared without regard to case; empty when absent.
QString SkinFile(const QString& folder, const QString& name);
// The first element of the folder's "StyleSet.xml"; nullptr without one.
std::unique_ptr<TXMLTag> LoadStyleSet(const QString& folder);

// A picture label showing the image scaled to it (or, empty, the colour).
void ShowPicture(QLabel& label, const QImage& image);
// The skin folder's picture of that name into the label (its built-in text goes); kept, when
// given, receives the picture. Nothing when the folder lacks it.
void LoadSkinPicture(const QString& folder, const QString& name, QLabel& label, QImage* kept = nullptr);

// The picture fills its panel at every size.
void StretchOverPanel(QLabel& picture);

// Fills the list from a strip of the built-in pictures.
void FillImageList(TImageList& list, const QString& resource, int count);

} // namespace rilo
