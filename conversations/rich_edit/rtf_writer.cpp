/*
 * Turns a document into RTF bytes in two passes over its runs. The first pass collects faces and
 * colours so that their tables can stand in the header; the second writes paragraphs and refers to
 * those tables by index. Both passes share the same two lists, so a value the first pass missed
 * would get an index that has no entry in the tables already written. Face names and body text go
 * through one escaping routine, and picture bytes become hexadecimal digits, which keeps the
 * output ASCII.
 */
#include "conversations/rich_edit/rtf_writer.h"

#include "conversations/rich_edit/dib.h"
#include "conversations/rich_edit/rtf_charset.h"
#include "platform/system_text.h"

#include <QList>

namespace rilo {

namespace {

void AppendHexByte(QByteArray& out, char byte, const char* digits = "0123456789ABCDEF")
{
    // Where char is signed, a byte such as 0xE9 is negative and would index before the digits. The
    // cast makes it 233, so the halves are 14 and 9 and the output is "E9".
    const auto value = static_cast<unsigned char>(byte);
    out.append(digits[value >> 4]);
    out.append(digits[value & 0x0F]);
}

void AppendHex(QByteArray& out, const QByteArray& bytes)
{
    out.reserve(out.size() + bytes.size() * 2);
    for (const char byte : bytes)
        AppendHexByte(out, byte);
}

// Text as RTF: ASCII as it stands (the three special characters escaped), what the code page
// holds as "\'hh" bytes, the rest as "\uN?" (one fallback character, "\uc1").
void AppendText(QByteArray& out, const QString& text, int codePage)
{
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == u'\\' || unit == u'{' || unit == u'}') {
            out.append('\\').append(static_cast<char>(unit));
        } else if (unit == u'\t') {
            // The space ends the control word and is not text. Without it a following letter would
            // join the word, as in "\tabx".
            out.append("\\tab ");
        } else if (unit == 0x2028) {
            out.append("\\line ");
        } else if (unit >= 0x20 && unit < 0x7F) {
            out.append(static_cast<char>(unit));
        } else if (unit < 0x20 || unit == 0x7F) {
            continue; // control characters have no place in the text
        } else {
            const QByteArray bytes = c.isSurrogate() ? QByteArray() : WideToCodePage(QString(c), codePage);
            if (!bytes.isEmpty() && CodePageToWide(bytes, codePage) == QString(c)) {
                for (const char byte : bytes) {
                    out.append("\\'");
                    AppendHexByte(out, byte, "0123456789abcdef");
                }
            } else {
                out.append("\\u").append(QByteArray::number(static_cast<qint16>(unit))).append('?');
            }
        }
    }
}

template <typename T> int IndexOf(QList<T>& list, const T& value)
{
    // Appends a missing value, so indexes follow first use. The body pass finds its values already
    // listed and only looks them up.
    qsizetype index = list.indexOf(value);
    if (index < 0) {
        list.append(value);
        index = list.size() - 1;
    }
    return static_cast<int>(index);
}

} // namespace

QByteArray WriteRtf(const TRtfDocument& document)
{
    const int codePage = SystemCodePage();
    QList<QString> faces;
    QList<QRgb> colours;
    for (const auto& paragraph : document.paragraphs) {
        for (const auto& run : paragraph.runs) {
            IndexOf(faces, run.format.face);
            if (run.format.color)
                IndexOf(colours, *run.format.color);
        }
    }
    // A document without runs still needs font 0, because "\deff0" names it.
    if (faces.isEmpty())
        faces.append(QString());

    QByteArray out = "{\\rtf1\\ansi\\ansicpg" + QByteArray::number(codePage) + "\\deff0{\\fonttbl";
    const QByteArray charset = QByteArray::number(CharsetOfCodePage(codePage));
    for (int i = 0; i < faces.size(); ++i) {
        out.append("{\\f")
            .append(QByteArray::number(i))
            .append("\\fnil\\fcharset")
            .append(charset)
            .append(' ');
        AppendText(out, faces[i], codePage);
        out.append(";}");
    }
    out.append("}\r\n");
    if (!colours.isEmpty()) {
        // The leading semicolon makes entry 0 empty, the automatic colour, so listed colours start
        // at 1.
        out.append("{\\colortbl ;");
        for (const QRgb colour : colours) {
            out.append("\\red").append(QByteArray::number(qRed(colour)));
            out.append("\\green").append(QByteArray::number(qGreen(colour)));
            out.append("\\blue").append(QByteArray::number(qBlue(colour))).append(';');
        }
        out.append("}\r\n");
    }
    out.append("\\uc1");

    for (size_t p = 0; p < document.paragraphs.size(); ++p) {
        const auto& paragraph = document.paragraphs[p];
        // "\pard" resets the paragraph's attributes, so an indent of zero can be left out without
        // inheriting the previous one.
        out.append("\\pard");
        if (paragraph.format.leftIndent != 0)
            out.append("\\li").append(QByteArray::number(paragraph.format.leftIndent));
        if (paragraph.format.firstIndent != 0)
            out.append("\\fi").append(QByteArray::number(paragraph.format.firstIndent));
        for (const auto& run : paragraph.runs) {
            const auto& format = run.format;
            // "\plain" clears the previous run's attributes. Bold, italic and the others are
            // therefore written only when on and never switched off.
            out.append("\\plain\\f").append(QByteArray::number(IndexOf(faces, format.face)));
            out.append("\\fs").append(QByteArray::number(format.halfPoints));
            out.append("\\cf").append(
                QByteArray::number(format.color ? IndexOf(colours, *format.color) + 1 : 0));
            if (format.bold)
                out.append("\\b");
            if (format.italic)
                out.append("\\i");
            if (format.underline)
                out.append("\\ul");
            if (format.strikeOut)
                out.append("\\strike");
            if (!run.isPicture) {
                // Ends the last control word. Otherwise text starting with a digit would extend
                // its number: "\cf0" before "12" would read as "\cf012".
                out.append(' ');
                AppendText(out, run.text, codePage);
                continue;
            }
            out.append("{\\pict\\dibitmap0");
            if (run.userValue)
                out.append("{\\*\\rilouservalue").append(QByteArray::number(*run.userValue)).append('}');
            out.append(' ');
            AppendHex(out, run.dib);
            out.append('}');
        }
        // The break stands only between paragraphs, so two paragraphs give one "\par" and the last
        // adds no empty paragraph.
        if (p + 1 < document.paragraphs.size())
            out.append("\\par\r\n");
    }
    out.append("}");
    return out;
}

QByteArray PictureToRtf(const QImage& picture)
{
    QByteArray out = "{\\rtf1 {\\pict\\dibitmap ";
    AppendHex(out, ImageToDib(picture));
    out.append(" }}");
    return out;
}

} // namespace rilo
