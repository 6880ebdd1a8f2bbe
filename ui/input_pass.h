#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

namespace rilo {

class TShellWindowServices;
class TframeButtons;

// The text or password prompt: a label, one edit that masks its text, and the OK/Cancel
// strip; centred on the main window (services may be null).
class TfrmInputPass : public QDialog {
public:
    explicit TfrmInputPass(TShellWindowServices* services = nullptr);

    QLabel* Label1;
    QLineEdit* txtPassword;
    TframeButtons* frameButtons1;
};

// Asks for a text: true and the edit's text in value when the user confirms with OK; false
// and value unchanged otherwise. masked false shows the text in clear.
bool InputPasswordQuery(const QString& caption, const QString& prompt, QString& value, bool masked,
    TShellWindowServices* services = nullptr);

} // namespace rilo
