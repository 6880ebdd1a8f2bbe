#include "updater/update_files.h"

#include "updater/package_signature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace rilo::updater {

namespace {

// An entry of the folder whose name is exactly the name, and whether it is a folder.
bool HasEntry(const QString& folder, const QString& name, bool isFolder)
{
    const QStringList names
        = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    return names.contains(name, Qt::CaseSensitive) && QFileInfo(folder + name).isDir() == isFolder;
}

} // namespace

QString PackagePath(const QString& programFolder)
{
    return programFolder + kDownloadFolder + u'/' + kPackageName;
}

bool HasWaitingPackage(const QString& programFolder)
{
    return HasEntry(programFolder, kDownloadFolder, true)
        && HasEntry(programFolder + kDownloadFolder + u'/', kPackageName, false);
}

void RemoveWithSignature(const QString& file)
{
    QFile::remove(file);
    QFile::remove(SignatureFileOf(file));
}

} // namespace rilo::updater
