/*
 * Makes and checks portrait file names and picks the folders for portrait data.
 * TPortraitFolders::Of prefers folders below the program folder and falls back to the user's data
 * folder when those take no files.
 */
#include "contacts/face_names.h"

#include "core/app_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

QString WithSlash(const QString& folder)
{
    // Empty stays empty; adding a slash would turn it into the root folder.
    return folder.isEmpty() || folder.endsWith(u'/') ? folder : folder + u'/';
}

// The folder exists (or is made) and takes a new file.
bool TakesFiles(const QString& folder)
{
    if (!QDir().mkpath(folder))
        return false;
    // Only really creating a file proves the folder writable. The probe is deleted when it goes
    // out of scope.
    QTemporaryFile probe(folder + u".probe-XXXXXX"_s);
    return probe.open();
}

} // namespace

QString NewGuidName(const QString& extension)
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper() + extension;
}

QString PlainPortraitName(const QString& name)
{
    // Two dots are refused anywhere, so "a..jpg" fails too.
    if (name.isEmpty() || name == u"."_s || name.contains(u".."_s))
        return {};
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20)
            return {};
    }
    return name;
}

QString WritableProgramSubfolder(const QString& programFolder, const QString& name)
{
    const QString program = WithSlash(programFolder);
    // The program folder itself is never made here: only the folder below it.
    if (!program.isEmpty() && QFileInfo(program).isDir() && TakesFiles(program + name + u'/'))
        return program + name + u'/';
    const QString user = UserDataFolder() + name + u'/';
    return TakesFiles(user) ? user : QString();
}

TPortraitFolders TPortraitFolders::Of(const QString& programFolder)
{
    TPortraitFolders folders;
    // Only named here, neither created nor checked.
    folders.FaceFolder = WithSlash(programFolder) + u"Face/"_s;
    folders.CustomFaceFolder = WritableProgramSubfolder(programFolder, u"CustomFace"_s);
    folders.FaceSetFolder = WritableProgramSubfolder(programFolder, u"FaceSet"_s);
    return folders;
}

} // namespace rilo
