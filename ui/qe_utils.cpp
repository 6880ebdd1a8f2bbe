/*
 * Provides helpers for text, text atoms, widget appearance and placement, and requests to the
 * session. Most stand alone; the atom functions share one table behind a mutex, and colour values
 * are decoded in ColorFromValue, which turns to the desktop palette for system colours. Several
 * functions take a session, service or window pointer that may be null and then do nothing or
 * return false.
 */
#include "ui/qe_utils.h"

#include "core/jabber_iq.h"
#include "core/jabber_session.h"
#include "core/silent_abort.h"
#include "core/xml_tag.h"
#include "core/xml_utils.h"
#include "text/language_strings.h"
#include "ui/window_services.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QListWidget>
#include <QPalette>
#include <QScreen>
#include <QTextEdit>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <vector>

using namespace Qt::StringLiterals;

namespace rilo {

// ---- text ----

QString TextBefore(const QString& text, const QString& separator)
{
    const qsizetype at = text.indexOf(separator);
    return at < 0 ? text : text.left(at);
}

QStringList SplitByChar(const QString& text, QChar separator)
{
    // split() would give one empty item for an empty text, so that case is answered separately.
    return text.isEmpty() ? QStringList() : text.split(separator);
}

QString SecondsToText(const QString& seconds)
{
    int total = 0;
    if (!TryStrToInt(seconds, total) || total < 0)
        return u" unknown last result: "_s + seconds;
    if (total == 0)
        return u" 0 seconds"_s;
    const struct {
        int size;
        const char16_t* unit;
    } parts[] = { { 86400, u"day" }, { 3600, u"hour" }, { 60, u"minute" }, { 1, u"second" } };
    QString out;
    // Each unit takes what the larger ones left over: 7325 gives 0 days, which are skipped, then 2
    // hours with 125 left, 2 minutes with 5 left, and 5 seconds, so the result is " 2 hours 2
    // minutes 5 seconds". Every part brings its own leading blank.
    for (const auto& part : parts) {
        const int count = total / part.size;
        total %= part.size;
        if (count == 0)
            continue;
        out += u' ' + QString::number(count) + u' ' + QString::fromUtf16(part.unit);
        if (count != 1)
            out += u's';
    }
    return out;
}

QString InsertEmoticonMarkers(const QString& plain, const TEmoticonTable* table, const TXMLTag* el)
{
    if (!el)
        return plain;
    QString out;
    // The length of plain text already copied. It never shrinks and never passes the end, so the
    // clamp below always has ordered bounds, and a position that is out of order or too large
    // neither repeats nor loses text. For "ab" with positions 1 and 3 and no table, the places are
    // 1 and 3 - 1 = 2, giving "a[I]b[I]".
    qsizetype taken = 0;
    int k = 0;
    for (const TXMLTag* e : el->ChildTagsNamed(u"e"_s)) {
        // Each earlier emoticon counted as one character of the composed text.
        const qsizetype place
            = std::clamp<qsizetype>(qsizetype(StrToIntOrZero(e->GetAttr(u"p"_s))) - k, taken, plain.size());
        out += QStringView(plain).mid(taken, place - taken);
        taken = place;
        out += table ? table->EmoticonName(StrToIntOrZero(e->GetAttr(u"i"_s))) : u"[I]"_s;
        ++k;
    }
    out += QStringView(plain).mid(taken);
    return out;
}

QString RichEditTextRule(const QString& text)
{
    // A CR LF pair keeps only its carriage return, so "a", CR LF, "b", vertical tab, "c" becomes
    // three parts with a single carriage return between each.
    QString out = text;
    out.remove(u'\n');
    out.replace(u'\v', u'\r');
    return out;
}

QString GetRichEditText(const QTextEdit& edit)
{
    // Paragraphs end in CR LF and line breaks are vertical tabs, as the system's edit gives them.
    QString text = edit.toPlainText();
    if (text.isEmpty())
        return {};
    text.replace(u'\n', u"\r\n"_s);
    text.replace(QChar::LineSeparator, u'\v');
    return RichEditTextRule(text);
}

void DebugLogText(TShellWindowServices* services, const QString& text)
{
    if (services)
        services->DebugLog(text);
}

// ---- atoms ----

namespace {

// Numbers as the system gave string atoms: from 0xC000 on.
constexpr int kFirstAtom = 0xC000;
// 16384 numbers, 0xC000 to 0xFFFF, so the last one still fits the 16 bits of TAtom.
constexpr int kAtomCount = 0x10000 - kFirstAtom;
constexpr int kMaxAtomText = 255;

// The same pairs in both directions: the text at position i of texts has the number kFirstAtom + i
// in numbers. Both members change together under the lock, and single entries are never removed,
// since that would shift the numbers of all later texts.
struct TAtomTable {
    std::mutex lock;
    QHash<QString, TAtom> numbers;
    std::vector<QString> texts;
};

TAtomTable& Atoms()
{
    // Made on the first call; the language guarantees that threads arriving together wait for one
    // construction.
    static TAtomTable table;
    return table;
}

} // namespace

TAtom GetTextAtom(const QString& text, TSessionUi* ui)
{
    if (text.isEmpty())
        return 0;
    {
        // This scope ends before the toast and the throw below, so the mutex, which is not
        // recursive, is no longer held while ShowRiser runs.
        TAtomTable& table = Atoms();
        std::lock_guard guard(table.lock);
        // Looked up before the limits are tested, so a known text keeps its number even when the
        // table is full.
        if (const auto found = table.numbers.constFind(text); found != table.numbers.cend())
            return *found;
        if (text.size() <= kMaxAtomText && table.texts.size() < size_t(kAtomCount)) {
            // The first text gets 0xC000, the third 0xC002. The number must be taken before
            // push_back changes the size.
            const TAtom atom = TAtom(kFirstAtom + table.texts.size());
            table.texts.push_back(text);
            table.numbers.insert(text, atom);
            return atom;
        }
    }
    if (ui)
        ui->ShowRiser(u"不能转为原子的字符串: "_s + text);
    throw ESilentAbort();
}

QString GetAtomText(TAtom atom)
{
    if (atom == 0)
        return {};
    TAtomTable& table = Atoms();
    std::lock_guard guard(table.lock);
    // The number 0xC002 gives index 2. Numbers below kFirstAtom give a negative index and are
    // refused before the cast to an unsigned type could turn it into a huge one.
    const int index = int(atom) - kFirstAtom;
    if (index < 0 || size_t(index) >= table.texts.size())
        throw ESilentAbort();
    return table.texts[size_t(index)];
}

void ClearAtomTable()
{
    TAtomTable& table = Atoms();
    std::lock_guard guard(table.lock);
    // Numbering starts again at 0xC000, so an atom kept from before either throws in GetAtomText
    // or names whatever text has taken its number since.
    table.numbers.clear();
    table.texts.clear();
}

// ---- windows, lists and the session ----

void SetTextColour(QWidget& control, const QColor& colour, bool bold)
{
    QPalette palette = control.palette();
    palette.setColor(QPalette::WindowText, colour);
    control.setPalette(palette);
    if (bold) {
        QFont font = control.font();
        font.setBold(true);
        control.setFont(font);
    }
}

bool ForceForegroundWindow(QWidget* window)
{
    if (!window)
        return false;
    // Only the minimized bit is cleared, so a window that was maximized comes back maximized.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    if (window->isActiveWindow())
        return true;
    window->show();
    window->raise();
    window->activateWindow();
    // The window system answers by an event; take it in before looking.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return window->isActiveWindow();
}

QRect CenteredBounds(QSize form, const QRect& mainWindow, QSize screen)
{
    int width = form.width();
    int height = form.height();
    // A form too large for the screen is cut to about two thirds of it: a height of 1200 on a
    // screen of 1080 becomes 720. This comes before the centring, which uses the reduced size.
    if (height > screen.height())
        height = int(screen.height() * 0.667);
    if (width > screen.width())
        width = int(screen.width() * 0.667);
    const QPoint centre(
        mainWindow.left() + mainWindow.width() / 2, mainWindow.top() + mainWindow.height() / 2);
    int left = centre.x() - width / 2;
    int top = centre.y() - height / 2;
    // A form 300 high over a main window at top 0 and 200 high would start at 100 - 150 = -50; it
    // is placed 10 pixels below the main window's top instead. One that would pass the lower edge
    // ends 10 pixels above it. The horizontal direction follows the same rule.
    if (top < 10)
        top = mainWindow.top() + 10;
    else if (top + height > screen.height())
        top = screen.height() - height - 10;
    if (left < 10)
        left = mainWindow.left() + 10;
    else if (left + width > screen.width())
        left = screen.width() - width - 10;
    return QRect(left, top, width, height);
}

void CenterOnMainWindow(QWidget& form, TShellWindowServices* services)
{
    QWidget* main = services ? services->MainWindow() : nullptr;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!main || !screen)
        return;
    const QRect bounds = CenteredBounds(form.size(), main->frameGeometry(), screen->size());
    form.resize(bounds.size());
    form.move(bounds.topLeft());
}

