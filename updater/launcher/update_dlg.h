#pragma once

#include "updater/launcher/program_runner.h"
#include "updater/launcher/zip_extractor.h"

#include <QByteArray>
#include <QColor>
#include <QDialog>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>

namespace rilo::updater {

// A button drawn from a strip of four equal frames (normal, pressed, mouse over, unused) when
// one is loaded, else in a plain look of the same three states.
class CHoverButton : public QPushButton {
public:
    explicit CHoverButton(QWidget* parent = nullptr);

    // Loads the strip and makes the button one frame large without moving it; false (and the
    // plain look) when the picture is missing.
    bool LoadFrames(const QString& picture);
    bool Hover() const { return hover_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hover_ = false;
    QPixmap strip_;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
};

// The read-only box of the release notes, in colours of its own.
class CNoteEdit : public QPlainTextEdit {
public:
    explicit CNoteEdit(QWidget* parent = nullptr);
    void SetBkColour(const QColor& colour);
    QColor BackColour() const { return backColour_; }

private:
    void ApplyColours();

    QColor backColour_;
    QColor textColour_ = Qt::black;
};

// A progress bar that writes its percentage over itself, in one colour over the bar and
// another over the rest. It repaints at once, and only when the bar's width changes, so that
// it advances while the GUI thread is busy.
class CTextProgressCtrl : public QWidget {
public:
    explicit CTextProgressCtrl(QWidget* parent = nullptr);

    void SetRange(int min, int max);
    // The previous position.
    int SetPos(int pos);
    int Pos() const { return pos_; }
    bool SetShowText(bool show);
    // The text shown: the custom text, or the percentage.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double Fraction() const;

    int pos_ = 0;
    int min_ = 0;
    int max_ = 100;
    QString text_;
    bool showText_ = false;
    int lastWidth_ = -1;
    QColor barColour_;
    QColor barBackColour_;
    QColor textColour_;
    QColor textBackColour_;
};

// The folder below the program folder where a package's files wait before they move into place.
QString InstallStagingFolder(const QString& programFolder);
// Undoes an installation that the launcher did not live to complete, so that the program
// folder is whole old again (and the package, deleted only after a whole installation, is
// still newer and offered again). True when nothing is left to undo.
bool RepairInterruptedInstall(const QString& programFolder);

// The dialog the launcher shows while an update package waits: the package's release notes,
// and RUN, which installs the package over the program folder and starts the client and the
// downloader, or EXIT (the close button or Escape), which starts nothing.
//
// The package is installed only when its signature verifies against the public key and every
// entry's name stays inside the program folder; otherwise nothing of it is extracted, it is
// deleted (the downloader fetches a new one), the reason is logged and the old client starts.
// When writing the files fails, the package stays for another try, the failure is reported and
// the old client starts.
class CUpdateDlg : public QDialog {
public:
    // What reports a failed installation to the user (a message box; tests record it).
    using TFailureReport = std::function<void(const QString& text)>;

    // programFolder ends with "/". The package is scanned at once.
    CUpdateDlg(const QString& programFolder, IProgramRunner& runner, const QByteArray& publicKey,
        TFailureReport report = {}, QWidget* parent = nullptr);
    ~CUpdateDlg() override;

    // Runs the dialog modally unless the scan already settled the package; the dialog's result.
    int DoModal();

    void OnOK();
    void OnCancel();
    // Adds the bytes just extracted to the bar; -1 while the total is unknown.
    int OnExtractProgress(quint32 bytes);

    // Whether the scan settled the package without the user (gone or refused).
    bool Settled() const { return settled_; }
    quint32 BytesDone() const { return bytesDone_; }
    quint32 BytesTotal() const { return bytesTotal_; }

    // The dialog's size: that of its background.
    static constexpr int kWidth = 466;
    static constexpr int kHeight = 197;

    CHoverButton* RunButton;
    QPushButton* ExitButton;
    CNoteEdit* NotesBox;
    CHoverButton* CloseButton;
    CTextProgressCtrl* Progress;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool OnInitDialog();
    void ScanPackage();
    void LoadReleaseNotes();
    // Installs the package's files over the program folder; the names that failed go to failed.
    bool InstallPackage(QStringList& failed);
    // Deletes the package when asked, starts the client in the program folder and the
    // downloader.
    void FinishUpdate(bool deletePackage);
    // Refuses the package before anything of it is extracted.
    void RefusePackage(const QString& reason, bool report);
    void ReportFailure();
    QString PackagePath() const;

    QString programFolder_;
    IProgramRunner& runner_;
    QByteArray publicKey_;
    TFailureReport report_;
    CZipExtractor Archive;
    QByteArray notes_;
    quint32 bytesDone_ = 0;
    quint32 bytesTotal_ = 0;
    bool settled_ = false;
    QPoint dragOffset_;
};

} // namespace rilo::updater
