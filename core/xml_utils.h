#pragma once

#include "core/xml_tag.h"
#include "core/wide_string_list.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

namespace rilo {

// SHA-1 of the UTF-8 text as 40 lower-case hexadecimal digits.
QString Sha1Hex(const QString& text);

// Base64: one group of up to three bytes (count 1 to 3) as four characters.
QByteArray EncodeBase64Group(const char* bytes, int count);
QByteArray EncodeBase64Ansi(const QByteArray& bytes);
// Base64 of the text's system-code-page bytes, and back.
QString EncodeBase64Text(const QString& text);
QString DecodeBase64Text(const QString& text);

// The system's integer reading: leading blanks, a sign, decimal digits or hexadecimal ones
// after "$" or "0x" (eight of them may give a negative value); nothing may follow.
bool TryStrToInt(QStringView text, int& value);
// The text as it stands; 0 when it is not a number.
int StrToIntOrZero(const QString& text);
// The trimmed text; 0 when it is not a number.
int SafeStrToInt(const QString& text);

bool ParseBool(const QString& text);
QString BoolToText(bool flag);

bool WideStrEquals(const QString& a, const QString& b);
QString DoubleQuoteChars(const QString& text);
QString UnescapeXml(const QString& text);
QString SafeFileName(const QString& text);

// Frees every object a list holds and leaves the entries (as empty slots).
template <typename T>
void FreeListObjects(std::vector<std::unique_ptr<T>>& list)
{
    for (auto& object : list)
        object.reset();
}
template <typename T>
void FreeWideStringListObjects(TWideStringList<T>& list)
{
    for (int i = 0; i < list.Count(); ++i)
        list.SetObject(i, nullptr);
}
template <typename T>
void FreeStringListObjects(TStringList<T>& list)
{
    FreeWideStringListObjects(list);
}

// Wire time stamps "yyyymmddThh:nn:ss". Format writes the fields as given (callers pass UTC);
// Parse reads UTC and turns it into local time, or gives the current time for bad text.
QString FormatJabberStamp(const QDateTime& stamp);
QDateTime ParseJabberStamp(const QString& text);

// A copy of an element: its name, its text (the first text node, trimmed) when that is not
// empty, every attribute, and a copy made the same way of each child element. Other text
// nodes, the blanks around the text and raw XML are left behind. The caller owns it.
std::unique_ptr<TXMLTag> CopyXmlTag(const TXMLTag& element);

// The bytes of an XML file the client writes: the serialised element in UTF-8, every line
// ended by CR LF.
QByteArray XmlFileBytes(const TXMLTag& root);

// The "jabber:x:event" reply (delivered, displayed, composing) to a message.
std::unique_ptr<TXMLTag> MakeMessageEvent(const TXMLTag& message, const QString& eventName);

// The program's file version, as the build stamps it.
QString GetAppVersion();

QString AnsiToWideCp(const QByteArray& bytes, int codePage);
QByteArray WideToAnsiCp(const QString& text, int codePage);
// UTF-8 limited to what code page 936 holds, read back through the system code page.
QString Utf8ToGb(const QByteArray& bytes);
QByteArray GbToUtf8(const QByteArray& bytes);

} // namespace rilo
