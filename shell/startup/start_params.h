#pragma once

#include <QString>

namespace rilo {

// The start-up parameters the main window reads: from the command line, else the preferences.
struct TQeStartParams {
    // Log in at once when the main window asks for the login panel.
    bool AutoLogin = false;
    // -1: not given.
    int Priority = -1;
    QString Show;
    QString Status;
    bool Debug = false;
    bool Minimized = false;
    bool AATest = false;
    bool OnTop = false;
};

} // namespace rilo
