#pragma once

#include <QStringList>

#include <functional>

namespace rilo {

class TClientSession;
class TClientWindows;

// The program file of the phone-call panel's control, registered at every start.
inline constexpr char kCallAgentControl[] = "Brenvar.so";

// The client's main routine after the application object exists: the launcher check, the
// launcher event, the string table, the start-up, the windows and the message loop (runLoop,
// whose result is the exit code). The phone-call panel is made in the loop, once the windows
// shown have been drawn. A client started without its launcher ends at once with 0
// and touches nothing; a failed start-up shuts down and ends with 0. ESilentAbort (a bare
// command-line parameter) and EGetOpt (a parser error) leave it.
int RunClientMain(TClientSession& client, TClientWindows& windows, const std::function<int()>& runLoop);

} // namespace rilo
