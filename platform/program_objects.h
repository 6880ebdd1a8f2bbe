#pragma once

#include <QString>

namespace rilo::updater {

// The named objects through which the launcher, the client and the downloader coordinate.
inline const QString kPathMutex = QStringLiteral("pathMutex");
inline const QString kLauncherAliveMutex = QStringLiteral("mymutexfordown");
inline const QString kLauncherReplacedMutex = QStringLiteral("mymutexforrilo");
inline const QString kClientEvent = QStringLiteral("CLIENTRilo");

// The window class of the client's main window, and the message that brings it to the front.
inline const QString kClientWindowClass = QStringLiteral("Rilomain");
inline constexpr quint32 WM_CLIENT_SHOW = 10024;

// The programs the launcher starts, in the program folder.
inline const QString kClientProgram = QStringLiteral("Rilomain");
inline const QString kDownloaderProgram = QStringLiteral("Velmora");

} // namespace rilo::updater
