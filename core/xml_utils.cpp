/*
 * Converts between plain values and the text forms used in XML stores and messages: hashes,
 * Base64, numbers, flags, time stamps, entities, code pages and whole elements. The functions keep
 * no state between calls. The integer reader serves both lenient number readers and the date part
 * of the stamp parser, so a change to what it accepts reaches all of them. Input that cannot be
 * read gives a fallback such as 0, false or the current time.
 */
#include "core/xml_utils.h"

#include "core/app_version_stamp.h"
#include "core/sec_hash.h"
#include "platform/system_text.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// A character's position is the 6-bit value it stands for, so the order is fixed.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Changes A to Z alone; other letters keep their case.
QString AsciiLower(const QString& text)
{
    QString lower = text;
    for (QChar& c : lower) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return lower;
}

// Reads "h:n" or "h:n:s" with optional blanks around it.
bool ParseClock(QStringView text, QTime& time)
{
    while (!text.isEmpty() && text.front() == u' ')
        text = text.mid(1);
    while (!text.isEmpty() && text.back() == u' ')
        text.chop(1);
    const auto parts = text.split(u':');
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    // Without a seconds part the third field stays 0, so "7:5" reads as 07:05:00.
    int fields[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QStringView part = parts[i];
        // The limit of four digits keeps toInt from overflowing; QTime then rejects values out of
        // range, such as hour 24.
        if (part.isEmpty() || part.size() > 4)
            return false;
        for (QChar c : part) {
            if (c < u'0' || c > u'9')
                return false;
        }
        fields[i] = part.toInt();
    }
    time = QTime(fields[0], fields[1], fields[2]);
    return time.isValid();
}

} // namespace

QString Sha1Hex(const QString& text)
{
    TSecHash hash;
    const auto digest = hash.ComputeString(text.toUtf8());
    QString hex;
    hex.reserve(40);
    // Each word is padded to eight digits, so 0x1F gives "0000001f". Without the zeros the digest
    // would lose its fixed length.
    for (std::uint32_t word : digest)
        hex += u"%1"_s.arg(word, 8, 16, QLatin1Char('0'));
    return hex;
}

QByteArray EncodeBase64Group(const char* bytes, int count)
{
    // The casts to unsigned keep bytes from 0x80 up from becoming negative table indexes. The
    // first byte is read whatever count says, so count must be at least 1.
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = count > 1 ? static_cast<unsigned char>(bytes[1]) : 0u;
    const auto b2 = count > 2 ? static_cast<unsigned char>(bytes[2]) : 0u;
    // Starts as four "=" so that the places a short group does not fill are already padded: the
    // single byte "M" (0x4D) gives indexes 19 and 16, hence "TQ==".
    QByteArray out(4, '=');
    out[0] = kBase64Alphabet[b0 >> 2];
    out[1] = kBase64Alphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    if (count > 1)
        out[2] = kBase64Alphabet[((b1 & 0x0F) << 2) | (b2 >> 6)];
    if (count > 2)
        out[3] = kBase64Alphabet[b2 & 0x3F];
    return out;
}

QByteArray EncodeBase64Ansi(const QByteArray& bytes)
{
    QByteArray out;
    // Rounds up to whole groups: 4 bytes make (4 + 2) / 3 = 2 groups, or 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (qsizetype i = 0; i < bytes.size(); i += 3)
        out += EncodeBase64Group(bytes.constData() + i, static_cast<int>(std::min<qsizetype>(3, bytes.size() - i)));
    return out;
}

// The bytes depend on the system code page, so text outside ASCII may come back changed when it is
// decoded under another one.
QString EncodeBase64Text(const QString& text)
{
    return AnsiToWide(WideToAnsi(text).toBase64());
}

QString DecodeBase64Text(const QString& text)
{
    // By default fromBase64 skips characters outside the alphabet, so damaged input gives some
    // text and no error.
    return AnsiToWide(QByteArray::fromBase64(WideToAnsi(text)));
}

