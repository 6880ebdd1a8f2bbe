#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace rilo {

class TXMLTag;

// The built-in defaults document: UTF-8 with a byte-order mark, root "brand", 95 keys.
QByteArray BuiltInDefaultsDocument();

// The language strings the computed defaults and the profiles use (RiloMain/007_msg,
// 009_msg, 010_msg). The program installs the string table's lookup at start-up; until then,
// and after an empty lookup is set, the built-in texts answer.
using TPrefLangStr = std::function<QString(const char* section, const char* key)>;
void SetPrefLangStr(TPrefLangStr lookup);
QString PrefLangStr(const char* section, const char* key);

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

// Installs the screen seam (nullptr removes it). Without one there is no panel, no screen
// size to keep windows within, and the icon font is "宋体" at 9 points in colour 0.
void SetScreenMetrics(std::shared_ptr<TScreenMetrics> metrics);
std::shared_ptr<TScreenMetrics> GetScreenMetrics();

// Parses the built-in defaults document and the program folder's "branding.xml" (when
// present) once; the first lookup loads them when the program has not. Loading again
// re-reads both (a test that moves the program folder does so).
void LoadDefaultDocuments();
void FreeDefaultDocuments();

// The loaded documents: each the first top-level element, or an empty "brand" element.
const TXMLTag& BrandingDocument();
const TXMLTag& BuiltInDefaults();

// The default of a key: the branding document's, else the built-in document's, else the
// default computed in code, else the empty text.
QString GetDefaultPref(const QString& key);

// Clears the list and fills it with the texts of the "s" children of the key's element in
// the branding document, else in the built-in document.
void GetDefaultStringList(const QString& key, QStringList& list);

} // namespace rilo
