/*
 * Implements a single XML console that shows the session's stream, sends typed XML and runs slash
 * commands. Stream text arrives in DataCallback, passes MaskStreamText and ends in AddText, which
 * colours it and keeps the log within a fixed number of lines. The send box goes the other way,
 * through mnuSendClick, to the session or to RunCommand. The free functions at the end work on the
 * shared pointer g_console, which is set when a console is made and emptied when it closes. While
 * the console is hidden, neither stream data nor DebugLog text is recorded.
 */
#include "shell/tool_windows/debug_form.h"

#include "core/event_bus.h"
#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/session_context.h"
#include "platform/system_text.h"
#include "shell/startup/client_command_line.h"
#include "ui/qe_utils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The one console, or null. As a QPointer it also turns null when the form is destroyed by other
// means than closing, for instance together with its parent.
QPointer<TfrmDebug> g_console;
// Called with true for the next page and false for the previous one. It may be empty, so it is
// tested before each call.
std::function<void(bool)> g_pageSwitcher;

const QString Disconnected = u"(Disconnected)"_s;

// Matches the text between the start and end tags of the named elements (any prefix, any
// attributes; an empty element has nothing to mask).
QRegularExpression ElementsPattern(const QString& names)
{
    // Group 1 is the whole start tag, group 2 the element name, group 3 the content and group 4
    // the end tag, which must repeat the name of group 2. The lookahead after the name stops
    // "password" from matching "passwords", and the lookbehind rejects a start tag that closes
    // itself with "/>". The names are alternatives joined by "|" and must add no groups, or the
    // numbers shift.
    return QRegularExpression(
        uR"((<(?:[\w.-]+:)?()"_s + names + uR"()(?=[\s/>])[^>]*(?<!/)>)(.*?)(</(?:[\w.-]+:)?\2\s*>))"_s,
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
}

// Puts the mask in place of group 3 and keeps both tags: in "<password>abc</password>" only "abc"
// is exchanged. The mask has a fixed length, so it does not tell how long the content was.
QString MaskElements(const QString& text, const QRegularExpression& pattern)
{
    QString masked = text;
    masked.replace(pattern, u"\\1"_s + QString::fromUtf16(kMaskedPassword) + u"\\4"_s);
    return masked;
}

// Names a listener of the console for "/dispdump".
void NameListener(TJabberSession& session, int id, const QString& method)
{
    // The dispatcher is searched signal by signal because only the id is known here. The first
    // listener with that id is named; when there is none, nothing changes.
    TSignalDispatcher& dispatcher = session.Dispatcher();
    for (int s = 0; s < dispatcher.SignalCount(); ++s) {
        TSignal* signal = dispatcher.Signal(s);
        for (int l = 0; l < signal->Count(); ++l) {
            TSignalListener* listener = signal->Listener(l);
            if (listener->Id() == id) {
                listener->ListenerClassName = u"TfrmDebug"_s;
                listener->ListenerMethodName = method;
                return;
            }
        }
    }
}

} // namespace

QString MaskStreamText(const QString& text)
{
    // Compiled once: every line the console shows passes here.
    static const QRegularExpression password = ElementsPattern(u"password"_s);
    // These names are masked only in text that mentions jabber:iq:auth, so that elements called
    // "hash" or "digest" in other stanzas stay readable in the log.
    static const QRegularExpression authDigests = ElementsPattern(u"digest|hash|tokenauth"_s);
    QString masked = MaskElements(text, password);
    if (masked.contains(u"jabber:iq:auth"_s))
        masked = MaskElements(masked, authDigests);
    return masked;
}

