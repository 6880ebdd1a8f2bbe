/*
 * Supplies the user-interface strings by section and key, from a language file where it has them
 * and from built-in defaults elsewhere. Load finds the file without regard to case, takes its
 * parsed contents from a living TLanguagePrefetch or reads them itself, and stores one string per
 * entry at that entry's index in LanguageEntries. Get turns section and key into the same index,
 * so both sides depend on that table's order. LanguageFileBytes goes the other way and writes
 * files that TLanguageIni reads back. The free functions at the end work on one process-wide
 * table, which gives empty strings until it is loaded.
 */
#include "text/language_strings.h"

#include "core/pref_controller_defaults.h"
#include "platform/system_text.h"
#include "text/gb_big5.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringTokenizer>
#include <QtDebug>

#include <atomic>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace rilo {

namespace {

constexpr int kCodePageGb = 936;
constexpr int kCodePageBig5 = 950;

// Blanks and tabs, as the profile routines drop them around names and values.
QStringView TrimmedBlanks(QStringView text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && (text[first] == u' ' || text[first] == u'\t'))
        ++first;
    while (last > first && (text[last - 1] == u' ' || text[last - 1] == u'\t'))
        --last;
    return text.sliced(first, last - first);
}

// Works on a view so that the parser copies nothing before the value is final. The size test keeps
// a lone quote as it is, while a value of just two matching quotes becomes empty.
QStringView StrippedQuotes(QStringView value)
{
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first)
            return value.sliced(1, value.size() - 2);
    }
    return value;
}

// Lets LanguageFileBytes see whether the reader would remove quotes from a value, so its rule must
// stay the same as that of StrippedQuotes.
QString StripQuotes(const QString& value)
{
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

QString WithSlash(const QString& folder)
{
    // An empty folder stays empty: adding a slash would turn a relative name into one at the file
    // system root.
    return folder.isEmpty() || folder.endsWith(u'/') ? folder : folder + u'/';
}

QString SectionKeyId(const char* section, const char* key)
{
    return QString::fromLatin1(section) + u'/' + QString::fromLatin1(key);
}

TLanguageStrings& ProcessStrings()
{
    static TLanguageStrings strings;
    return strings;
}

// The prefetch object now alive, or null. Its constructor and destructor set this, and Load looks
// here for a file parsed ahead.
std::atomic<TLanguagePrefetch*> prefetch { nullptr };

// The language file of the folder and code page as found on disk; empty for no file.
QString FoundLanguageFile(const QString& dataFolder, int codePage)
{
    const QString fileName = TLanguageStrings::LanguageFileName(dataFolder, codePage);
    if (fileName.isEmpty())
        return {};
    // LanguageFileName builds its result with the same WithSlash, so cutting off folder.size()
    // characters leaves just the relative part: "data" gives "data/Language/lanchs.ini", and
    // removing "data/" leaves "Language/lanchs.ini".
    const QString folder = WithSlash(dataFolder);
    return ResolveNoCase(folder, fileName.mid(folder.size()));
}

} // namespace

QString ResolveNoCase(const QString& folder, const QString& relative)
{
    // The exact name is tried first, which spares listing folders in the usual case and prefers an
    // exact match over one that differs in case.
    const QString given = folder + relative;
    if (QFileInfo::exists(given))
        return given;
    QString path = folder;
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // Only the listing uses "." for an empty folder; path itself stays empty, so the result
        // remains a relative name.
        const QDir dir(path.isEmpty() ? QStringLiteral(".") : path);
        QString match;
        const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            if (name.compare(part, Qt::CaseInsensitive) == 0) {
                match = name;
                break;
            }
        }
        if (match.isEmpty())
            return given;
        path += match;
        if (i + 1 < parts.size())
            path += u'/';
    }
    return path;
}

// ---------------------------------------------------------------------------------------
// Language files

