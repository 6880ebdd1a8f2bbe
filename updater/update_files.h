#pragma once

#include <QString>

namespace rilo::updater {

// The files the downloader leaves for the launcher, relative to the program folder.
inline const QString kDownloadFolder = QStringLiteral("Download");
inline const QString kPackageName = QStringLiteral("update.rilo");

// The waiting package's path; programFolder ends with "/".
QString PackagePath(const QString& programFolder);

// Whether a package waits: a plain file of exactly the name "update.rilo" in a folder of
// exactly the name "Download" of the program folder (whatever the file system makes of case).
bool HasWaitingPackage(const QString& programFolder);

// Deletes a downloaded file and its signature file.
void RemoveWithSignature(const QString& file);

} // namespace rilo::updater
