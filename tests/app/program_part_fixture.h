#pragma once

// A GUI session with the log and the desktop that the program's parts are made with. Windows deleted later go
// before the session.

#include "shell/notices/notify_program.h"
#include "support/gui_session_fixture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>

namespace rilo::test {

class ProgramPartFixture : public GuiSessionFixture {
protected:
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        GuiSessionFixture::TearDown();
    }

    TClientLog log = [this](const QString& line) { lines.append(line); };
    QStringList lines;
    TDesktopShellWindow desktop { log };
};

} // namespace rilo::test