// Writes value on success alone. The prefix may also be a bare "x", and it follows the sign:
// "-$10" gives -16.
bool TryStrToInt(QStringView text, int& value)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // Catches empty text, a lone sign and a prefix with no digits after it.
    if (i >= n)
        return false;

    std::uint64_t magnitude = 0;
    for (; i < n; ++i) {
        const int digit = hex ? HexDigit(text[i].unicode())
                              : (text[i] >= u'0' && text[i] <= u'9' ? text[i].unicode() - u'0' : -1);
        if (digit < 0)
            return false;
        magnitude = magnitude * (hex ? 16 : 10) + static_cast<unsigned>(digit);
        // Checked after every digit, so the 64-bit magnitude cannot overflow however long the text
        // is.
        if (magnitude > 0xFFFFFFFFull)
            return false;
    }
    std::int64_t result;
    if (hex) {
        // Eight hexadecimal digits fill all 32 bits, sign included.
        result = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    } else {
        // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is not.
        const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
        if (magnitude > limit)
            return false;
        result = static_cast<std::int64_t>(magnitude);
    }
    if (negative)
        result = -result;
    // Narrowed last, because negating the hexadecimal value $80000000 gives 2147483648, which
    // needs the 64-bit result.
    value = static_cast<int>(static_cast<std::int32_t>(result));
    return true;
}

int StrToIntOrZero(const QString& text)
{
    int value = 0;
    return TryStrToInt(text, value) ? value : 0;
}

// Trimming first accepts trailing blanks, which TryStrToInt refuses: "12 " gives 12 here but 0 in
// StrToIntOrZero.
int SafeStrToInt(const QString& text)
{
    int value = 0;
    return TryStrToInt(Trim(text), value) ? value : 0;
}

// Case and surrounding blanks do not matter. Any text outside the list is false, other numbers
// such as "2" included.
bool ParseBool(const QString& text)
{
    const QString value = AsciiLower(Trim(text));
    return value == "yes"_L1 || value == "true"_L1 || value == "ok"_L1 || value == "-1"_L1 || value == "1"_L1;
}

QString BoolToText(bool flag)
{
    return flag ? u"true"_s : u"false"_s;
}

bool WideStrEquals(const QString& a, const QString& b)
{
    return a == b;
}

// Gives the doubled form that the path reader in xpath_lite.cpp turns back into one quote. The
// enclosing quotes are left to the caller.
QString DoubleQuoteChars(const QString& text)
{
    QString out = text;
    out.replace(u'"', "\"\""_L1);
    return out;
}

// Works in a single pass, so "&amp;lt;" gives "&lt;" and is not unescaped again.
QString UnescapeXml(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'&') {
            out += c;
            continue;
        }
        // Without a ";" the last character of the text ends the reference in its place.
        qsizetype end = text.indexOf(u';', i + 1);
        if (end < 0)
            end = n - 1;
        // For an "&" that ends the text, end equals i and the length would be -1, hence the lower
        // bound of 0.
        const QStringView name = QStringView(text).mid(i + 1, std::max<qsizetype>(0, end - i - 1));
        if (name == "amp"_L1)
            out += u'&';
        else if (name == "quot"_L1)
            out += u'"';
        else if (name == "apos"_L1)
            out += u'\'';
        else if (name == "lt"_L1)
            out += u'<';
        else if (name == "gt"_L1)
            out += u'>';
        // Moves to the end of the reference; the loop's own step then passes it.
        i = end;
    }
    return out;
}

// Replaces character for character, so the length stays the same. Different texts can give one
// name: "a@b" and "a:b" both become "a_b".
QString SafeFileName(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        switch (c.unicode()) {
        case u'@':
        case u':':
        case u'|':
        case u'<':
        case u'%':
        case u'>':
        case u'\\':
        case u'/':
        case u'*':
        case u' ':
            c = u'_';
            break;
        default:
            break;
        }
    }
    return out;
}

QString FormatJabberStamp(const QDateTime& stamp)
{
    if (!stamp.isValid())
        return QString();
    const QDate d = stamp.date();
    const QTime t = stamp.time();
    // The padding keeps every field at the fixed position ParseJabberStamp reads it from, as in
    // "20240305T07:08:09".
    return u"%1%2%3T%4:%5:%6"_s.arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'));
}