// Builds the widgets only; the session is first touched in FormCreate. The initializers use pnlTop
// and FindDialog as parents, so both members must be declared before the widgets placed in them.
TfrmDebug::TfrmDebug(TSessionContext& context, TShellWindowServices* windows)
    : TfrmDockable(context, windows)
    , CommandLine(QCoreApplication::arguments())
    , pnlTop(new QWidget(this))
    , lblCurrent(new QLabel(u"Current JID:"_s, pnlTop))
    , lblJID(new QLabel(pnlTop))
    , btnClose(new QToolButton(pnlTop))
    , MsgDebug(new QTextEdit(this))
    , Splitter(new QSplitter(Qt::Vertical, this))
    , MemoSend(new QTextEdit(this))
    , popMsg(new QMenu(this))
    , FindDialog(new QDialog(this))
    , txtFind(new QLineEdit(FindDialog))
    , context_(context)
{
    setObjectName(u"frmDebug"_s);
    setWindowTitle(u"调试器"_s);
    resize(408, 414);

    pnlTop->setObjectName(u"pnlTop"_s);
    lblCurrent->setObjectName(u"lblCurrent"_s);
    lblJID->setObjectName(u"lblJID"_s);
    lblJID->setStyleSheet(u"color: blue; text-decoration: underline;"_s);
    lblJID->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so eventFilter watches for the mouse release and opens the
    // menu there.
    lblJID->installEventFilter(this);
    btnClose->setObjectName(u"btnClose"_s);
    btnClose->setText(u"X"_s);
    btnClose->setAutoRaise(true);
    btnClose->hide();
    auto* top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(4, 2, 2, 2);
    top->addWidget(lblCurrent);
    top->addWidget(lblJID);
    top->addStretch(1);
    top->addWidget(btnClose);

    MsgDebug->setObjectName(u"MsgDebug"_s);
    MsgDebug->setFont(QFont(u"Arial Unicode MS"_s));
    MsgDebug->setReadOnly(true);
    MsgDebug->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    MsgDebug->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MsgDebug->setLineWrapMode(QTextEdit::WidgetWidth);
    MemoSend->setObjectName(u"MemoSend"_s);
    MemoSend->setAcceptRichText(false);
    MemoSend->setContextMenuPolicy(Qt::CustomContextMenu);
    MemoSend->installEventFilter(this);
    Splitter->setObjectName(u"Splitter"_s);
    Splitter->addWidget(MsgDebug);
    Splitter->addWidget(MemoSend);
    Splitter->setStretchFactor(0, 1);
    Splitter->setStretchFactor(1, 0);
    Splitter->setSizes({ 330, 40 });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlTop);
    layout->addWidget(Splitter, 1);

    popMsg->setObjectName(u"popMsg"_s);
    mnuClear = popMsg->addAction(u"清除"_s, this, [this] { mnuClearClick(); });
    mnuClear->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    mnuSend = popMsg->addAction(u"发送 XML"_s, this, [this] { mnuSendClick(); });
    mnuFind = popMsg->addAction(u"查找"_s, this, [this] { FindDialog->show(); });
    mnuFind->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F));
    mnuWordWrap = popMsg->addAction(u"自动换行"_s, this, [this] { mnuWordWrapClick(); });
    mnuWordWrap->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_W));
    // A checkable action changes its state before it reports the click, so mnuWordWrapClick
    // already reads the new state. The initial check matches the WidgetWidth mode set above.
    mnuWordWrap->setCheckable(true);
    mnuWordWrap->setChecked(true);
    popMsg->addSeparator();
    mnuMessage = popMsg->addAction(u"Message"_s, this, [this] { FillTemplate(u"Message"_s); });
    mnuIqGet = popMsg->addAction(u"IQ Get"_s, this, [this] { FillTemplate(u"IQ Get"_s); });
    mnuIqSet = popMsg->addAction(u"IQ Set"_s, this, [this] { FillTemplate(u"IQ Set"_s); });
    mnuPresence = popMsg->addAction(u"Presence"_s, this, [this] { FillTemplate(u"Presence"_s); });
    // The shortcuts work while the console has the focus, the menu closed.
    for (QAction* action : { mnuClear, mnuFind, mnuWordWrap }) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    }
    connect(MemoSend, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& at) { popMsg->popup(MemoSend->mapToGlobal(at)); });
    connect(btnClose, &QToolButton::clicked, this, [this] { close(); });

    // The find dialog: forwards only.
    FindDialog->setObjectName(u"FindDialog"_s);
    FindDialog->setWindowTitle(u"查找"_s);
    txtFind->setObjectName(u"txtFind"_s);
    auto* btnFindNext = new QPushButton(u"查找下一个"_s, FindDialog);
    btnFindNext->setDefault(true);
    auto* findLayout = new QHBoxLayout(FindDialog);
    findLayout->addWidget(txtFind, 1);
    findLayout->addWidget(btnFindNext);
    connect(btnFindNext, &QPushButton::clicked, this, [this] { FindNext(txtFind->text()); });
}

