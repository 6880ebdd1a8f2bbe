/*
 * Works out the default history folder and hands it to the profile and its settings mirror. The
 * path is built from the documents folder, the own user and the code page, which the short
 * overload takes from the system. An empty path means there is no default, and
 * ApplyDefaultHistoryFolder then only refreshes the mirror.
 */
#include "conversations/history_folder.h"

#include "conversations/history_file.h"
#include "core/jabber_profile.h"
#include "platform/system_text.h"
#include "text/gb_big5.h"

#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// A simplified-Chinese text in the traditional (Big5) form of a code page 950 system.
QString InBig5Form(const QString& text)
{
    return CodePageToWide(GbToBig5(WideToCodePage(text, 936)), 950);
}

} // namespace

QString DefaultHistoryFolder(const QString& documentsFolder, const QString& ownUser, int codePage)
{
    QString received = u"RILO接收到的文件"_s;
    QString history = u"历史记录"_s;
    if (codePage == 950) {
        received = InBig5Form(received);
        history = InBig5Form(history);
    } else if (codePage != 936) {
        return QString();
    }
    // Checked before the prefix goes on: u"rilo" with an empty user would itself pass as a plain
    // name.
    const QString user = SafePlainName(ownUser);
    if (documentsFolder.isEmpty() || user.isEmpty())
        return QString();
    return PathInFolder(PathInFolder(PathInFolder(documentsFolder, received), u"rilo"_s + user), history);
}

QString DefaultHistoryFolder(const QString& ownUser)
{
    return DefaultHistoryFolder(
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), ownUser, SystemCodePage());
}

void ApplyDefaultHistoryFolder(const QString& defaultFolder, TJabberProfile& profile,
    TRecentCallSettings& mirror, const std::function<void()>& saveProfiles)
{
    if (!defaultFolder.isEmpty()) {
        if (!QDir(defaultFolder).exists()) {
            // When the folder cannot be made, the profile keeps its path and nothing is saved.
            if (QDir().mkpath(defaultFolder)) {
                profile.Path_RecentCall = defaultFolder;
                if (saveProfiles)
                    saveProfiles();
            }
        } else if (profile.Path_RecentCall.isEmpty()) {
            profile.Path_RecentCall = defaultFolder;
        }
    }
    // Copied last, so the mirror gets a path set just above.
    mirror.SaveRecentCall = profile.Save_RecentCall;
    mirror.PathRecentCall = profile.Path_RecentCall;
}

} // namespace rilo
