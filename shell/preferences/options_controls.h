#pragma once

// Small builders and helpers shared by the pages of the preferences dialog.

#include "ui/qe_utils.h"

#include <QCheckBox>
#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QToolButton>

#include <functional>
#include <initializer_list>

namespace rilo {
class TModalFormManager;
}

namespace rilo::options {

// A label sized to its text.
QLabel* Caption(QWidget* parent, const QString& name, const QString& text, int x, int y);
// A bold section heading.
QLabel* Heading(QWidget* parent, const QString& name, const QString& text, int x, int y);
QLineEdit* Field(QWidget* parent, const QString& name, const QRect& at, int maxLength = 32767);
QCheckBox* Box(QWidget* parent, const QString& name, const QString& text, const QRect& at);
QPushButton* Button(QWidget* parent, const QString& name, const QString& text, const QRect& at);
// A spin button: a small arrow button.
QToolButton* Spin(QWidget* parent, const QString& name, Qt::ArrowType arrow, const QRect& at);

// The background of an input control (the window colour while usable, the button face
// otherwise).
void SetFieldColour(QWidget* widget, const QColor& colour);
// The window and the button-face colours of the palette.
QColor WindowColour();
QColor ButtonFaceColour();

// Adds the step to the field's number while the result stays within [low, high]; a text
// that is no number stays.
void StepNumber(QLineEdit& field, int step, int low, int high);

// Lets a typed character through a field only when the test accepts it (given the character
// and the field's text so far); navigation keys without text always pass.
class TKeyFilter : public QObject {
public:
    using TAccepts = std::function<bool(QChar typed, const QString& current)>;
    TKeyFilter(QObject* parent, TAccepts accepts);
    // Installs a filter on the line edit.
    static void Install(QLineEdit* edit, TAccepts accepts);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TAccepts accepts_;
};

// Sets each control's caption to the text of its key in the language file's section
// "Options": a label (sized to it) or a button's text.
struct TCaption {
    QWidget* Control;
    const char* Key;
};
void SetOptionsCaptions(std::initializer_list<TCaption> captions);

// The backspace and the digits.
bool IsDigitOrBackspace(QChar typed);

// The platform's folder browser with the caption, starting at the folder; the folder chosen,
// empty when cancelled. The dialog is in the modal registry (may be null) while it is open.
QString BrowseFolder(QWidget* owner, const QString& caption, const QString& start, TModalFormManager* modals);
// The open dialog of sound files ("wav|*.wav", the file must exist) with the title; the file
// chosen, empty when cancelled.
QString BrowseSoundFile(QWidget* owner, const QString& title, TModalFormManager* modals);

} // namespace rilo::options
