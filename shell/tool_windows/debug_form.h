#pragma once

#include "core/listener_handle.h"
#include "ui/dockable_form.h"

#include <QAction>
#include <QColor>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QStringList>
#include <QTextEdit>
#include <QToolButton>

#include <functional>

namespace rilo {

class TJabberSession;

// The log's colours: received text, sent text, the console's own output.
inline const QColor debug_color_recv { 0, 128, 0 };
inline const QColor debug_color_sent { 0, 0, 255 };
inline const QColor debug_color_console { 255, 0, 0 };
// The log keeps at most this many lines.
constexpr int debug_max_lines = 500;

// A stream text as the console shows it: the text of every "password" element masked, and in
// a legacy login also the "digest", "hash" and "tokenauth" elements, which stand for the
// password as well.
QString MaskStreamText(const QString& text);

// The XML console: while it is open it shows every text sent to and received from the stream,
// colour-coded, and sends raw XML typed by the user. Nothing of it is written to disk.
class TfrmDebug : public TfrmDockable {
public:
    TfrmDebug(TSessionContext& context, TShellWindowServices* windows);
    ~TfrmDebug() override;

    QString ClassName() const override { return QStringLiteral("TfrmDebug"); }
    void FormCreate();
    void PrepareUndockedShow() override;
    void FloatToSavedRect() override;

    // A line in red.
    void DebugLog(const QString& text);
    void AddText(const QString& text, const QColor& color);
    // The handler of the data signal.
    void DataCallback(const QString& event, const QString& text);
    void SessionCallback(const QString& event);

    // "发送 XML": sends the send box's text or runs its slash command.
    void mnuSendClick();
    void mnuClearClick();
    void mnuWordWrapClick();
    // Fills the send box with a template: "Message", "IQ Get", "IQ Set", "Presence".
    void FillTemplate(const QString& kind);
    // Searches the log forwards from the selection for the text, wrapping to the start once;
    // false when not found.
    bool FindNext(const QString& text);

    // Lines the log holds.
    int LineCount() const;
    // The log's text, line by line.
    QStringList LogLines() const;

    // The program's command line as "/args" prints it (the program path first).
    QStringList CommandLine;

    QWidget* pnlTop;
    QLabel* lblCurrent;
    QLabel* lblJID;
    QToolButton* btnClose;
    QTextEdit* MsgDebug;
    QSplitter* Splitter;
    QTextEdit* MemoSend;
    QMenu* popMsg;
    QAction* mnuClear;
    QAction* mnuSend;
    QAction* mnuFind;
    QAction* mnuWordWrap;
    QAction* mnuMessage;
    QAction* mnuIqGet;
    QAction* mnuIqSet;
    QAction* mnuPresence;
    QDialog* FindDialog;
    QLineEdit* txtFind;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TJabberSession* Session() const;
    void SetJidLabel();
    void UpdateCloseButton();
    void RunCommand(const QString& command);
    void TrimLog(int keep);

    TSessionContext& context_;
    TListenerHandle dataListener_;
    TListenerHandle sessionListener_;
};

// The console's entry routines (one console for the program).
// Creates the console when there is none and shows it; errors are swallowed.
TfrmDebug* ShowDebugForm(TSessionContext& context, TShellWindowServices* windows);
// Hides a docked console and floats it out.
void HideDebugForm();
// Closes the console when there is one.
void CloseDebugForm();
// The open console; nullptr when there is none.
TfrmDebug* DebugForm();
// A red line in the console while it is open and visible; otherwise nothing. The main
// window's TShellWindowServices::DebugLog calls this.
void DebugLog(const QString& text);
// How the docked console's Ctrl+Tab / Ctrl+Shift+Tab moves the main window's page control
// (forward true for the next page); the main window installs it.
void SetDebugPageSwitcher(std::function<void(bool forward)> switcher);

} // namespace rilo
