#pragma once

#include <QString>

#include <functional>

namespace rilo {

class TJabberProfile;
struct TRecentCallSettings;

// The default history folder: documents + "/RILO接收到的文件/rilo" + own user + "/历史记录",
// the two Chinese parts in their Big5 form under code page 950. Empty under any other code
// page, and when the own user part gives no plain name.
QString DefaultHistoryFolder(const QString& documentsFolder, const QString& ownUser, int codePage);

// The same under the user's documents folder (XDG) and the system code page.
QString DefaultHistoryFolder(const QString& ownUser);

// What the client does with it on "/session/connected": a missing default folder is created
// and becomes the profile's Path_RecentCall (the profiles are then saved); an existing one
// becomes it only when the profile has none. Then the mirror takes the profile's switch and
// folder. An empty default changes nothing but the mirror.
void ApplyDefaultHistoryFolder(const QString& defaultFolder, TJabberProfile& profile,
    TRecentCallSettings& mirror, const std::function<void()>& saveProfiles);

} // namespace rilo
