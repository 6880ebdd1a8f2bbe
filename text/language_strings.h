#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <future>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace rilo {

class TPrefEnvironment;

// One entry of the user-interface string table. Texts are UTF-8 simplified Chinese with
// "%s" (or "%d" for a number) where a value is filled in by FormatLangStr, never by printf.
struct TLanguageEntry {
    const char* section;
    const char* key;
    const char* defaultText; // built-in default; empty for the texts only the files give
    const char* fileText;    // what the shipped language files hold for the entry
};

// Every entry, in the order in which the loader reads the sections and keys.
std::span<const TLanguageEntry> LanguageEntries();

// The file below the folder (which ends in "/") with every part of the relative name matched
// without regard to case, as the Windows file system did; the name as given when nothing
// matches.
QString ResolveNoCase(const QString& folder, const QString& relative);

// The language files, relative to the data folder: code page 936 and code page 950.
inline constexpr char kLanguageFileGb[] = "Language/lanchs.ini";
inline constexpr char kLanguageFileBig5[] = "Language/lanchs1.ini";

// The language file of a code page (936 or 950) with every entry's file text: sections in
// table order, CR LF line ends, GBK under 936 and its Big5 form (GbToBig5) under 950. A value
// with blanks at either end, or wrapped in matching quotes, is written inside double quotes
// so that it reads back as it stands. Empty for any other code page.
QByteArray LanguageFileBytes(int codePage);

// A language file as Windows profile routines read it: "[section]" lines and "key=value"
// lines, names matched without regard to case, blanks and tabs around names and
// values dropped, one pair of matching quotes around a value removed, lines starting with
// ";" ignored. The bytes are decoded through one code page.
class TLanguageIni
{
public:
    TLanguageIni() = default;
    TLanguageIni(const QByteArray& bytes, int codePage);

    // Reads the file; a missing or unreadable file gives an empty object.
    static TLanguageIni FromFile(const QString& fileName, int codePage);

    // The value of the first such key in the first such section; nothing when absent.
    std::optional<QString> Read(const QString& section, const QString& key) const;

    bool IsEmpty() const { return !FHasSections; }

private:
    // The values by case-folded "section\nkey": a start reads every entry of the file once.
    QHash<QString, QString> FValues;
    bool FHasSections = false;
};

// Reads and parses the language file of a data folder and code page on a worker thread while
// the program starts: while the object lives, the first loading of the strings from that file
// under that code page takes the parsed file (waiting for it when needed) instead of reading
// it. One at a time; made and destroyed on the thread that loads the strings.
class TLanguagePrefetch
{
public:
    // The worker runs afterRead (when given) on its own thread once the file is parsed.
    TLanguagePrefetch(const QString& dataFolder, int codePage, std::function<void()> afterRead = {});
    ~TLanguagePrefetch();
    TLanguagePrefetch(const TLanguagePrefetch&) = delete;
    TLanguagePrefetch& operator=(const TLanguagePrefetch&) = delete;

    // The parsed file, taken out: nothing when it is another file or code page, or was taken.
    std::optional<TLanguageIni> Take(const QString& fileName, int codePage);
    // Until the worker has parsed the file.
    void Wait() const;

private:
    int codePage_;
    // The file read (its name as found on disk) and what it holds.
    std::shared_future<std::pair<QString, TLanguageIni>> parsed_;
    bool taken_ = false;
};

// The loaded strings: one per entry, filled by Load and kept until Clear.
class TLanguageStrings
{
public:
    // Code page 936 reads dataFolder + "Language/lanchs.ini", 950 "Language/lanchs1.ini"
    // (an empty folder leaves the relative name); any other code page reads no file. A
    // missing file or key gives the default; a key with an empty value gives "".
    void Load(const QString& dataFolder, int codePage);
    void Clear();

    bool IsLoaded() const { return !FStrings.empty(); }
    int CodePage() const { return FCodePage; }
    bool Traditional() const { return FTraditional; }

    // The string of a section and key (exact names); empty when not loaded or unknown.
    QString Get(const char* section, const char* key) const;

    // The language file that Load reads for a code page; empty for other code pages.
    static QString LanguageFileName(const QString& dataFolder, int codePage);

    // A built-in default as the table holds it under a code page: under 950 the Big5
    // form of the GB2312 text, otherwise the text itself.
    static QString DefaultFor(const TLanguageEntry& entry, int codePage);

private:
    std::vector<QString> FStrings;
    int FCodePage = 0;
    bool FTraditional = false;
};

// Index of an entry in LanguageEntries, or -1.
int FindLanguageEntry(const char* section, const char* key);

// The process-wide table, loaded once at start-up from the data folder of the program's
// environment under the system code page (SystemCodePage) and read by every window afterwards.
void LoadLanguageStrings(const TPrefEnvironment& environment);
// The same with the folder and code page given (tests, tools).
void LoadLanguageStrings(const QString& dataFolder, int codePage);
void FreeLanguageStrings();

// The code page found by LoadLanguageStrings (936 or 950), and whether it is 950.
int LanguageCodePage();
bool TraditionalChinese();

// A loaded string by language-file section and key, e.g. LangStr("RiloMain", "095_msg").
// RiloMain/001_men and Options/1021_fac are one string; ChatWin/012_hit serves the chat
// window and the add-contact wizard alike.
QString LangStr(const char* section, const char* key);

// Fills a string's "%s" and "%d" in order with the values, by plain substitution: a string
// from a language file is never a printf format, and a value is never read again as one.
// Placeholders beyond the values stay as they stand; every other character is kept.
QString FormatLangStr(const QString& text, const QStringList& values);

} // namespace rilo
