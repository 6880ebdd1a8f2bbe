/*
 * Converts between Qt's UTF-16 strings and bytes in a numbered code page, through iconv
 * descriptors cached per thread or, for UTF-8, through Qt itself. The ANSI functions use one
 * process-wide code page, chosen from the environment on first use unless it was set before. On
 * the iconv path, input that cannot be converted becomes '?' and the conversion goes on behind it,
 * while an unknown code page gives an empty result. Trim stands apart and needs no code page.
 */
#include "platform/system_text.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <iconv.h>

namespace rilo {

namespace {

constexpr int kUtf8CodePage = 65001;

// Zero means not chosen yet. Relaxed access is enough because no other data is published through
// this value.
std::atomic<int> g_codePage{0};

bool IsAscii(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

bool IsAscii(const QByteArray& bytes)
{
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

std::string IconvName(int codePage)
{
    return "CP" + std::to_string(codePage);
}

// One conversion descriptor per thread and direction: iconv_t is not safe to share
// between threads, and opening one for every call is costly.
class Converter {
public:
    Converter(const std::string& to, const std::string& from)
        : cd_(iconv_open(to.c_str(), from.c_str()))
    {
    }
    ~Converter()
    {
        if (valid())
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // iconv_open reports failure as the value -1 and not as null, so this test must come before
    // any use of the descriptor.
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// The thread's converter, or nullptr when the system has no such code page.
iconv_t ConverterFor(int codePage, bool toCodePage)
{
    thread_local std::map<std::pair<int, bool>, std::unique_ptr<Converter>> converters;
    // A failed open leaves the slot empty, so the next call for that page tries again.
    auto& slot = converters[{codePage, toCodePage}];
    if (!slot) {
        // Naming the byte order lets iconv read and write QChar memory as it lies, with no byte
        // order mark.
        const char* utf16 = (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) ? "UTF-16LE" : "UTF-16BE";
        auto converter = toCodePage ? std::make_unique<Converter>(IconvName(codePage), utf16)
                                    : std::make_unique<Converter>(utf16, IconvName(codePage));
        if (!converter->valid())
            return nullptr;
        slot = std::move(converter);
    }
    return slot->get();
}

} // namespace

int DetectSystemCodePage(const char* codePageOverride, const char* locale)
{
    if (codePageOverride) {
        // Just these two exact strings count; any other override falls through to the locale.
        if (std::strcmp(codePageOverride, "936") == 0)
            return 936;
        if (std::strcmp(codePageOverride, "950") == 0)
            return 950;
    }
    if (locale) {
        for (const char* traditional : {"zh_TW", "zh_HK", "zh_MO"}) {
            const size_t n = std::strlen(traditional);
            // The prefix must be followed by the end, a codeset or a modifier: "zh_TW.UTF-8" gives
            // 950, "zh_TWX" does not. A match of n characters also makes locale[n] readable.
            if (std::strncmp(locale, traditional, n) == 0 &&
                (locale[n] == '\0' || locale[n] == '.' || locale[n] == '@'))
                return 950;
        }
    }
    return 936;
}

int SystemCodePage()
{
    int codePage = g_codePage.load(std::memory_order_relaxed);
    if (codePage == 0) {
        const char* locale = nullptr;
        // The POSIX order of precedence; an empty variable counts as unset.
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(name);
            if (value && *value) {
                locale = value;
                break;
            }
        }
        codePage = DetectSystemCodePage(std::getenv("RILO_CODEPAGE"), locale);
        int expected = 0;
        // If another thread stored a page meanwhile, the exchange fails and puts that page in
        // expected, so all callers agree on it.
        if (!g_codePage.compare_exchange_strong(expected, codePage))
            codePage = expected;
    }
    return codePage;
}

// Strings converted earlier are not touched. Storing 0 makes the next SystemCodePage call detect
// again.
void SetSystemCodePage(int codePage)
{
    g_codePage.store(codePage, std::memory_order_relaxed);
}

QByteArray WideToCodePage(const QString& text, int codePage)
{
    if (codePage == kUtf8CodePage) {
        if (IsAscii(text))
            return text.toLatin1();
        // Lone surrogates cannot be held either.
        QByteArray out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            // A full pair is encoded as one character; a lone half becomes a single '?'.
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                out += QStringView(text).mid(i, 2).toUtf8();
                ++i;
            } else if (c.isSurrogate()) {
                out += '?';
            } else {
                out += QStringView(&text.constData()[i], 1).toUtf8();
            }
        }
        return out;
    }

    // Looked up before the ASCII shortcut, so an unknown page gives an empty result even for plain
    // ASCII text.
    iconv_t cd = ConverterFor(codePage, true);
    if (!cd)
        return QByteArray();
    if (IsAscii(text))
        return text.toLatin1();
    // The descriptor is reused between calls, so any shift state left by the last one is reset
    // first.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    QByteArray out;
    // Four bytes for each UTF-16 unit plus 16 spare: 3 units get 28 bytes.
    out.resize(text.size() * 4 + 16);
    char* in = reinterpret_cast<char*>(const_cast<QChar*>(text.constData()));
    size_t inLeft = static_cast<size_t>(text.size()) * 2;
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    while (inLeft > 0) {
        // iconv moves the pointers as it goes, so after an error in stands at the failing
        // character and the output before it is kept.
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            throw std::runtime_error("code page conversion overflow");
        // EILSEQ or EINVAL: the character cannot be held (or is a broken surrogate).
        *outPtr++ = '?';
        --outLeft;
        const char16_t unit = *reinterpret_cast<const char16_t*>(in);
        size_t skip = 2;
        // A surrogate pair is skipped whole, 4 bytes, so it yields one '?' and not two.
        if (QChar::isHighSurrogate(unit) && inLeft >= 4 &&
            QChar::isLowSurrogate(*reinterpret_cast<const char16_t*>(in + 2)))
            skip = 4;
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // A null input with an output buffer writes any closing shift sequence, which must happen
    // before the length is taken.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.truncate(outPtr - out.data());
    return out;
}

QString CodePageToWide(const QByteArray& bytes, int codePage)
{
    if (codePage == kUtf8CodePage)
        return QString::fromUtf8(bytes);
    iconv_t cd = ConverterFor(codePage, false);
    if (!cd)
        return QString();
    if (IsAscii(bytes))
        return QString::fromLatin1(bytes);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    QString out;
    // One unit for each byte plus 16 spare. iconv counts in bytes, so 3 input bytes give 19 units
    // and an outLeft of 38.
    out.resize(bytes.size() + 16);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char* outStart = reinterpret_cast<char*>(out.data());
    char* outPtr = outStart;
    size_t outLeft = static_cast<size_t>(out.size()) * 2;
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            throw std::runtime_error("code page conversion overflow");
        // An undefined byte, or a sequence cut off at the end.
        const char16_t question = u'?';
        std::memcpy(outPtr, &question, 2);
        outPtr += 2;
        outLeft -= 2;
        // Just one byte is skipped, so the byte after it is tried as the start of a new character.
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.truncate((outPtr - outStart) / 2);
    return out;
}

QByteArray WideToAnsi(const QString& text)
{
    return WideToCodePage(text, SystemCodePage());
}

QString AnsiToWide(const QByteArray& bytes)
{
    return CodePageToWide(bytes, SystemCodePage());
}

// A round trip through the system code page, which turns characters that page lacks into '?'.
QString RestrictToAnsi(const QString& text)
{
    if (IsAscii(text))
        return text;
    return AnsiToWide(WideToAnsi(text));
}

QString Trim(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Everything up to U+0020 goes, control characters included, while wider blanks such as U+3000
    // stay. In a text of blanks only, begin reaches end and the result is empty.
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

} // namespace rilo
