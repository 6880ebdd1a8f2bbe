/*
 * Supplies the preference pages with ready-made controls, colours, captions, key filtering and
 * file dialogs. The builders create a child of the given parent and pass it through Named with its
 * object name and place. TKeyFilter sits on a line edit and asks a test such as IsDigitOrBackspace
 * about each typed character. The two browse functions only set up a dialog; RunFileDialog runs
 * it, registers it as modal and copes with its owner vanishing meanwhile.
 */
#include "shell/preferences/options_controls.h"

#include "text/language_strings.h"
#include "ui/exec_owned.h"
#include "ui/modal_form_manager.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QPalette>

using namespace Qt::StringLiterals;

namespace rilo::options {

QLabel* Caption(QWidget* parent, const QString& name, const QString& text, int x, int y)
{
    // The rectangle gives only the position; adjustSize then finds the width and height from the
    // text.
    auto* label = Named(new QLabel(text, parent), name, QRect(x, y, 0, 0));
    label->adjustSize();
    return label;
}

QLabel* Heading(QWidget* parent, const QString& name, const QString& text, int x, int y)
{
    QLabel* label = Caption(parent, name, text, x, y);
    label->setStyleSheet(u"font-weight: bold;"_s);
    // Bold text is wider, so the size found by Caption would cut it off.
    label->adjustSize();
    return label;
}

QLineEdit* Field(QWidget* parent, const QString& name, const QRect& at, int maxLength)
{
    auto* edit = Named(new QLineEdit(parent), name, at);
    edit->setMaxLength(maxLength);
    return edit;
}

QCheckBox* Box(QWidget* parent, const QString& name, const QString& text, const QRect& at)
{
    return Named(new QCheckBox(text, parent), name, at);
}

QPushButton* Button(QWidget* parent, const QString& name, const QString& text, const QRect& at)
{
    return Named(new QPushButton(text, parent), name, at);
}

QToolButton* Spin(QWidget* parent, const QString& name, Qt::ArrowType arrow, const QRect& at)
{
    auto* button = Named(new QToolButton(parent), name, at);
    button->setArrowType(arrow);
    return button;
}

void SetFieldColour(QWidget* widget, const QColor& colour)
{
    // Works on a copy of the widget's own palette, so its other roles stay. The colour applies to
    // all colour groups, so a disabled field shows it too.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, colour);
    widget->setPalette(palette);
}

QColor WindowColour()
{
    return QApplication::palette().color(QPalette::Base);
}

QColor ButtonFaceColour()
{
    return QApplication::palette().color(QPalette::Button);
}

void StepNumber(QLineEdit& field, int step, int low, int high)
{
    bool ok = false;
    const int value = field.text().toInt(&ok, 10);
    if (!ok)
        return;
    // The limit is compared with the value before the step. With step 1 and high 10, 9 becomes 10
    // and 10 stays; a value already above high can still be stepped down. A step of 0 changes
    // nothing.
    if ((step > 0 && value < high) || (step < 0 && value > low))
        field.setText(QString::number(value + step));
}

TKeyFilter::TKeyFilter(QObject* parent, TAccepts accepts)
    : QObject(parent)
    , accepts_(std::move(accepts))
{
}

void TKeyFilter::Install(QLineEdit* edit, TAccepts accepts)
{
    // The edit is the filter's parent and deletes it, so the caller has nothing to keep. A second
    // Install adds another filter rather than replacing the first.
    edit->installEventFilter(new TKeyFilter(edit, std::move(accepts)));
}

bool TKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses are tested; text set by code or pasted with the mouse does not come through
    // here.
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    const QString text = key.text();
    // Tab and Backtab can carry text, yet must pass so that the focus can leave the field.
    if (text.isEmpty() || key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab)
        return false;
    const auto* edit = qobject_cast<const QLineEdit*>(watched);
    // Returning true swallows the key, hence the negation. Backspace arrives as character 8 and is
    // tested like the others, so a test has to accept it to allow deleting.
    return !accepts_(text.at(0), edit ? edit->text() : QString());
}

void SetOptionsCaptions(std::initializer_list<TCaption> captions)
{
    // A control that is neither label nor button, or is null, is passed over, because the casts
    // then give null.
    for (const auto& [control, key] : captions) {
        if (auto* label = qobject_cast<QLabel*>(control)) {
            label->setText(LangStr("Options", key));
            label->adjustSize();
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            button->setText(LangStr("Options", key));
        }
    }
}

bool IsDigitOrBackspace(QChar typed)
{
    // Compares with the ASCII digits, so digits of other scripts are refused.
    return typed.unicode() == 8 || (typed >= u'0' && typed <= u'9');
}

namespace {

// Runs the dialog while the registry holds it (close mode cancel); the file chosen. The
// dialog lives on the heap: when its owner goes while it runs (the connection drops and the
// preferences close) it goes too, and nothing is chosen.
QString RunFileDialog(QFileDialog* dialog, TModalFormManager* modals)
{
    int result = QDialog::Rejected;
    // Declared outside the block so that the registration ends while the dialog still exists. It
    // is null when the dialog was destroyed during its run, so it must be tested before use.
    std::unique_ptr<QFileDialog> ran;
    {
        const TModalRegistration registered(modals, dialog, TModalFormManager::CloseModeCancel);
        ran = ExecOwned(dialog, result);
    }
    const bool chosen = ran && result == QDialog::Accepted && !ran->selectedFiles().isEmpty();
    return chosen ? ran->selectedFiles().constFirst() : QString();
}

} // namespace

QString BrowseFolder(QWidget* owner, const QString& caption, const QString& start, TModalFormManager* modals)
{
    auto* dialog = new QFileDialog(owner, caption, start);
    dialog->setFileMode(QFileDialog::Directory);
    // From here on RunFileDialog owns the dialog and frees it after reading the choice.
    dialog->setOption(QFileDialog::ShowDirsOnly);
    return RunFileDialog(dialog, modals);
}

QString BrowseSoundFile(QWidget* owner, const QString& title, TModalFormManager* modals)
{
    auto* dialog = new QFileDialog(owner, title);
    dialog->setObjectName(u"OpenDialog1"_s);
    dialog->setNameFilter(u"wav (*.wav)"_s);
    dialog->setFileMode(QFileDialog::ExistingFile);
    return RunFileDialog(dialog, modals);
}

} // namespace rilo::options
