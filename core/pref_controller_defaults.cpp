/*
 * Finds the default of a preference key by asking the program folder's branding.xml first, then
 * the built-in document, then rules in code that draw on folders, language strings and the
 * screen's icon font. Both documents are parsed together on first use and shared by pointer, so a
 * lookup keeps its own share while another thread reloads or drops them. One non-recursive mutex
 * guards the folder, the language lookup, the screen and the documents, so code that holds it must
 * not call an accessor that takes it again.
 */
#include "core/pref_controller_defaults.h"

#include "core/app_folders.h"
#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"

#include <QDir>

#include <cstring>

using namespace Qt::StringLiterals;

namespace rilo {

// The two documents are replaced as a pair, so a lookup that holds one share never mixes two
// loads. ParseDocuments fills both pointers, which is why readers dereference them unchecked.
struct TPrefDocuments {
    std::unique_ptr<TXMLTag> branding;
    std::unique_ptr<TXMLTag> builtIn;
};

namespace {

// The first top-level element of the text, or an empty "brand".
std::unique_ptr<TXMLTag> FirstElementOf(TXMLTagParser& parser)
{
    std::unique_ptr<TXMLTag> tag = parser.PopTag();
    if (!tag)
        tag = std::make_unique<TXMLTag>(u"brand"_s);
    // The parsers of both callers are locals that die before the element does, so it keeps no
    // parent link.
    tag->SetParent(nullptr);
    return tag;
}

// Callers append names straight to the result, so the trailing slash matters: "/opt/app" becomes
// "/opt/app/", while the root "/" stays as it is.
QString AbsoluteFolder(const QString& folder)
{
    if (folder.isEmpty())
        return GetAppPath();
    const QString absolute = QDir(folder).absolutePath();
    return absolute.endsWith(u'/') ? absolute : absolute + u'/';
}

struct TBuiltInText {
    const char* section;
    const char* key;
    const char* text;
};

constexpr TBuiltInText kBuiltInTexts[] = {
    {"RiloMain", "007_msg", "其他联系人"},
    {"RiloMain", "009_msg", "暂时离开"},
    {"RiloMain", "010_msg", "离开"},
};

// The folder as a default: created, with its parents, when missing.
QString CreatedFolder(const QString& folder)
{
    // Asking for such a default therefore touches the disk. The path is returned whether or not it
    // could be created.
    QDir().mkpath(folder);
    return folder;
}

void StringsOf(const TXMLTag& element, QStringList& list)
{
    for (TXMLTag* item : element.ChildTagsNamed(u"s"_s))
        list.append(item->Text());
}

} // namespace

TPrefEnvironment::TPrefEnvironment(const QString& programFolder)
    : programFolder_(AbsoluteFolder(programFolder))
{
}

TPrefEnvironment::~TPrefEnvironment() = default;

QString TPrefEnvironment::ProgramFolder() const
{
    std::lock_guard lock(lock_);
    return programFolder_;
}

void TPrefEnvironment::SetProgramFolder(const QString& folder)
{
    const QString absolute = AbsoluteFolder(folder);
    std::lock_guard lock(lock_);
    programFolder_ = absolute;
    // Drops only this object's share: a lookup under way keeps the old pair alive, and the next
    // call of Documents parses from the new folder.
    documents_.reset();
}

QString TPrefEnvironment::DataFolder() const
{
    return GetDataFolder(ProgramFolder());
}

void TPrefEnvironment::SetLangStr(TPrefLangStr lookup)
{
    std::lock_guard lock(lock_);
    langStr_ = std::move(lookup);
}

QString TPrefEnvironment::LangStr(const char* section, const char* key) const
{
    // The lookup is copied under the lock but called outside it, since one that asks this
    // environment for something would otherwise lock the same mutex twice.
    TPrefLangStr lookup;
    {
        std::lock_guard lock(lock_);
        lookup = langStr_;
    }
    // An installed lookup has the last word: if it answers with an empty text, the built-in table
    // is not tried.
    if (lookup)
        return lookup(section, key);
    for (const TBuiltInText& entry : kBuiltInTexts) {
        if (std::strcmp(entry.section, section) == 0 && std::strcmp(entry.key, key) == 0)
            return QString::fromUtf8(entry.text);
    }
    return QString();
}

void TPrefEnvironment::SetScreenMetrics(std::shared_ptr<TScreenMetrics> metrics)
{
    std::lock_guard lock(lock_);
    screen_ = std::move(metrics);
}

std::shared_ptr<TScreenMetrics> TPrefEnvironment::ScreenMetrics() const
{
    std::lock_guard lock(lock_);
    return screen_;
}

namespace {

std::unique_ptr<TXMLTag> ParseBuiltIn()
{
    TXMLTagParser parser;
    QString text = QString::fromUtf8(BuiltInDefaultsDocument());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    parser.ParseString(text, QString());
    return FirstElementOf(parser);
}

std::unique_ptr<TPrefDocuments> ParseDocuments(const QString& programFolder)
{
    auto documents = std::make_unique<TPrefDocuments>();
    documents->builtIn = ParseBuiltIn();
    TXMLTagParser parser;
    parser.ParseFile(programFolder + u"branding.xml"_s);
    // When the parse yields no element, the branding becomes an empty "brand" and lookups pass on
    // to the built-in document.
    documents->branding = FirstElementOf(parser);
    return documents;
}

} // namespace

void TPrefEnvironment::LoadDefaultDocuments()
{
    // Parsed before the lock is taken, so other threads can go on using the old pair while the
    // files are read.
    auto documents = ParseDocuments(ProgramFolder());
    std::lock_guard lock(lock_);
    documents_ = std::move(documents);
}

void TPrefEnvironment::FreeDefaultDocuments()
{
    std::lock_guard lock(lock_);
    documents_.reset();
}

std::shared_ptr<const TPrefDocuments> TPrefEnvironment::Documents() const
{
    std::lock_guard lock(lock_);
    // Parsing under the lock keeps two first lookups from both doing it. The member is read
    // directly because ProgramFolder() would lock again.
    if (!documents_)
        documents_ = ParseDocuments(programFolder_);
    return documents_;
}

// The share taken here ends with the statement, so the reference lives only as long as documents_
// holds the pair; SetProgramFolder drops it too.
const TXMLTag& TPrefEnvironment::BrandingDocument() const
{
    return *Documents()->branding;
}

const TXMLTag& TPrefEnvironment::BuiltInDefaults() const
{
    return *Documents()->builtIn;
}

QString TPrefEnvironment::ComputedDefault(const QString& key) const
{
    // "RILO/" and "Rilo/" name one folder here: the program's "Rilo/", where the skins ship.
    const QString riloFolder = ProgramFolder() + u"Rilo/"_s;
    if (key == "away_status"_L1)
        return LangStr("RiloMain", "009_msg");
    if (key == "xa_status"_L1)
        return LangStr("RiloMain", "010_msg");
    // With the program in "/opt/app/" and no data folder, log_path is "/opt/app/Rilo/Logs" and
    // xfer_path "/opt/app/Rilo/Downloads", but spool_path is empty. Only the Downloads folder is
    // created here.
    if (key == "log_path"_L1 || key == "xfer_path"_L1 || key == "spool_path"_L1) {
        // Written folders and files follow the data folder, which is "Rilo/" whenever that is
        // usable; without any data folder nothing is named against the working folder.
        const QString data = DataFolder();
        if (key == "spool_path"_L1)
            return data.isEmpty() ? QString() : data + u"spool.xml"_s;
        const QString base = data.isEmpty() ? riloFolder : data;
        if (key == "log_path"_L1)
            return base + u"Logs"_s;
        return CreatedFolder(base + u"Downloads"_s);
    }
    if (key == "allskin_path"_L1)
        return riloFolder + u"Skins/Default;"_s + riloFolder + u"Skins/Christmas"_s;
    if (key == "allskinimage_path"_L1)
        return riloFolder + u"Skins/Default/Default.jpg;"_s + riloFolder + u"Skins/Christmas/Christmas.jpg"_s;
    if (key == "activeskin_path"_L1)
        return CreatedFolder(riloFolder + u"Skins"_s);
    if (key == "UnShare_nonroster"_L1 || key == "close-min"_L1 || key == "Leave_Word"_L1
        || key == "wrap_input"_L1 || key == "curmode"_L1)
        return u"true"_s;
    if (key == "silince_start"_L1)
        return u"False"_s;
    if (key == "friend_policy"_L1)
        return u"-1"_s;
    if (key == "range"_L1)
        return u"medium"_s;
    if (key == "roster_font_name"_L1 || key == "roster_font_size"_L1 || key == "roster_font_color"_L1) {
        // Holding a share keeps the metrics alive through IconFont() even if SetScreenMetrics
        // replaces them meanwhile.
        const auto screen = ScreenMetrics();
        const TIconFont font = screen ? screen->IconFont() : TIconFont { u"宋体"_s, 9, 0 };
        if (key == "roster_font_name"_L1)
            return font.Name;
        return QString::number(key == "roster_font_size"_L1 ? font.PointSize : font.Color);
    }
    if (key == "WavInDriver"_L1 || key == "WavOutDriver"_L1 || key == "CamDriver"_L1)
        return u"0"_s;
    if (key == "tracer_availabale_switch"_L1)
        return u"fasle"_s;
    return QString();
}

// A lookup holds the documents it reads, so that loading them again meanwhile cannot free them.
QString TPrefEnvironment::GetDefaultPref(const QString& key) const
{
    const auto documents = Documents();
    // The element's presence decides, not its content: an empty "range" element in the branding
    // gives an empty text, not the computed "medium".
    if (const TXMLTag* tag = documents->branding->FirstChild(key))
        return tag->Text();
    if (const TXMLTag* tag = documents->builtIn->FirstChild(key))
        return tag->Text();
    return ComputedDefault(key);
}

void TPrefEnvironment::GetDefaultStringList(const QString& key, QStringList& list) const
{
    // Lists are not merged: the first document that has the element supplies the whole list, even
    // an empty one. ComputedDefault plays no part here.
    list.clear();
    const auto documents = Documents();
    if (const TXMLTag* tag = documents->branding->FirstChild(key))
        StringsOf(*tag, list);
    else if (const TXMLTag* tag = documents->builtIn->FirstChild(key))
        StringsOf(*tag, list);
}

} // namespace rilo
