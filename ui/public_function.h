#pragma once

#include "core/pref_controller.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace rilo {

class TScreenMetrics;

// ---- system ----

// The computer's name, at most 15 characters as the system's name buffer holds.
QString GetComputerNameText();
// The first IPv4 address of the host name as "a.b.c.d"; empty when the name does not resolve.
QString HostToIpText(const QString& host);

// The edge the desktop panel sits on: 0 left, 1 top, 2 right, 3 bottom (also without panel).
int TaskbarEdge(const std::optional<TEdgeRect>& panel, int screenWidth, int screenHeight);
int GetTaskbarEdge(const TScreenMetrics* metrics);

// The system's name and version; code 255 (no Windows family).
QString GetOSVersionText(int* code = nullptr);

// ---- files ----

// Free bytes for the user on the file system of the path (or of its nearest existing
// folder); -1 for a relative path or an error.
qint64 FreeDiskSpace(const QString& path);
using TFreeSpaceProbe = std::function<qint64(const QString& path)>;
// True only when more than twice the size is free, so callers keep a margin of the size again;
// false for a negative size.
bool HasFreeDiskSpace(const QString& path, qint64 size, const TFreeSpaceProbe& probe = FreeDiskSpace);

// The size of the file; -1 when it does not exist or cannot be read.
qint64 GetFileSizeOrMinusOne(const QString& path);

// The name after the path's last "/", "\" or ":" placed into the folder of "xfer_path". A
// path with no separator but its first character, or none, comes back unchanged; a name
// that is empty, "." or ".." gives the empty text.
QString GetTransferFilePath(const TPrefController& prefs, const QString& path);

// Appends the names of the folder's sub-folders (no "." and "..").
void ListSubfolders(const QString& folder, QStringList& names);

// Whether a name from outside is a plain file name that stays inside its folder: not empty, no
// separator, not "." or "..", no drive or absolute form, no control character.
bool IsPlainFileName(const QString& name);

// A custom portrait's name: the text before its first "." is a GUID of 38 characters.
bool IsGuidFileName(const QString& name);

// ---- text ----

// Year, month and day as three groups of digits separated by any other character (blanks
// are skipped, so they separate nothing); false for an empty group or an impossible date.
bool ParseDateText(const QString& text, QDate& date);

// A tool tip that shows the text as it is. Qt reads a tip that looks like markup as markup, so
// such a text goes escaped inside a rich-text wrapper (escaped alone it would show "&amp;").
QString PlainToolTip(const QString& text);

} // namespace rilo
