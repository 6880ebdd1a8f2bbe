#pragma once

#include "core/event_bus.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QListWidget;
class QTextEdit;
class QWidget;

namespace rilo {

// The object with its name set: controls are found by their names.
template <class T> T* Named(T* object, const QString& name)
{
    object->setObjectName(name);
    return object;
}

// The control with its name and its place in the parent.
template <class T> T* Named(T* control, const QString& name, const QRect& bounds)
{
    control->setObjectName(name);
    control->setGeometry(bounds);
    return control;
}

class TChatWindow;
class TEmoticonTable;
class TJabberSession;
class TPrefController;
class TSessionUi;
class TShellWindowServices;
class TXMLTag;

// ---- text ----

// The part before the first separator, or the whole text.
QString TextBefore(const QString& text, const QString& separator);
// One item per stretch between separators, empty ones included; an empty text gives none.
QStringList SplitByChar(const QString& text, QChar separator);
// " 1 hour 1 minute 1 second" and the like; " 0 seconds"; for a text that is no
// non-negative integer " unknown last result: " and the text.
QString SecondsToText(const QString& seconds);
// Puts the emoticon names (or "[I]" without a table) back into a message's plain text at
// the places the "e" children (number "i", position "p") of its "el" element give.
QString InsertEmoticonMarkers(const QString& plain, const TEmoticonTable* table, const TXMLTag* el);
// The rule for a rich edit's text: line feeds go, vertical tabs become carriage returns.
QString RichEditTextRule(const QString& text);
// The edit's text, paragraphs and line breaks ending in a carriage return.
QString GetRichEditText(const QTextEdit& edit);
void DebugLogText(TShellWindowServices* services, const QString& text);

// ---- atoms: a process-wide table of texts and 16-bit numbers ----

using TAtom = std::uint16_t;
// 0 for an empty text; the text's number, made when new. A text the table cannot hold
// (longer than 255 characters, or the table full) is reported with a toast and ends the
// operation with ESilentAbort.
TAtom GetTextAtom(const QString& text, TSessionUi* ui);
// Empty for 0; the number's text; ESilentAbort for a number the table does not hold.
QString GetAtomText(TAtom atom);
// Forgets every atom (end of the process, tests).
void ClearAtomTable();

// ---- windows, lists and the session ----

// Restores, raises and activates the window; whether it is the active window then.
bool ForceForegroundWindow(QWidget* window);
// Bounds of a form centred on the main window and kept on the screen.
QRect CenteredBounds(QSize form, const QRect& mainWindow, QSize screen);
// Centres the form on the main window (nothing before the main window exists).
void CenterOnMainWindow(QWidget& form, TShellWindowServices* services);
// Lets the list scroll sideways to its widest item; the extent (that width + 2).
int SetListBoxHorizontalExtent(QListWidget& list);
// The control's text colour, and bold when asked, through its palette and font: a style sheet
// would put the control and all it holds under the slower style-sheet style.
void SetTextColour(QWidget& control, const QColor& colour, bool bold = false);

// The chat windows' font as the preferences give it.
struct TChatFont {
    QFont Font;
    QColor Color;
    int Charset = 0;
};
void LoadChatFontFromPrefs(const TPrefController& prefs, TChatFont& font);

// Drops the groups the client fills by itself: the address book, "other contacts",
// "offline" and the transports' group of "roster_transport_grp".
void RemoveReservedGroups(const TPrefController& prefs, QStringList& groups);

// Whether the window's chat controller is still in the session's chat list.
bool ChatWindowHasController(const TJabberSession* session, const TChatWindow* window);
// Sends the element when the session is connected (taking it); else false, the element kept.
bool SendTagIfConnected(TJabberSession* session, std::unique_ptr<TXMLTag>& tag);
// Sends an iq "get" with an empty query of the namespace and a 300-second time-out; the
// reply goes to the callback, or without one to the main window's default handler.
void SendIqGetQuery(TJabberSession& session, const QString& jid, const QString& xmlns, TSignalEvent callback,
    TShellWindowServices* services);

// The last input's tick from the idle source; false without one.
struct TLastInputInfo {
    std::uint32_t Time = 0;
};
bool GetLastInputInfoProc(TShellWindowServices* services, TLastInputInfo& info);

// A colour value as the preferences and skins keep it ($00BBGGRR, or $800000NN for the
// desktop's colour number NN).
QColor ColorFromValue(int value);

} // namespace rilo
