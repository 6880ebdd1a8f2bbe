#pragma once

// A session that never connects, on temporary files, with the language texts loaded: what the
// windows of a call are rendered with.

#include "core/jabber_session.h"
#include "core/session_context.h"
#include "text/language_strings.h"

#include <QTemporaryDir>

namespace rilo::render {

struct TOfflineSession {
    TOfflineSession() { LoadLanguageStrings(QString(), 936); }
    const QTemporaryDir folder;
    TSessionContext context { folder.path() };
    TJabberSession session { folder.filePath(QStringLiteral("RILO.xml")), context };
};

} // namespace rilo::render
