/*
 * Keeps the table of render functions by window name and writes widgets as pictures for them. The
 * static initialisers made by RILO_RENDER fill the table through Register; a render function then
 * gets a TShots, and a call of Shot lays out, paints and saves one state and notes its path. The
 * other functions set up fixtures: texts, parsed XML and an active account.
 */
#include "render_registry.h"

#include "core/jabber_profile.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"
#include "text/language_strings.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWidget>

#include <map>
#include <stdexcept>

namespace rilo::render {

std::map<QString, TRenderer>& Renderers()
{
    // Built on the first call, so registration works whichever unit's static initialisers run
    // first.
    static std::map<QString, TRenderer> renderers;
    return renderers;
}

bool Register(const char* window, TRenderer renderer)
{
    // A name registered twice keeps its first renderer, since emplace leaves an existing entry
    // alone; the result is true either way.
    Renderers().emplace(QString::fromUtf8(window), std::move(renderer));
    return true;
}

TShots::TShots(QString folder, QString window)
    : folder_(std::move(folder))
    , window_(std::move(window))
{
}

void EnsureLanguageStrings()
{
    if (LangStr("RiloMain", "071_msg").isEmpty())
        LoadLanguageStrings(QString(), 936);
}

void TShots::Shot(const QString& state, QWidget& widget)
{
    if (!widget.isVisible())
        widget.show();
    // Let pending layouts, timers of zero length and paint events run.
    for (int round = 0; round < 3; ++round)
        QApplication::processEvents();
    const QImage picture = widget.grab().toImage();
    const QString file = QDir(folder_).filePath(window_ + QLatin1Char('-') + state + QLatin1String(".png"));
    if (picture.isNull() || !picture.save(file))
        throw std::runtime_error(("cannot write " + file).toStdString());
    files_.append(file);
}

std::unique_ptr<TXMLTag> ParseXml(const QString& xml)
{
    TXMLTagParser parser;
    parser.ParseString(xml, QString());
    return parser.PopTag();
}

void ActivateAccount(
    TJabberSession& session, const QString& user, const QString& server, const QString& resource)
{
    TJabberProfile* profile = session.Prefs().AddProfile(QStringLiteral("main"));
    profile->Username = user;
    profile->Server = server;
    if (!resource.isEmpty())
        profile->Resource = resource;
    // The index is fixed, so the session is expected to have had no profile before this call.
    session.ActivateProfile(0);
}

} // namespace rilo::render
