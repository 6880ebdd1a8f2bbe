/*
 * Collects stateless helpers for host and screen queries, disk space and file names, and text.
 * Failure is reported through the return value: an empty string, -1, false or a default edge.
 * Several helpers take their input from a parameter, such as the disk probe or the panel
 * rectangle, so the decision itself does not depend on the system.
 */
#include "ui/public_function.h"

#include "platform/system_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTextDocument>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/statvfs.h>

using namespace Qt::StringLiterals;

namespace rilo {

// ---- system ----

QString GetComputerNameText()
{
    return QSysInfo::machineHostName().left(15);
}

QString HostToIpText(const QString& host)
{
    if (host.isEmpty())
        return {};
    // Only IPv4 is requested, which makes the cast to sockaddr_in valid. The lookup blocks until
    // the resolver answers.
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const quint32 ip = ntohl(address->sin_addr.s_addr);
    freeaddrinfo(found);
    return u"%1.%2.%3.%4"_s.arg(ip >> 24).arg((ip >> 16) & 0xFF).arg((ip >> 8) & 0xFF).arg(ip & 0xFF);
}

// Returns 0 for left, 1 for top, 2 for right and 3 for bottom, which is also the default. On a
// 1920x1080 screen a panel with Top 1040 gives 3 and one with Bottom 30 gives 1. A full-height
// panel passes both tests and is placed by its sides: Right 48 gives 0.
int TaskbarEdge(const std::optional<TEdgeRect>& panel, int screenWidth, int screenHeight)
{
    if (!panel)
        return 3;
    const int halfHeight = screenHeight / 2;
    const int halfWidth = screenWidth / 2;
    if (panel->Top >= halfHeight)
        return 3;
    if (panel->Bottom < halfHeight)
        return 1;
    if (panel->Right < halfWidth)
        return 0;
    if (panel->Left > halfWidth)
        return 2;
    return 3;
}

int GetTaskbarEdge(const TScreenMetrics* metrics)
{
    if (!metrics)
        return 3;
    const QRect screen = metrics->ScreenRect();
    return TaskbarEdge(PanelRectFromWorkArea(screen, metrics->WorkArea()), screen.width(), screen.height());
}

QString GetOSVersionText(int* code)
{
    if (code)
        *code = 255;
    return QSysInfo::prettyProductName() + u' ' + QSysInfo::kernelVersion();
}

// ---- files ----

qint64 FreeDiskSpace(const QString& path)
{
    if (!QDir::isAbsolutePath(path))
        return -1;
    QFileInfo place(QDir::cleanPath(path));
    // The target may not exist yet, so the nearest existing ancestor is measured: for
    // /home/a/new/file that can be /home/a.
    while (!place.exists() && !place.isRoot())
        place = QFileInfo(place.absolutePath());
    struct statvfs stats { };
    if (statvfs(QFile::encodeName(place.absoluteFilePath()).constData(), &stats) != 0)
        return -1;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize.
    return qint64(stats.f_bavail) * qint64(stats.f_frsize);
}

bool HasFreeDiskSpace(const QString& path, qint64 size, const TFreeSpaceProbe& probe)
{
    // The size may come from a peer: a negative one is no size, and twice a huge one must not
    // overflow into a small number.
    if (size < 0)
        return false;
    const qint64 free = probe(path);
    // More than twice the size must be free: for size 50, 100 is too little and 101 is enough. The
    // halved test runs first and keeps 2 * size within range; a failed probe's -1 is refused.
    return free >= 0 && free / 2 >= size && free > 2 * size;
}

qint64 GetFileSizeOrMinusOne(const QString& path)
{
    QFile file(path);
    // Directories are refused, and opening the file makes an unreadable one give -1 too.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return -1;
    return file.size();
}

QString GetTransferFilePath(const TPrefController& prefs, const QString& path)
{
    qsizetype last = path.size() - 1;
    // Backslash and colon also separate, so "C:\in\a.txt" yields "a.txt", which is then placed
    // under xfer_path.
    while (last >= 0 && path.at(last) != u'/' && path.at(last) != u'\\' && path.at(last) != u':')
        --last;
    const QString name = last > 0 ? path.mid(last + 1) : path.mid(last < 0 ? 0 : 1);
    // A name from a peer must not climb out of the folder.
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        return {};
    if (last <= 0)
        return path;
    QString folder = prefs.GetString(u"xfer_path"_s);
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + name;
}

void ListSubfolders(const QString& folder, QStringList& names)
{
    // Names are appended, so whatever the caller's list already holds stays.
    names += QDir(folder).entryList(
        QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

bool IsPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        return false;
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20)
            return false;
    return true;
}

bool IsGuidFileName(const QString& name)
{
    static const QRegularExpression guid(
        u"^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}$"_s);
    // Only the part before the first dot is tested, so any extension, even a double one, is
    // accepted; the braces are required.
    const qsizetype dot = name.indexOf(u'.');
    return guid.match(dot < 0 ? name : name.left(dot)).hasMatch();
}

// ---- text ----

QString PlainToolTip(const QString& text)
{
    // Qt would render markup found in a tooltip; escaping it inside a qt element shows "<b>"
    // literally.
    return Qt::mightBeRichText(text) ? u"<qt>"_s + text.toHtmlEscaped() + u"</qt>"_s : text;
}

bool ParseDateText(const QString& text, QDate& date)
{
    const QString trimmed = Trim(text);
    if (trimmed.isEmpty())
        return false;
    QString groups[3];
    int group = 0;
    // Digits fill year, month and day, and any other character but a space starts the next group.
    // "2024-3-5" gives 2024, 3 and 5; "2024--3-5" leaves the second group empty and fails. Digits
    // past the third group are ignored.
    for (const QChar c : trimmed) {
        if (c == u' ')
            continue;
        if (c >= u'0' && c <= u'9') {
            if (group < 3)
                groups[group] += c;
        } else {
            ++group;
        }
    }
    int numbers[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        // Nine digits always fit an int; a longer group leaves ok false and is refused, as is an
        // empty one.
        numbers[i] = groups[i].size() <= 9 ? groups[i].toInt(&ok) : 0;
        if (!ok)
            return false;
    }
    if (numbers[0] < 1 || numbers[0] > 9999)
        return false;
    const QDate parsed(numbers[0], numbers[1], numbers[2]);
    if (!parsed.isValid())
        return false;
    // Written only after every check, so a failed parse leaves the caller's date as it was.
    date = parsed;
    return true;
}

} // namespace rilo