TfrmDebug::~TfrmDebug()
{
    // Both callbacks capture this, so they must be gone before the form is. closeEvent does the
    // same, but a form can be destroyed without being closed.
    dataListener_.Reset();
    sessionListener_.Reset();
}

TJabberSession* TfrmDebug::Session() const
{
    return context_.ActiveSession;
}

void TfrmDebug::FormCreate()
{
    TfrmDockable::FormCreate();
    // The listeners are attached to the session that is active now. Without one the console still
    // opens, but it receives no stream data and its label stays at the disconnected text.
    if (TJabberSession* session = Session()) {
        dataListener_ = session->ListenData(
            [this](const QString& event, TXMLTag*, const QString& text) { DataCallback(event, text); });
        NameListener(*session, dataListener_.Id(), u"DataCallback"_s);
        sessionListener_ = session->Listen(
            u"/session"_s, [this](const QString& event, TXMLTag*) { SessionCallback(event); });
        NameListener(*session, sessionListener_.Id(), u"SessionCallback"_s);
    }
    SetJidLabel();
}

void TfrmDebug::SetJidLabel()
{
    // Reads the present state, since the session events report only changes: a console opened
    // after login would otherwise not show the user name until the next login.
    TJabberSession* session = Session();
    lblJID->setText(session && session->Active() ? session->GetUsername() : Disconnected);
}

void TfrmDebug::SessionCallback(const QString& event)
{
    if (event == EventSessionAuthenticated)
        lblJID->setText(Session() ? Session()->GetUsername() : Disconnected);
    else if (event == EventSessionDisconnected)
        lblJID->setText(Disconnected);
}

void TfrmDebug::DataCallback(const QString& event, const QString& text)
{
    // Text that arrives while the console is hidden is dropped, not kept for later.
    if (!isVisible())
        return;
    if (event == EventDataSend) {
        // Blank keep-alives are not shown.
        if (!Trim(text).isEmpty())
            AddText(u"SENT: "_s + MaskStreamText(text), debug_color_sent);
        return;
    }
    // Other data events ("/data/selfnick") carry no stream text.
    if (event == EventDataRecv)
        AddText(u"RECV: "_s + MaskStreamText(text), debug_color_recv);
}

// An empty document still has one block and so counts as 0 lines. After two one-line texts there
// are three blocks, the last one empty, which gives 2.
int TfrmDebug::LineCount() const
{
    // The log always ends in an empty line after the last text.
    return MsgDebug->document()->blockCount() - 1;
}