int SetListBoxHorizontalExtent(QListWidget& list)
{
    const QFontMetrics metrics(list.font());
    int widest = 0;
    for (int i = 0; i < list.count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(list.item(i)->text()));
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Lays the items out at once, so the scroll range matches the current texts when the function
    // returns. The view works out that range itself; the width measured above is only reported.
    list.doItemsLayout();
    return widest + 2;
}

namespace {

// The desktop's colour of a system colour number (the defaults name "$80000005", the window
// background, and its like).
QColor SystemColor(int index)
{
    // The position in the table is the colour number, so number 5 gives Base. The table covers 0
    // to 24, and any other number falls back to Window.
    static const QPalette::ColorRole roles[] = {
        QPalette::Dark, QPalette::Window, QPalette::Highlight, QPalette::Mid, QPalette::Window,
        QPalette::Base, QPalette::Shadow, QPalette::WindowText, QPalette::Text, QPalette::HighlightedText,
        QPalette::Mid, QPalette::Mid, QPalette::Window, QPalette::Highlight, QPalette::HighlightedText,
        QPalette::Button, QPalette::Dark, QPalette::PlaceholderText, QPalette::ButtonText, QPalette::WindowText,
        QPalette::Light, QPalette::Shadow, QPalette::Midlight, QPalette::ToolTipText, QPalette::ToolTipBase,
    };
    const QPalette palette = QGuiApplication::palette();
    if (index < 0 || index >= int(std::size(roles)))
        return palette.color(QPalette::Window);
    return palette.color(roles[index]);
}

} // namespace

