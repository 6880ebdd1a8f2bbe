/*
 * Switches the client's start at login on and off by writing or removing one desktop entry in the
 * user's autostart folder. The file itself is the only state: AutostartEnabled looks for it and
 * SetAutostart creates or deletes it. AutostartEntry makes the contents, passing the launcher's
 * path first through ExecArgument and then through EntryValue, because a reader undoes the two
 * layers of escaping in the opposite order.
 */
#include "shell/preferences/options_autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// One argument of an Exec line: quoted when it holds a character the line reserves, with
// the characters that quoting does not protect escaped.
QString ExecArgument(const QString& argument)
{
    static const QString reserved = u" \t\n\"'\\><~|&;$*?#()`"_s;
    bool quote = false;
    for (const QChar c : argument)
        quote = quote || reserved.contains(c);
    QString out;
    for (const QChar c : argument) {
        // The four characters escaped here are all in the reserved set, so they also force the
        // quotes: "/opt/a$b/rilo" becomes "/opt/a\$b/rilo" within quotes.
        if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            out += u'\\';
        out += c;
    }
    // A single percent sign would start a field code in an Exec line. It does not call for quotes:
    // /a%b becomes /a%%b.
    out.replace(u"%"_s, u"%%"_s);
    return quote ? u'"' + out + u'"' : out;
}

// A string value of a desktop entry: backslashes doubled, line breaks escaped.
QString EntryValue(const QString& value)
{
    QString out = value;
    // Backslashes go first; otherwise those added for the line breaks would be doubled too.
    out.replace(u"\\"_s, u"\\\\"_s).replace(u"\n"_s, u"\\n"_s).replace(u"\r"_s, u"\\r"_s);
    return out;
}

} // namespace

QString AutostartEntryFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + u"/autostart/RILO.desktop"_s;
}

QByteArray AutostartEntry(const QString& programFolder)
{
    // cleanPath drops the trailing slash, so "/opt/rilo/" gives the launcher "/opt/rilo/rilo"
    // without a double slash.
    const QString folder = QDir::cleanPath(QFileInfo(programFolder).absoluteFilePath());
    const QString launcher = folder + u'/' + QLatin1String(kAutostartLauncher);
    return u"[Desktop Entry]\nType=Application\nName=RILO\nExec=%1\nPath=%2\nTerminal=false\n"_s
        .arg(EntryValue(ExecArgument(launcher)), EntryValue(folder))
        .toUtf8();
}

bool AutostartEnabled()
{
    // Only the file's presence counts; an entry written for another program folder also reads as
    // enabled.
    return QFileInfo::exists(AutostartEntryFile());
}

bool SetAutostart(bool enabled, const QString& programFolder)
{
    const QString file = AutostartEntryFile();
    // Removing an entry that does not exist counts as success.
    if (!enabled)
        return !QFileInfo::exists(file) || QFile::remove(file);
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed open
    // or short write leaves the old entry as it was.
    QSaveFile entry(file);
    const QByteArray bytes = AutostartEntry(programFolder);
    return entry.open(QIODevice::WriteOnly) && entry.write(bytes) == bytes.size() && entry.commit();
}

} // namespace rilo
