#include "core/app_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

QString WithTrailingSlash(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith(u'/'))
        return folder;
    return folder + u'/';
}

bool IsPlainFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

// Asked of the system without writing: the folder is tested at every look-up.
bool CanWrite(const QString& path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK | (path.endsWith(u'/') ? X_OK : 0)) == 0;
}

QString ExecutableFolder()
{
    // /proc/self/exe names the running program even when no QCoreApplication exists yet.
    const QString program = QFile::symLinkTarget(u"/proc/self/exe"_s);
    if (!program.isEmpty())
        return QFileInfo(program).absolutePath();
    return QDir::currentPath();
}

} // namespace

QString GetAppPath()
{
    return WithTrailingSlash(ExecutableFolder());
}

bool IsDataFolderUsable(const QString& folder, bool mayCreate)
{
    // A folder holding preferences this user cannot write (another user's, or on a read-only
    // disk) would make every save fail: the preferences are rewritten through a new file
    // beside them.
    const QString preferences = folder + u"RILO.xml"_s;
    if (IsPlainFile(preferences))
        return CanWrite(folder) && CanWrite(preferences);
    if (!mayCreate)
        return false;

    const QFileInfo info(folder);
    if (!info.isDir()) {
        if (info.exists())
            return false;
        // One level only: the parent must already exist.
        if (!QDir().mkdir(folder))
            return false;
    }

    return TakesNewFiles(folder);
}

bool TakesNewFiles(const QString& folder)
{
    QFile probe(folder + u"test.xml"_s);
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    probe.close();
    probe.remove();
    return true;
}

QString UserDataFolder()
{
    // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules ask.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + u"/.local/share"_s;
    return WithTrailingSlash(QDir::cleanPath(base)) + u"rilo/"_s;
}

QString ProgramDataFolder(const QString& programFolder)
{
    return WithTrailingSlash(programFolder) + u"Rilo/"_s;
}

QString GetDataFolder(const QString& programFolder)
{
    const QString candidate = ProgramDataFolder(programFolder);
    if (IsDataFolderUsable(candidate, false) || IsDataFolderUsable(candidate, true))
        return candidate;

    const QString userFolder = UserDataFolder();
    if (IsDataFolderUsable(userFolder, false))
        return userFolder;
    const QString parent = QFileInfo(QDir::cleanPath(userFolder)).path();
    if (QDir().mkpath(parent) && IsDataFolderUsable(userFolder, true))
        return userFolder;
    return QString();
}

} // namespace rilo
