#pragma once

#include <QString>

namespace rilo {

// The program folder: the folder of the running executable, with a trailing "/".
QString GetAppPath();

// Whether the folder (with a trailing "/") can hold the client's data: it already holds
// "RILO.xml" and this user may write both the folder and the file, or, when mayCreate is set,
// it exists or can be created (its parent must exist) and a file "test.xml" can be created in
// it (the file is removed again).
bool IsDataFolderUsable(const QString& folder, bool mayCreate);

// Whether a file "test.xml" can be created in the existing folder (with a trailing "/"); the
// file is removed again.
bool TakesNewFiles(const QString& folder);

// The program folder's own data folder "Rilo/", with a trailing "/", usable or not.
QString ProgramDataFolder(const QString& programFolder);

// The data folder of a program folder, with a trailing "/": the program folder's "Rilo/" when
// it is usable, else the per-user folder "$XDG_DATA_HOME/rilo/" (default
// "~/.local/share/rilo/"), created when missing; the empty text when neither is usable (callers
// then write nothing). Nothing is cached: every call tests the folders again.
QString GetDataFolder(const QString& programFolder);

// The per-user data folder named above, whether or not it exists.
QString UserDataFolder();

} // namespace rilo
