#pragma once

#include <QString>

namespace rilo {

// The program folder: the folder of the running executable, with a trailing "/".
QString GetAppPath();

// Makes GetAppPath answer with another folder (tests, or a program that keeps its files
// elsewhere); an empty text goes back to the executable's folder. The folder is made absolute
// and gets a trailing "/".
void SetAppPathOverride(const QString& folder);

// Whether the folder (with a trailing "/") can hold the client's data: it already holds
// "RILO.xml", or, when mayCreate is set, it exists or can be created (its parent must exist)
// and a file "test.xml" can be created in it (the file is removed again).
bool IsDataFolderUsable(const QString& folder, bool mayCreate);

// The data folder, with a trailing "/": the program folder's "Rilo/" when it is usable, else
// the per-user folder "$XDG_DATA_HOME/rilo/" (default "~/.local/share/rilo/"), created when
// missing; the empty text when neither is usable, so that names built on it resolve against
// the current folder. Nothing is cached: every call tests the folders again.
QString GetDataFolder();

// The per-user data folder named above, whether or not it exists.
QString UserDataFolder();

} // namespace rilo
