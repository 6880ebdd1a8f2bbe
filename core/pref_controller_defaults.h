#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

namespace rilo {

class TXMLTag;
struct TPrefDocuments;

// The built-in defaults document: UTF-8 with a byte-order mark, root "brand", 95 keys.
QByteArray BuiltInDefaultsDocument();

// A language-string lookup by section and key (RiloMain/007_msg, 009_msg, 010_msg, ...).
using TPrefLangStr = std::function<QString(const char* section, const char* key)>;

// The screen's icon font, as the desktop reports it.
struct TIconFont {
    QString Name;
    int PointSize = 0;
    int Color = 0; // colour value as the preferences keep colours
};

// What the preferences need of the screen. The GUI installs the real one at start-up.
class TScreenMetrics {
public:
    virtual ~TScreenMetrics() = default;
    // The primary screen, in pixels.
    virtual QRect ScreenRect() const = 0;
    // The screen less the desktop's panels and docks.
    virtual QRect WorkArea() const = 0;
    virtual TIconFont IconFont() const = 0;
};

// What the preferences, the profiles and the session's models read around the preferences
// file: the program folder (and the data folder below it), the language strings, the screen
// and the two defaults documents. The session context owns one; tests make their own, so
// that each sees its own program folder.
class TPrefEnvironment {
public:
    // An empty folder means the folder of the running executable (GetAppPath).
    explicit TPrefEnvironment(const QString& programFolder = QString());
    ~TPrefEnvironment();
    TPrefEnvironment(const TPrefEnvironment&) = delete;
    TPrefEnvironment& operator=(const TPrefEnvironment&) = delete;

    // The program folder: absolute, with a trailing "/".
    QString ProgramFolder() const;
    // Moves the program folder (empty: the executable's folder); the documents are read
    // again from the new folder when next used.
    void SetProgramFolder(const QString& folder);
    // GetDataFolder of the program folder: tested again on every call.
    QString DataFolder() const;

    // The program installs the string table's lookup at start-up; until then, and after an
    // empty lookup is set, the built-in texts of the few strings the core reads answer.
    void SetLangStr(TPrefLangStr lookup);
    QString LangStr(const char* section, const char* key) const;

    // The screen seam (nullptr removes it). Without one there is no panel, no screen size to
    // keep windows within, and the icon font is "宋体" at 9 points in colour 0.
    void SetScreenMetrics(std::shared_ptr<TScreenMetrics> metrics);
    std::shared_ptr<TScreenMetrics> ScreenMetrics() const;

    // Parses the built-in defaults document and the program folder's "branding.xml" (when
    // present); the first lookup does so when nobody has. Loading again re-reads both.
    void LoadDefaultDocuments();
    void FreeDefaultDocuments();

    // The loaded documents: each the first top-level element, or an empty "brand" element.
    // A reference stays valid until the documents are loaded again or freed.
    const TXMLTag& BrandingDocument() const;
    const TXMLTag& BuiltInDefaults() const;

    // The default of a key: the branding document's, else the built-in document's, else the
    // default computed in code, else the empty text.
    QString GetDefaultPref(const QString& key) const;

    // Clears the list and fills it with the texts of the "s" children of the key's element
    // in the branding document, else in the built-in document.
    void GetDefaultStringList(const QString& key, QStringList& list) const;

private:
    std::shared_ptr<const TPrefDocuments> Documents() const;
    QString ComputedDefault(const QString& key) const;

    mutable std::mutex lock_;
    QString programFolder_;
    TPrefLangStr langStr_;
    std::shared_ptr<TScreenMetrics> screen_;
    mutable std::shared_ptr<const TPrefDocuments> documents_;
};

} // namespace rilo