QDateTime ParseJabberStamp(const QString& text)
{
    int year = 0, month = 0, day = 0;
    QTime time;
    const QStringView view(text);
    // The fields are cut by position: year at 0, month at 4, day at 6, time at 9. The character at
    // 8 is not checked and text beyond position 16 is ignored. Text that is too short gives an
    // empty piece, which fails to parse.
    const bool ok = TryStrToInt(view.mid(0, 4), year) && TryStrToInt(view.mid(4, 2), month) &&
                    TryStrToInt(view.mid(6, 2), day) && ParseClock(view.mid(9, 8), time);
    const QDate date(year, month, day);
    if (!ok || year < 1 || year > 9999 || !date.isValid())
        return QDateTime::currentDateTime();
    // The zone's offset now, not at the stamp's date.
    const QDateTime local = QDateTime(date, time, Qt::UTC).addSecs(QDateTime::currentDateTime().offsetFromUtc());
    // The sum is still labelled UTC although its fields are local. Rebuilding it from date and
    // time changes the label without shifting the hour again.
    return QDateTime(local.date(), local.time(), Qt::LocalTime);
}

// Recurses once per nesting level, so the depth of the tree sets the stack use.
std::unique_ptr<TXMLTag> CopyXmlTag(const TXMLTag& element)
{
    auto copy = std::make_unique<TXMLTag>(element.GetName());
    const QString text = element.Text();
    if (!text.isEmpty())
        copy->AddText(text);
    for (const auto& attr : element.Attributes())
        copy->SetAttr(attr->Name, attr->Value);
    for (TXMLTag* child : element.ChildTags()) {
        std::unique_ptr<TXMLTag> childCopy = CopyXmlTag(*child);
        // Has to come before the move, after which childCopy no longer holds the element.
        childCopy->SetParent(copy.get());
        copy->AddNode(std::move(childCopy));
    }
    return copy;
}

// Takes CR, LF and the CR LF pair each as one line end, so "a\nb" becomes "a\r\nb\r\n". Blank
// lines stay, and a line end that closes the text is not doubled.
QByteArray XmlFileBytes(const TXMLTag& root)
{
    const QString text = root.ToXml();
    QByteArray out;
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && text.at(end) != u'\r' && text.at(end) != u'\n')
            ++end;
        out += text.mid(start, end - start).toUtf8();
        out += "\r\n";
        // Steps onto the LF of a pair, which would otherwise count as an extra blank line.
        if (end < n && text.at(end) == u'\r' && end + 1 < n && text.at(end + 1) == u'\n')
            ++end;
        start = end + 1;
    }
    return out;
}

// The reply goes back to the sender, so "from" and "to" change places. The message's id goes into
// a child of x, where it names the message the event is about.
std::unique_ptr<TXMLTag> MakeMessageEvent(const TXMLTag& message, const QString& eventName)
{
    auto reply = std::make_unique<TXMLTag>(u"message"_s);
    reply->SetAttr(u"to"_s, message.GetAttr(u"from"_s));
    reply->SetAttr(u"from"_s, message.GetAttr(u"to"_s));
    TXMLTag* x = reply->AddChild(u"x"_s);
    x->SetAttr(u"xmlns"_s, u"jabber:x:event"_s);
    x->AddChildWithText(u"id"_s, message.GetAttr(u"id"_s));
    x->AddChild(eventName);
    return reply;
}

QString GetAppVersion()
{
    return QString::fromLatin1(RILO_FILE_VERSION_TEXT);
}

QString AnsiToWideCp(const QByteArray& bytes, int codePage)
{
    return CodePageToWide(bytes, codePage);
}

QByteArray WideToAnsiCp(const QString& text, int codePage)
{
    return WideToCodePage(text, codePage);
}

QString Utf8ToGb(const QByteArray& bytes)
{
    return AnsiToWide(WideToCodePage(QString::fromUtf8(bytes), 936));
}

// Reads the bytes as code page 936 whatever the system code page is, unlike Utf8ToGb, whose last
// step depends on it.
QByteArray GbToUtf8(const QByteArray& bytes)
{
    return CodePageToWide(bytes, 936).toUtf8();
}

} // namespace rilo
