#pragma once

// The client's start with the user's session: the autostart value "RILO" of the system is an
// XDG autostart entry, "$XDG_CONFIG_HOME/autostart/RILO.desktop", that runs the launcher of
// the program folder by its absolute path.

#include <QByteArray>
#include <QString>

namespace rilo {

// The launcher's file in the program folder.
inline constexpr char kAutostartLauncher[] = "rilo";

// "$XDG_CONFIG_HOME/autostart/RILO.desktop" (default "~/.config/autostart/...").
QString AutostartEntryFile();

// The entry's bytes for the program folder (absolute, with a trailing "/").
QByteArray AutostartEntry(const QString& programFolder);

// Whether the entry exists.
bool AutostartEnabled();
// Writes the entry (creating the folder) or removes it; false when that failed.
bool SetAutostart(bool enabled, const QString& programFolder);

} // namespace rilo