QStringList TfrmDebug::LogLines() const
{
    QStringList lines;
    for (QTextBlock block = MsgDebug->document()->begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    if (!lines.isEmpty())
        lines.removeLast();
    return lines;
}

void TfrmDebug::TrimLog(int keep)
{
    // Removes whole lines from the top, oldest first: with 5 lines and keep 3, two rounds run. The
    // selection reaches to the start of the next block, so the line break goes too. keep must not
    // be negative, because an empty log has nothing left to remove and the loop would not end.
    while (LineCount() > keep) {
        QTextCursor cursor(MsgDebug->document());
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}

void TfrmDebug::AddText(const QString& text, const QColor& color)
{
    // Makes room for one more line before the scroll bar is measured.
    TrimLog(debug_max_lines - 1);
    // The view follows the new text unless the user scrolled up.
    const QScrollBar* bar = MsgDebug->verticalScrollBar();
    // Measured before the insertion, which changes the range. The view follows when there is
    // nothing to scroll, when a page covers at least 80% of the text, or when the bottom is at
    // most two lines away. With a range of 100 and a page of 400, the page reaches 0.8 * 500 = 400
    // and the view follows; with a range of 700 and a page of 300, 800 is not reached, so the
    // position decides.
    const int range = bar->maximum() - bar->minimum();
    const int lineHeight = MsgDebug->fontMetrics().lineSpacing();
    const bool follow = range <= 0 || bar->pageStep() >= std::lround(0.8 * (range + bar->pageStep()))
        || bar->maximum() - bar->value() <= 2 * lineHeight;

    QTextCursor cursor(MsgDebug->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(color);
    cursor.setCharFormat(format);
    QString lines = text;
    // The pair must be replaced first. Otherwise "a\r\nb" would become two line breaks and show an
    // empty line between the texts.
    lines.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    cursor.insertText(lines, format);
    // Opens the empty last line that LineCount and LogLines leave out.
    cursor.insertBlock();
    // A text of several lines may pass the limit on its own.
    TrimLog(debug_max_lines);

    if (follow)
        MsgDebug->verticalScrollBar()->setValue(MsgDebug->verticalScrollBar()->maximum());
}

void TfrmDebug::DebugLog(const QString& text)
{
    AddText(text, debug_color_console);
}

void TfrmDebug::mnuClearClick()
{
    MsgDebug->clear();
}

void TfrmDebug::mnuWordWrapClick()
{
    MsgDebug->setLineWrapMode(mnuWordWrap->isChecked() ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

void TfrmDebug::mnuSendClick()
{
    // A leading slash makes the text a console command; anything else goes to the session as
    // typed. An empty box does nothing.
    const QString text = GetRichEditText(*MemoSend);
    if (text.isEmpty())
        return;
    if (!text.startsWith(u'/')) {
        // Unchanged, past the session's element handling; the send box keeps the text.
        TJabberSession* session = Session();
        // The qualified name is needed throughout the class, since the member DebugLog hides the
        // free function of the same name.
        if (!session || !session->SendText(text))
            rilo::DebugLog(u"Not connected: nothing was sent."_s);
        return;
    }
    RunCommand(text);
}

// The whole text must equal a command, so "/args " with a trailing blank is ignored, as is an
// unknown command, without a message. With no session "/dispcount" reports 0, while "/dispdump"
// prints nothing.
void TfrmDebug::RunCommand(const QString& command)
{
    if (command == u"/help"_s) {
        for (const QString& line : { u"/dispcount"_s, u"/dispdump"_s, u"/args"_s })
            rilo::DebugLog(line);
    } else if (command == u"/args"_s) {
        if (!CommandLine.isEmpty())
            rilo::DebugLog(CommandLine.first());
        // The first argument is printed as it is, above; the others pass through the masking, one
        // line each.
        for (const QString& arg : MaskCommandLine(CommandLine.mid(1)))
            rilo::DebugLog(arg);
    } else if (command == u"/dispcount"_s) {
        const int count = Session() ? Session()->Dispatcher().ListenerCount() : 0;
        rilo::DebugLog(u"Dispatcher listener count: "_s + QString::number(count));
    } else if (command == u"/dispdump"_s && Session()) {
        const TSignalDispatcher& dispatcher = Session()->Dispatcher();
        for (int s = 0; s < dispatcher.SignalCount(); ++s) {
            const TSignal* signal = dispatcher.Signal(s);
            rilo::DebugLog(u"SIGNAL: "_s + dispatcher.SignalName(s) + u" of class: "_s + signal->ClassName());
            rilo::DebugLog(QString(35, u'-'));
            for (int l = 0; l < signal->Count(); ++l) {
                const TSignalListener* listener = signal->Listener(l);
                rilo::DebugLog(u"LID: "_s + QString::number(listener->Id()) + u", "_s + signal->Filter(l)
                    + u", "_s + listener->ClassName() + u", "_s + listener->ListenerMethodName);
            }
            rilo::DebugLog(QString());
        }
    }
}

void TfrmDebug::FillTemplate(const QString& kind)
{
    // Each template takes a new id from the session, or an empty one when there is none. A kind
    // that matches none of the first three gives the presence template, and the result replaces
    // whatever the send box held.
    const QString id = Session() ? Session()->NewID() : QString();
    QString line;
    if (kind == u"Message"_s)
        line = uR"(<message to="" id="%1"><body></body></message>)"_s.arg(id);
    else if (kind == u"IQ Get"_s)
        line = uR"(<iq type="get" to="" id="%1"><query xmlns=""></query></iq>)"_s.arg(id);
    else if (kind == u"IQ Set"_s)
        line = uR"(<iq type="set" to="" id="%1"><query xmlns=""></query></iq>)"_s.arg(id);
    else
        line = uR"(<presence to="" id="%1"/>)"_s.arg(id);
    MemoSend->setPlainText(line);
}

bool TfrmDebug::FindNext(const QString& text)
{
    QTextCursor selection = MsgDebug->textCursor();
    const int start = selection.hasSelection() ? selection.selectionEnd() : 0;
    // Searches from the end of the selection, or from the top without one, and wraps round once.
    // If the selected hit at 10 to 13 is the only one, the search from 13 fails and beeps, then
    // the search from 0 finds it again and returns true. If there is no hit at all, it beeps a
    // second time and returns false; a search that began at 0 ends after one beep.
    for (int from = start;; from = 0) {
        const QTextCursor found = MsgDebug->document()->find(text, from, QTextDocument::FindCaseSensitively);
        if (!found.isNull()) {
            MsgDebug->setFocus();
            MsgDebug->setTextCursor(found);
            return true;
        }
        QApplication::beep();
        if (from == 0)
            return false;
        selection.clearSelection();
        MsgDebug->setTextCursor(selection);
    }
}

void TfrmDebug::UpdateCloseButton()
{
    // The button is offered only while docked, so each change of the docking state has to come
    // through here.
    btnClose->setVisible(Docked);
}

void TfrmDebug::PrepareUndockedShow()
{
    TfrmDockable::PrepareUndockedShow();
    UpdateCloseButton();
}

void TfrmDebug::FloatToSavedRect()
{
    TfrmDockable::FloatToSavedRect();
    UpdateCloseButton();
}

bool TfrmDebug::event(QEvent* event)
{
    // Docking into a page of the main window ends here too.
    if (event->type() == QEvent::ParentChange)
        UpdateCloseButton();
    return TfrmDockable::event(event);
}

bool TfrmDebug::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lblJID && event->type() == QEvent::MouseButtonRelease) {
        popMsg->popup(QCursor::pos());
        return true;
    }
    if (watched == MemoSend && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the number pad carries the keypad modifier; without removing it the comparison
        // with Ctrl alone would fail.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && modifiers == Qt::ControlModifier) {
            mnuSendClick();
            // Returning true consumes the key, so the editor does not react to it as well.
            return true;
        }
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // Qt reports Shift+Tab as Key_Backtab, so both keys are accepted and either Shift or
        // Backtab means backwards. Ctrl+Tab gives true, Ctrl+Shift+Tab false. When the console
        // floats or no switcher is installed, the key goes on to the editor.
        if (tab && (modifiers & Qt::ControlModifier) && Docked && g_pageSwitcher) {
            g_pageSwitcher(!(modifiers & Qt::ShiftModifier) && key->key() == Qt::Key_Tab);
            return true;
        }
    }
    return TfrmDockable::eventFilter(watched, event);
}

void TfrmDebug::closeEvent(QCloseEvent* event)
{
    // With WA_DeleteOnClose the form is deleted some time after closing, so the callbacks are
    // detached at once and nothing reaches a closed console.
    dataListener_.Reset();
    sessionListener_.Reset();
    // The next show makes a new console.
    if (g_console == this)
        g_console = nullptr;
    TfrmDockable::closeEvent(event);
}

// ---- the entry routines ----

TfrmDebug* ShowDebugForm(TSessionContext& context, TShellWindowServices* windows)
{
    try {
        // An existing console is used again with its log. If creating it throws, g_console stays
        // null and null is returned, so callers must check the result.
        if (!g_console) {
            g_console = CreateDockable<TfrmDebug>(context, windows);
            g_console->setAttribute(Qt::WA_DeleteOnClose);
        }
        if (!g_console->isVisible())
            ShowDockable(*g_console);
        g_console->show();
    } catch (const std::exception& error) {
        qWarning().noquote() << "The XML console could not be shown:" << error.what();
    }
    return g_console;
}

void HideDebugForm()
{
    // Applies to a docked console only; a floating one is left as it is. The form is not closed,
    // so its log and listeners remain and ShowDebugForm can bring it back.
    if (!g_console || !g_console->Docked)
        return;
    g_console->hide();
    g_console->FloatToSavedRect();
}

void CloseDebugForm()
{
    // closeEvent clears g_console during this call, so the pointer must not be used after it.
    if (g_console)
        g_console->close();
}

TfrmDebug* DebugForm()
{
    return g_console;
}

// May be called at any time: without a visible console the text is dropped. It is written as
// given, without the masking that stream text gets, so callers must mask secrets themselves.
void DebugLog(const QString& text)
{
    if (g_console && g_console->isVisible())
        g_console->DebugLog(text);
}

// Replaces an earlier switcher; an empty function turns page switching from the console off.
void SetDebugPageSwitcher(std::function<void(bool forward)> switcher)
{
    g_pageSwitcher = std::move(switcher);
}

} // namespace rilo