QByteArray LanguageFileBytes(int codePage)
{
    if (codePage != kCodePageGb && codePage != kCodePageBig5)
        return {};
    QByteArray out;
    const char* section = nullptr;
    for (const TLanguageEntry& entry : LanguageEntries()) {
        // A header is written whenever the section differs from that of the entry before. Entries
        // of one section must therefore stand together in the table: a second header of the same
        // name would be skipped by TLanguageIni, and its keys lost.
        if (section == nullptr || qstrcmp(section, entry.section) != 0) {
            if (section != nullptr)
                out += "\r\n";
            section = entry.section;
            out += '[';
            out += section;
            out += "]\r\n";
        }
        QString value = QString::fromUtf8(entry.fileText);
        const bool blankEnd = !value.isEmpty()
            && (value.front() == u' ' || value.front() == u'\t' || value.back() == u' ' || value.back() == u'\t');
        // The reader drops outer blanks and then one pair of quotes, so such values get an extra
        // pair. A text "a" that includes its quotes is written as ""a"" and reads back as "a",
        // quotes included.
        if (blankEnd || StripQuotes(value) != value)
            value = u'"' + value + u'"';
        // The Big5 file also starts from GBK bytes, because GbToBig5 looks up GB2312 pairs and
        // cannot take the wide text.
        QByteArray bytes = WideToCodePage(value, kCodePageGb);
        if (codePage == kCodePageBig5)
            bytes = GbToBig5(bytes);
        out += entry.key;
        out += '=';
        out += bytes;
        out += "\r\n";
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// TLanguageIni

TLanguageIni::TLanguageIni(const QByteArray& bytes, int codePage)
{
    // Parsed over views of the decoded text: only names and values are copied.
    const QString text = CodePageToWide(bytes, codePage);
    QSet<QString> sections;
    QString prefix;
    bool taking = false;
    // Lines are cut from decoded text, not from raw bytes: trail bytes in both code pages run
    // through 40..7E, which includes the codes of "[" and "]", so a byte search could hit half a
    // character.
    for (QStringView line : QStringTokenizer(text, u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        line = TrimmedBlanks(line);
        if (line.isEmpty() || line.front() == u';')
            continue;
        if (line.front() == u'[') {
            // A header without "]" takes the rest of the line as its name. For "[Options]" close
            // is 8, and the seven characters after the bracket are the name.
            qsizetype close = line.indexOf(u']');
            if (close < 0)
                close = line.size();
            const QString name = TrimmedBlanks(line.mid(1, close - 1)).toString().toCaseFolded();
            FHasSections = true;
            // Only the first section of a name counts.
            taking = !sections.contains(name);
            sections.insert(name);
            // A line feed cannot occur inside a line, so it separates section from key without two
            // different pairs ever giving the same id.
            prefix = name + u'\n';
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Keys before the first header, or below a repeated one, are dropped here, as are lines
        // without "=". Only the first "=" divides, so a value may contain more of them.
        if (!taking || equals < 0)
            continue;
        const QStringView key = TrimmedBlanks(line.left(equals));
        if (key.isEmpty())
            continue;
        // The first of a key counts.
        const QString id = prefix + key.toString().toCaseFolded();
        // Blanks go before quotes, so blanks inside the quotes survive: key = " a " keeps the
        // blank on each side of the a.
        if (!FValues.contains(id))
            FValues.insert(id, StrippedQuotes(TrimmedBlanks(line.mid(equals + 1))).toString());
    }
}

TLanguageIni TLanguageIni::FromFile(const QString& fileName, int codePage)
{
    // Read without QFile: the start reads the file on a worker before the application object
    // exists, and a QObject there would make that worker Qt's main thread.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        // A signal may interrupt the read before any byte arrives; that is no failure, so the read
        // is repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ::close(fd);
            // A read error throws away what was gathered so far, so half a file never passes for a
            // whole one and the defaults apply instead.
            if (got < 0)
                return {};
            break;
        }
        bytes.append(chunk, got);
    }
    return TLanguageIni(bytes, codePage);
}

std::optional<QString> TLanguageIni::Read(const QString& section, const QString& key) const
{
    // The id must be built just as the constructor builds it, case folding included. A key with an
    // empty value is found and gives an empty string, which Load keeps apart from an absent key.
    const auto found = FValues.constFind(section.toCaseFolded() + u'\n' + key.toCaseFolded());
    if (found == FValues.cend())
        return std::nullopt;
    return *found;
}

// ---------------------------------------------------------------------------------------
// TLanguagePrefetch

TLanguagePrefetch::TLanguagePrefetch(const QString& dataFolder, int codePage, std::function<void()> afterRead)
    : codePage_(codePage)
    , parsed_(std::async(std::launch::async, [dataFolder, codePage, afterRead = std::move(afterRead)] {
        // The worker uses its own copies of the arguments and never touches the object, so the
        // constructor can go on while the file is read.
        const QString fileName = FoundLanguageFile(dataFolder, codePage);
        auto parsed = std::pair(fileName, fileName.isEmpty() ? TLanguageIni() : TLanguageIni::FromFile(fileName, codePage));
        // This runs before the future becomes ready, so Take, Wait and the destructor also wait
        // for afterRead. A callback that itself waited for this object would never return.
        if (afterRead)
            afterRead();
        return parsed;
    }))
{
    prefetch.store(this);
}

TLanguagePrefetch::~TLanguagePrefetch()
{
    // The pointer is cleared first, so a later Load reads the file itself; the wait then makes
    // sure that the worker, afterRead included, is done before the object is gone.
    prefetch.store(nullptr);
    parsed_.wait();
}

std::optional<TLanguageIni> TLanguagePrefetch::Take(const QString& fileName, int codePage)
{
    // These tests come before the blocking get, so a call for another code page or a second call
    // returns at once.
    if (taken_ || codePage != codePage_)
        return std::nullopt;
    const auto& [parsedName, ini] = parsed_.get();
    // A different name leaves taken_ unset, so a later Load of the right file can still use the
    // parsed contents.
    if (parsedName != fileName)
        return std::nullopt;
    taken_ = true;
    return ini;
}

void TLanguagePrefetch::Wait() const
{
    parsed_.wait();
}

// ---------------------------------------------------------------------------------------
// TLanguageStrings

int FindLanguageEntry(const char* section, const char* key)
{
    // Built at the first call and kept for the life of the process. Names are matched with regard
    // to case here, unlike those in the language files.
    static const QHash<QString, int> index = [] {
        QHash<QString, int> result;
        const auto entries = LanguageEntries();
        for (int i = 0; i < int(entries.size()); ++i)
            result.insert(SectionKeyId(entries[i].section, entries[i].key), i);
        return result;
    }();
    return index.value(SectionKeyId(section, key), -1);
}

QString TLanguageStrings::LanguageFileName(const QString& dataFolder, int codePage)
{
    const char* name = codePage == kCodePageGb     ? kLanguageFileGb
                       : codePage == kCodePageBig5 ? kLanguageFileBig5
                                                   : nullptr;
    if (name == nullptr)
        return {};
    return WithSlash(dataFolder) + QString::fromLatin1(name);
}

QString TLanguageStrings::DefaultFor(const TLanguageEntry& entry, int codePage)
{
    const QString text = QString::fromUtf8(entry.defaultText);
    if (codePage != kCodePageBig5)
        return text;
    // The defaults are GB2312 text: under Big5 they are shown in their traditional form.
    return CodePageToWide(GbToBig5(WideToCodePage(text, kCodePageGb)), kCodePageBig5);
}

void TLanguageStrings::Load(const QString& dataFolder, int codePage)
{
    // The vector must be empty before the loop: push_back then puts the string of entry i at index
    // i, where Get looks for it.
    Clear();
    FCodePage = codePage;
    FTraditional = codePage == kCodePageBig5;

    TLanguageIni ini;
    const QString fileName = FoundLanguageFile(dataFolder, codePage);
    if (!fileName.isEmpty()) {
        TLanguagePrefetch* ahead = prefetch.load();
        std::optional<TLanguageIni> parsed = ahead ? ahead->Take(fileName, codePage) : std::nullopt;
        ini = parsed ? std::move(*parsed) : TLanguageIni::FromFile(fileName, codePage);
    }

    const auto entries = LanguageEntries();
    // Should the entry be absent, this is -1 and equals no i, so the exception below simply never
    // applies.
    const int otherContacts = FindLanguageEntry("RiloMain", "007_msg");
    FStrings.reserve(entries.size());
    for (int i = 0; i < int(entries.size()); ++i) {
        const TLanguageEntry& entry = entries[i];
        std::optional<QString> value;
        // Under Big5 the name of the default group is always the converted default.
        if (!(FTraditional && i == otherContacts))
            value = ini.Read(QString::fromLatin1(entry.section), QString::fromLatin1(entry.key));
        // Only an absent key falls back to the default; a present key with an empty value stays
        // empty.
        FStrings.push_back(value ? *value : DefaultFor(entry, codePage));
    }
    // One string behind two keys: Options/1021_fac is read after RiloMain/001_men.
    FStrings[FindLanguageEntry("RiloMain", "001_men")] = FStrings[FindLanguageEntry("Options", "1021_fac")];
}

void TLanguageStrings::Clear()
{
    FStrings.clear();
    FStrings.shrink_to_fit();
    FCodePage = 0;
    FTraditional = false;
}

QString TLanguageStrings::Get(const char* section, const char* key) const
{
    const int index = FindLanguageEntry(section, key);
    if (index < 0) {
        qWarning("No user-interface string %s/%s", section, key);
        return {};
    }
    // Before Load and after Clear the vector is empty, so a known name gives an empty string
    // without a warning.
    if (index >= int(FStrings.size()))
        return {};
    return FStrings[index];
}

// ---------------------------------------------------------------------------------------
// The process-wide table

void LoadLanguageStrings(const TPrefEnvironment& environment)
{
    LoadLanguageStrings(environment.DataFolder(), SystemCodePage());
}

void LoadLanguageStrings(const QString& dataFolder, int codePage)
{
    ProcessStrings().Load(dataFolder, codePage);
}

void FreeLanguageStrings()
{
    ProcessStrings().Clear();
}

int LanguageCodePage()
{
    // This is 0 before the first load and after FreeLanguageStrings.
    return ProcessStrings().CodePage();
}

bool TraditionalChinese()
{
    return ProcessStrings().Traditional();
}

QString LangStr(const char* section, const char* key)
{
    return ProcessStrings().Get(section, key);
}

QString FormatLangStr(const QString& text, const QStringList& values)
{
    QString out;
    out.reserve(text.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // There is no escape for a percent sign: in "%%s" the first one is copied and "%s" is
        // still filled. A "%" at the very end is plain text.
        const bool placeholder = text[i] == u'%' && i + 1 < text.size() && (text[i + 1] == u's' || text[i + 1] == u'd');
        if (placeholder && next < values.size()) {
            // The value goes straight to the output and the scan moves on in text alone: "%s: %d"
            // with the values "a%d" and "3" gives "a%d: 3".
            out += values[next++];
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

} // namespace rilo
