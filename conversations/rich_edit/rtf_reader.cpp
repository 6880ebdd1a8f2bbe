/*
 * Turns RTF bytes into a TRtfDocument in one forward pass, and takes input without the RTF
 * signature as plain lines. Braces save and restore the group state, whose destination decides
 * whether what follows is text, a table entry, picture data or nothing. Fonts and colours are
 * looked up when a word refers to them, so their tables have to come first. Code-page bytes wait
 * in a buffer that must be decoded before the font, destination or group changes. Malformed input
 * gives a shorter or plainer document, not an error.
 */
#include "conversations/rich_edit/rtf_reader.h"

#include "conversations/rich_edit/rtf_charset.h"
#include "platform/system_text.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace rilo {

namespace {

// Picks what Character and Emit do with the input. A nested group starts with the destination
// around it, so text inside a skipped group is skipped too.
enum class TDestination { Text, Skip, FontTable, ColorTable, Picture };

// What a group inherits from the group around it and gives back when it ends.
struct TGroupState {
    TDestination destination = TDestination::Text;
    TRtfCharFormat format;
    int font = -1;
    TRtfParaFormat para;
    int unicodeSkip = 1;
};

struct TFont {
    QString name;
    int charset = -1;
    bool named = false; // its name ended with ";"
};

struct TPicture {
    bool dib = false;
    bool otherKind = false;
    QByteArray data;
    int highNibble = -1;
    std::optional<int> userValue;
    size_t depth = 0; // the group depth that holds "\pict"
};

// Destinations whose content is never text of the document.
constexpr std::array<std::string_view, 34> kSkippedDestinations { "stylesheet", "info", "header", "headerl",
    "headerr", "headerf", "footer", "footerl", "footerr", "footerf", "footnote", "annotation", "fldinst",
    "objdata", "objclass", "nonshppict", "listtable", "listoverridetable", "rsidtbl", "generator", "xmlnstbl",
    "themedata", "colorschememapping", "latentstyles", "datastore", "filetbl", "revtbl", "pgdsctbl",
    "template", "comment", "pntext", "pntxta", "pntxtb", "txe" };

constexpr std::array<std::string_view, 10> kUnderlines { "ul", "uld", "uldb", "ulw", "ulwave", "uldash",
    "uldashd", "uldashdd", "ulth", "ulhwave" };

// One of these words makes EndPicture drop the picture, even if "\dibitmap" is there too.
constexpr std::array<std::string_view, 8> kOtherPictureKinds { "wbitmap", "pngblip", "jpegblip", "emfblip",
    "wmetafile", "macpict", "pmmetafile", "wbmbitspixel" };

struct TSymbol {
    std::string_view word;
    char16_t character;
};
constexpr std::array<TSymbol, 11> kSymbols { { { "line", 0x2028 }, { "tab", u'\t' }, { "emdash", 0x2014 },
    { "endash", 0x2013 }, { "bullet", 0x2022 }, { "lquote", 0x2018 }, { "rquote", 0x2019 },
    { "ldblquote", 0x201C }, { "rdblquote", 0x201D }, { "emspace", 0x2003 }, { "enspace", 0x2002 } } };

template <size_t N> bool OneOf(const std::array<std::string_view, N>& words, std::string_view word)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Control characters (other than tab) are no text, however they were written.
void RemoveControlCharacters(QString& text)
{
    text.removeIf([](QChar c) { return (c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7F; });
}

class TRtfParser {
public:
    static constexpr size_t kMaxDepth = 256;

    explicit TRtfParser(const QByteArray& in)
        : in_(in)
    {
    }

    // Works once per parser, as the document is moved out at the end. Braces and backslashes are
    // acted on whatever the destination is, so nesting stays right inside skipped content.
    TRtfDocument Parse()
    {
        while (pos_ < in_.size()) {
            const char c = in_[pos_++];
            if (c == '{')
                OpenGroup();
            else if (c == '}')
                CloseGroup();
            else if (c == '\\')
                ControlSequence();
            else
                Character(c);
        }
        FlushBytes();
        document_.paragraphs.back().format = closed_ ? lastPara_ : state_.para;
        return std::move(document_);
    }

private:
    void OpenGroup()
    {
        FlushBytes();
        skipChars_ = 0;
        // Groups nested deeper than any document needs share the state around them, so that
        // a run of "{" costs no memory.
        if (groups_.size() >= kMaxDepth) {
            ++deepGroups_;
            return;
        }
        groups_.push_back(state_);
    }

    void CloseGroup()
    {
        // Has to come before state_ goes back to the outer group, since the bytes are decoded and
        // placed by the font and destination of the group that ends.
        FlushBytes();
        skipChars_ = 0;
        // With 256 groups saved, a 257th "{" only raises the count to 1 and its "}" lowers it
        // again; formatting changed in between stays in effect until the 256th group ends.
        if (deepGroups_ > 0) {
            --deepGroups_;
            return;
        }
        if (groups_.empty())
            return; // an unbalanced "}" ends nothing
        // Groups inside a picture inherit its destination, so the depth tells the picture's own
        // end from theirs: for a "\pict" read at depth 2, a "}" at depth 3 ends no picture.
        if (state_.destination == TDestination::Picture && groups_.size() == picture_.depth)
            EndPicture();
        if (groups_.size() == 1 && !closed_) {
            // The document's group ends: its last paragraph keeps the indents in effect here.
            closed_ = true;
            lastPara_ = state_.para;
        }
        state_ = groups_.back();
        groups_.pop_back();
    }

    // Reads letters, an optional signed number and one closing space: "\li-360 x" becomes the word
    // "li" with -360 and leaves "x" as text. Anything but a letter after the backslash is a
    // one-character symbol.
    void ControlSequence()
    {
        if (pos_ >= in_.size())
            return;
        const char c = in_[pos_];
        if (!IsLetter(c)) {
            ++pos_;
            ControlSymbol(c);
            return;
        }
        const qsizetype start = pos_;
        while (pos_ < in_.size() && IsLetter(in_[pos_]))
            ++pos_;
        // Names are at most 32 letters; longer ones are read whole and match nothing.
        const std::string_view word(in_.constData() + start, static_cast<size_t>(pos_ - start));
        bool hasParam = false;
        bool negative = false;
        qint64 param = 0;
        if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() && IsDigit(in_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        while (pos_ < in_.size() && IsDigit(in_[pos_])) {
            hasParam = true;
            // Held at 2^32 so that a long row of digits cannot overflow; the clamp below then
            // brings it into int range, so 99999999999 ends as 2147483647.
            param = std::min<qint64>(param * 10 + (in_[pos_] - '0'), qint64(1) << 32);
            ++pos_;
        }
        if (pos_ < in_.size() && in_[pos_] == ' ')
            ++pos_;
        const int value
            = static_cast<int>(std::clamp<qint64>(negative ? -param : param, INT32_MIN, INT32_MAX));
        ControlWord(word, hasParam, value);
    }

    void ControlSymbol(char c)
    {
        switch (c) {
        case '\'': {
            // Two hexadecimal digits; a broken escape takes the digits it has and gives nothing.
            int value = 0;
            int digits = 0;
            // A character that is no digit stays unread: "\'4g" gives no byte, and the "g" is then
            // read as an ordinary character.
            for (; digits < 2 && pos_ < in_.size() && HexValue(in_[pos_]) >= 0; ++digits)
                value = value * 16 + HexValue(in_[pos_++]);
            if (digits == 2)
                Byte(static_cast<char>(value));
            return;
        }
        case '*':
            ignorableNext_ = true;
            return;
        case '\\':
        case '{':
        case '}':
            Text(QChar(static_cast<char16_t>(c)));
            return;
        case '~':
            Text(QChar(0x00A0));
            return;
        case '_':
            Text(QChar(0x2011));
            return;
        case '\r':
        case '\n':
            // A backslash at a line end is a paragraph mark. Of "\r\n" the "\n" is read next as a
            // plain character and dropped, so the pair ends one paragraph.
            ControlWord("par", false, 0);
            return;
        default:
            return; // "\-" and the rest show nothing
        }
    }

    // The order of the tests is their precedence: a word taken by one does not reach those below,
    // and FormatWord gets what is left in ordinary text.
    void ControlWord(std::string_view word, bool hasParam, int param)
    {
        // Bytes read so far belong to the attributes before this word.
        FlushBytes();
        const bool ignorable = ignorableNext_;
        ignorableNext_ = false;
        // Comes before the test for skipped content, as the raw bytes have to be stepped over
        // there too; braces among them would upset the nesting.
        if (word == "bin") {
            Binary(hasParam ? param : 0);
            return;
        }
        if (state_.destination == TDestination::Skip)
            return;
        // Ahead of the ignorable test, which would drop the value of a "\*" group. Skip then lasts
        // until the group ends, so the word needs a group of its own inside the picture:
        // EndPicture runs only while the destination is still Picture.
        if (word == "rilouservalue" && state_.destination == TDestination::Picture) {
            if (hasParam)
                picture_.userValue = param;
            state_.destination = TDestination::Skip;
            return;
        }
        // Going on with "\*\shppict" lets the "\pict" inside it be read, while "nonshppict" is in
        // the skipped list, so a picture written in both forms comes in once.
        if (ignorable && word != "pict" && word != "shppict") {
            state_.destination = TDestination::Skip;
            return;
        }
        if (OneOf(kSkippedDestinations, word)) {
            FlushBytes();
            state_.destination = TDestination::Skip;
            return;
        }
        // The mask turns the negative numbers RTF uses above 32767 into code units: -3913 becomes
        // 61623, U+F0B7. A character beyond U+FFFF comes as two words, one for each surrogate.
        if (word == "u" && hasParam) {
            // Text of the document or of a font name alike.
            Text(QChar(static_cast<char16_t>(param & 0xFFFF)));
            skipChars_ = state_.unicodeSkip;
            return;
        }
        if (state_.destination == TDestination::Picture) {
            PictureWord(word);
            return;
        }
        if (state_.destination == TDestination::ColorTable) {
            ColourWord(word, param);
            return;
        }
        if (state_.destination == TDestination::FontTable) {
            FontWord(word, param);
            return;
        }
        // A control word in the fallback counts as one character and has no effect.
        if (skipChars_ > 0) {
            --skipChars_;
            return;
        }
        FormatWord(word, hasParam, param);
    }

    void FormatWord(std::string_view word, bool hasParam, int param)
    {
        const bool on = !hasParam || param != 0;
        auto& format = state_.format;
        if (word == "ansicpg") {
            documentCodePage_ = param;
        } else if (word == "deff") {
            defaultFont_ = param;
        } else if (word == "fonttbl") {
            FlushBytes();
            state_.destination = TDestination::FontTable;
        } else if (word == "colortbl") {
            FlushBytes();
            state_.destination = TDestination::ColorTable;
            // A ";" with no component before it then stores an empty entry, the automatic colour,
            // as the first one of a table usually is.
            colour_.reset();
        } else if (word == "pict") {
            FlushBytes();
            state_.destination = TDestination::Picture;
            picture_ = TPicture {};
            picture_.depth = groups_.size();
        } else if (word == "f") {
            SetFont(param);
        } else if (word == "fs") {
            // A missing, zero or negative size means the default 24; "\fs18" is 9 points.
            format.halfPoints = hasParam && param > 0 ? std::min(param, 3276) : 24;
        } else if (word == "b") {
            format.bold = on;
        } else if (word == "i") {
            format.italic = on;
        } else if (OneOf(kUnderlines, word)) {
            format.underline = on;
        } else if (word == "ulnone") {
            format.underline = false;
        } else if (word == "strike") {
            format.strikeOut = on;
        } else if (word == "cf") {
            // Index 0 and indexes outside the table give the automatic colour. The value is
            // copied, so the table has to be read before the text.
            format.color = param > 0 && static_cast<size_t>(param) < colours_.size()
                ? colours_[static_cast<size_t>(param)]
                : std::nullopt;
        } else if (word == "plain") {
            format = TRtfCharFormat {};
            SetFont(defaultFont_);
        } else if (word == "pard") {
            state_.para = TRtfParaFormat {};
        } else if (word == "li") {
            state_.para.leftIndent = param;
        } else if (word == "fi") {
            state_.para.firstIndent = param;
        } else if (word == "par") {
            FlushBytes();
            // The mark takes the indents in effect when it is reached, so an "\li" in the middle
            // of a paragraph applies to all of it.
            if (state_.destination == TDestination::Text)
                document_.EndParagraph(state_.para);
        } else if (word == "uc") {
            state_.unicodeSkip = std::clamp(param, 0, 255);
        } else {
            for (const auto& symbol : kSymbols) {
                if (symbol.word == word)
                    Text(QChar(symbol.character));
            }
        }
    }

    // Copies the face into the format, so a font defined later does not change it; an unknown
    // number leaves the face empty.
    void SetFont(int number)
    {
        FlushBytes();
        state_.font = number;
        const auto font = fonts_.find(number);
        // A name is trimmed whether or not its ";" came.
        state_.format.face = font == fonts_.end() ? QString() : Trim(font->second.name);
    }

    void FontWord(std::string_view word, int param)
    {
        if (word == "f") {
            FlushBytes();
            fontDefining_ = param;
            fonts_[param];
        } else if (word == "fcharset" && fontDefining_) {
            fonts_[*fontDefining_].charset = param;
        }
    }

    // Builds the entry that the next ";" stores. Components not given are 0, so "\red255;" is pure
    // red; an unknown word leaves the entry as it was.
    void ColourWord(std::string_view word, int param)
    {
        const int component = std::clamp(param, 0, 255);
        QRgb colour = colour_.value_or(qRgb(0, 0, 0));
        if (word == "red")
            colour = qRgb(component, qGreen(colour), qBlue(colour));
        else if (word == "green")
            colour = qRgb(qRed(colour), component, qBlue(colour));
        else if (word == "blue")
            colour = qRgb(qRed(colour), qGreen(colour), component);
        else
            return;
        colour_ = colour;
    }

    void PictureWord(std::string_view word)
    {
        if (word == "dibitmap")
            picture_.dib = true;
        else if (OneOf(kOtherPictureKinds, word))
            picture_.otherKind = true;
    }

    void EndPicture()
    {
        // Needs a device-independent bitmap with data; pictures over the limit are dropped while
        // the text around them stays.
        if (picture_.dib && !picture_.otherKind && !picture_.data.isEmpty() && pictures_ < kMaxRtfPictures) {
            document_.AppendPicture(picture_.data, picture_.userValue, state_.format);
            ++pictures_;
        }
        picture_ = TPicture {};
    }

    // "\binN": N bytes of data, picture bytes inside a picture, else nothing.
    void Binary(int count)
    {
        const qsizetype length = std::clamp<qsizetype>(count, 0, in_.size() - pos_);
        if (state_.destination == TDestination::Picture)
            picture_.data.append(in_.constData() + pos_, length);
        pos_ += length;
    }

    void Character(char c)
    {
        switch (state_.destination) {
        case TDestination::Skip:
            return;
        case TDestination::Picture:
            if (const int nibble = HexValue(c); nibble >= 0) {
                // Digits pair up across line breaks and spaces: "4" then "D" appends the byte
                // 0x4D.
                if (picture_.highNibble < 0) {
                    picture_.highNibble = nibble;
                } else {
                    picture_.data.append(static_cast<char>(picture_.highNibble * 16 + nibble));
                    picture_.highNibble = -1;
                }
            }
            return;
        case TDestination::ColorTable:
            if (c == ';') {
                colours_.push_back(colour_);
                colour_.reset();
            }
            return;
        case TDestination::FontTable:
            if (c == ';') {
                // Comes before the name is closed, as Emit refuses text for a named font and would
                // lose the last bytes.
                FlushBytes();
                if (fontDefining_)
                    fonts_[*fontDefining_].named = true;
                return;
            }
            break;
        case TDestination::Text:
            break;
        }
        if (c == '\r' || c == '\n')
            return;
        if (static_cast<unsigned char>(c) >= 0x80) {
            Byte(c);
            return;
        }
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
            return;
        Text(QChar(static_cast<char16_t>(c)));
    }

    // A byte of code-page text: kept until the text goes on, so that two-byte characters meet.
    void Byte(char byte)
    {
        if (skipChars_ > 0) {
            --skipChars_;
            return;
        }
        bytes_.append(byte);
    }

    void FlushBytes()
    {
        if (bytes_.isEmpty())
            return;
        // A font name is decoded with the charset of the font being defined, not that of the text.
        const int font
            = state_.destination == TDestination::FontTable ? fontDefining_.value_or(-1) : state_.font;
        QString text = CodePageToWide(bytes_, CodePageOfFont(font));
        if (text.isEmpty())
            text = AnsiToWide(bytes_);
        bytes_.clear();
        Emit(text);
    }

    // The font's charset wins, then "\ansicpg", then the system: charset 204 gives 1251 even in a
    // document declared as 1252.
    int CodePageOfFont(int number) const
    {
        const auto font = fonts_.find(number);
        const int charset = font == fonts_.end() ? -1 : font->second.charset;
        if (const int page = charset >= 0 ? CodePageOfCharset(charset) : 0; page != 0)
            return page;
        return documentCodePage_ > 0 ? documentCodePage_ : SystemCodePage();
    }

    void Text(QChar c)
    {
        if (skipChars_ > 0) {
            --skipChars_;
            return;
        }
        FlushBytes();
        Emit(QString(c));
    }

    void Emit(QString text)
    {
        RemoveControlCharacters(text);
        // For the other destinations the text is dropped here.
        if (state_.destination == TDestination::Text) {
            document_.AppendText(text, state_.format);
        } else if (state_.destination == TDestination::FontTable && fontDefining_) {
            TFont& font = fonts_[*fontDefining_];
            if (!font.named)
                font.name += text.remove(u'\t');
        }
    }

    static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    const QByteArray& in_;
    qsizetype pos_ = 0;
    TRtfDocument document_;
    TGroupState state_;
    std::vector<TGroupState> groups_;
    std::map<int, TFont> fonts_;
    std::optional<int> fontDefining_;
    int defaultFont_ = 0;
    int documentCodePage_ = 0;
    std::vector<std::optional<QRgb>> colours_;
    std::optional<QRgb> colour_;
    TPicture picture_;
    QByteArray bytes_;
    int skipChars_ = 0;
    bool ignorableNext_ = false;
    size_t deepGroups_ = 0;
    bool closed_ = false;
    int pictures_ = 0;
    TRtfParaFormat lastPara_;
};

// Text that is not RTF at all: lines in the system code page.
TRtfDocument PlainTextDocument(const QByteArray& bytes)
{
    TRtfDocument document;
    // Empty input still gives one line, so one empty paragraph; the "\r" of "\r\n" goes with the
    // control characters.
    const QStringList lines = AnsiToWide(bytes).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            document.EndParagraph({});
        QString line = lines[i];
        RemoveControlCharacters(line);
        document.AppendText(line, {});
    }
    return document;
}

} // namespace

TRtfDocument ReadRtf(const QByteArray& rtf)
{
    if (!rtf.trimmed().startsWith("{\\rtf"))
        return PlainTextDocument(rtf);
    return TRtfParser(rtf).Parse();
}

} // namespace rilo
