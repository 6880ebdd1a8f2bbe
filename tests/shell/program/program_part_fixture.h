#pragma once

// A session with the built-in language texts in a GUI application, with the log and the
// desktop that the program's parts are made with. Windows deleted later go before the session.

#include "shell/notify_program.h"
#include "support/gui_application.h"
#include "support/session_fixture.h"
#include "text/language_strings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>

namespace rilo::test {

class ProgramPartFixture : public SessionFixture {
protected:
    void SetUp() override
    {
        EnsureGuiApplication();
        SessionFixture::SetUp();
        LoadLanguageStrings(QString(), 936);
    }

    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SessionFixture::TearDown();
    }

    TClientLog log = [this](const QString& line) { lines.append(line); };
    QStringList lines;
    TDesktopShellWindow desktop { log };
};

} // namespace rilo::test
