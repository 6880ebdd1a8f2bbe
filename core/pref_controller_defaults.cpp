#include "core/pref_controller_defaults.h"

#include "core/app_folders.h"
#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"

#include <QDir>

#include <cstring>
#include <mutex>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

std::mutex g_lock;
TPrefLangStr g_langStr;
std::shared_ptr<TScreenMetrics> g_screen;

struct TDefaultDocuments {
    std::unique_ptr<TXMLTag> branding;
    std::unique_ptr<TXMLTag> builtIn;
};
std::unique_ptr<TDefaultDocuments> g_documents;

// The first top-level element of the text, or an empty "brand".
std::unique_ptr<TXMLTag> FirstElementOf(TXMLTagParser& parser)
{
    std::unique_ptr<TXMLTag> tag = parser.PopTag();
    if (!tag)
        tag = std::make_unique<TXMLTag>(u"brand"_s);
    tag->SetParent(nullptr);
    return tag;
}

std::unique_ptr<TDefaultDocuments> ParseDocuments()
{
    auto documents = std::make_unique<TDefaultDocuments>();
    TXMLTagParser parser;
    QString text = QString::fromUtf8(BuiltInDefaultsDocument());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    parser.ParseString(text, QString());
    documents->builtIn = FirstElementOf(parser);

    TXMLTagParser brandingParser;
    brandingParser.ParseFile(GetAppPath() + u"branding.xml"_s);
    documents->branding = FirstElementOf(brandingParser);
    return documents;
}

TDefaultDocuments& Documents()
{
    std::lock_guard lock(g_lock);
    if (!g_documents)
        g_documents = ParseDocuments();
    return *g_documents;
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
    QDir().mkpath(folder);
    return folder;
}

TIconFont IconFont()
{
    if (auto screen = GetScreenMetrics())
        return screen->IconFont();
    return TIconFont{u"宋体"_s, 9, 0};
}

QString ComputedDefault(const QString& key)
{
    const QString app = GetAppPath();
    if (key == "away_status"_L1)
        return PrefLangStr("RiloMain", "009_msg");
    if (key == "xa_status"_L1)
        return PrefLangStr("RiloMain", "010_msg");
    if (key == "log_path"_L1)
        return app + u"RILO/Logs"_s;
    if (key == "xfer_path"_L1)
        return CreatedFolder(app + u"RILO/Downloads"_s);
    if (key == "allskin_path"_L1)
        return app + u"Rilo/Skins/Default;"_s + app + u"Rilo/Skins/Christmas"_s;
    if (key == "allskinimage_path"_L1)
        return app + u"Rilo/Skins/Default/Default.jpg;"_s + app + u"Rilo/Skins/Christmas/Christmas.jpg"_s;
    if (key == "activeskin_path"_L1)
        return CreatedFolder(app + u"RILO/Skins"_s);
    if (key == "spool_path"_L1)
        return GetDataFolder() + u"spool.xml"_s;
    if (key == "UnShare_nonroster"_L1 || key == "close-min"_L1 || key == "Leave_Word"_L1
        || key == "wrap_input"_L1 || key == "curmode"_L1)
        return u"true"_s;
    if (key == "silince_start"_L1)
        return u"False"_s;
    if (key == "friend_policy"_L1)
        return u"-1"_s;
    if (key == "range"_L1)
        return u"medium"_s;
    if (key == "roster_font_name"_L1)
        return IconFont().Name;
    if (key == "roster_font_size"_L1)
        return QString::number(IconFont().PointSize);
    if (key == "roster_font_color"_L1)
        return QString::number(IconFont().Color);
    if (key == "WavInDriver"_L1 || key == "WavOutDriver"_L1 || key == "CamDriver"_L1)
        return u"0"_s;
    if (key == "tracer_availabale_switch"_L1)
        return u"fasle"_s;
    return QString();
}

void StringsOf(const TXMLTag& element, QStringList& list)
{
    for (TXMLTag* item : element.ChildTagsNamed(u"s"_s))
        list.append(item->Text());
}

} // namespace

void SetPrefLangStr(TPrefLangStr lookup)
{
    std::lock_guard lock(g_lock);
    g_langStr = std::move(lookup);
}

QString PrefLangStr(const char* section, const char* key)
{
    TPrefLangStr lookup;
    {
        std::lock_guard lock(g_lock);
        lookup = g_langStr;
    }
    if (lookup)
        return lookup(section, key);
    for (const TBuiltInText& entry : kBuiltInTexts) {
        if (std::strcmp(entry.section, section) == 0 && std::strcmp(entry.key, key) == 0)
            return QString::fromUtf8(entry.text);
    }
    return QString();
}

void SetScreenMetrics(std::shared_ptr<TScreenMetrics> metrics)
{
    std::lock_guard lock(g_lock);
    g_screen = std::move(metrics);
}

std::shared_ptr<TScreenMetrics> GetScreenMetrics()
{
    std::lock_guard lock(g_lock);
    return g_screen;
}

void LoadDefaultDocuments()
{
    auto documents = ParseDocuments();
    std::lock_guard lock(g_lock);
    g_documents = std::move(documents);
}

void FreeDefaultDocuments()
{
    std::lock_guard lock(g_lock);
    g_documents.reset();
}

const TXMLTag& BrandingDocument()
{
    return *Documents().branding;
}

const TXMLTag& BuiltInDefaults()
{
    return *Documents().builtIn;
}

QString GetDefaultPref(const QString& key)
{
    if (const TXMLTag* tag = BrandingDocument().FirstChild(key))
        return tag->Text();
    if (const TXMLTag* tag = BuiltInDefaults().FirstChild(key))
        return tag->Text();
    return ComputedDefault(key);
}

void GetDefaultStringList(const QString& key, QStringList& list)
{
    list.clear();
    if (const TXMLTag* tag = BrandingDocument().FirstChild(key))
        StringsOf(*tag, list);
    else if (const TXMLTag* tag = BuiltInDefaults().FirstChild(key))
        StringsOf(*tag, list);
}

} // namespace rilo
