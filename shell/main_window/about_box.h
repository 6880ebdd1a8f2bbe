#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace rilo {

// The about box: product name, version text, product picture and copyright lines.
class TfrmAbout : public QDialog {
public:
    TfrmAbout();
    ~TfrmAbout() override;

    QLabel* Label1;
    QLabel* lblRiloVersion;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Image1;
    QPushButton* btnOK;

    void btnOKClick();

protected:
    // Every way of closing ends here: the box is forgotten at once, so that the next command
    // opens a new one even before this one is freed.
    void done(int result) override;
};

// "Rilo " and the file version of the build: the text the about commands show.
QString AboutVersionText();

// Opens the about box, modeless and on top of other windows, with the version text; nothing
// while a box is open. Closing the box frees it.
void ShowAboutBox(const QString& version);

// The open about box; nullptr when none.
TfrmAbout* OpenAboutBox();

} // namespace rilo