QColor ColorFromValue(int value)
{
    // Compared as unsigned because a value with the top bit set is negative as an int. The top
    // byte must be exactly 0x80; with any other top byte the value is read as a plain colour.
    if ((static_cast<unsigned>(value) & 0xFF000000u) == 0x80000000u)
        return SystemColor(value & 0xFF);
    // Red is the lowest byte: 0x000000FF is pure red, and 0x00FF8000 gives red 0, green 128, blue
    // 255.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

void LoadChatFontFromPrefs(const TPrefController& prefs, TChatFont& font)
{
    font.Font.setFamily(prefs.GetString(u"font_name"_s));
    // A size of zero or less, and a character set of 0 below, keep what the font already had; the
    // family, the colour and the styles are overwritten every time.
    if (const int size = prefs.GetInt(u"font_size"_s); size > 0)
        font.Font.setPointSize(size);
    if (const int charset = prefs.GetInt(u"font_charset"_s); charset != 0)
        font.Charset = charset;
    font.Color = ColorFromValue(prefs.GetInt(u"font_color"_s));
    font.Font.setBold(prefs.GetBool(u"font_bold"_s));
    font.Font.setItalic(prefs.GetBool(u"font_italic"_s));
    font.Font.setUnderline(prefs.GetBool(u"font_underline"_s));
    font.Font.setStrikeOut(false);
}

void RemoveReservedGroups(const TPrefController& prefs, QStringList& groups)
{
    const QString reserved[] = {
        u"地址簿"_s,
        LangStr("RiloMain", "007_msg"),
        LangStr("RiloMain", "012_msg"),
        prefs.GetString(u"roster_transport_grp"_s),
    };
    for (const QString& name : reserved) {
        // Without this a preference that holds no group name would remove a group whose name is
        // empty.
        if (name.isEmpty())
            continue;
        const auto at = std::find_if(groups.begin(), groups.end(),
            [&](const QString& group) { return group.compare(name, Qt::CaseInsensitive) == 0; });
        if (at != groups.end())
            groups.erase(at);
    }
}

bool ChatWindowHasController(const TJabberSession* session, const TChatWindow* window)
{
    if (!session || !window)
        return false;
    const TJabberChatList& chats = session->ChatList();
    for (int i = 0; i < chats.Count(); ++i) {
        // The window is only compared by address and never dereferenced.
        if (const TChatController* chat = chats.Objects(i); chat && chat->Window() == window)
            return true;
    }
    return false;
}

bool SendTagIfConnected(TJabberSession* session, std::unique_ptr<TXMLTag>& tag)
{
    if (!session || !session->Active() || !tag)
        return false;
    session->SendTag(std::move(tag));
    return true;
}

void SendIqGetQuery(TJabberSession& session, const QString& jid, const QString& xmlns, TSignalEvent callback,
    TShellWindowServices* services)
{
    // The lambda keeps the services pointer, so that object has to outlive the pending request.
    if (!callback && services)
        callback = [services](const QString& event, TXMLTag* tag) { services->IqResult(event, tag); };
    // Read before the callback is moved into Create; afterwards its state would say nothing about
    // whether somebody waits.
    const bool waits = static_cast<bool>(callback);
    TJabberIQ* iq = TJabberIQ::Create(session, 300, std::move(callback), session.NewID());
    iq->Namespace = xmlns;
    iq->Type = u"get"_s;
    iq->To = jid;
    iq->Send();
    // Nobody waits for the reply: nothing would ever free the request.
    if (!waits)
        iq->Free();
}

bool GetLastInputInfoProc(TShellWindowServices* services, TLastInputInfo& info)
{
    return services && services->GetLastInputInfo(info.Time);
}

} // namespace rilo
