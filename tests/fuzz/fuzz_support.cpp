#include "fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

using namespace Qt::StringLiterals;

#include <cstring>
#include <string>

namespace rilo::fuzz {

QString DecodeText(const std::uint8_t* data, std::size_t size, bool utf8)
{
    if (utf8)
        return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    return QString::fromStdU16String(units);
}

QString ScratchFolder()
{
    static const QString folder = [] {
        // In memory where the machine has such a folder: the targets write files at every run.
        const QString base = QFileInfo(u"/dev/shm"_s).isWritable() ? u"/dev/shm"_s : QDir::tempPath();
        QString path = base + u"/rilo-fuzz-"_s + QString::number(QCoreApplication::applicationPid());
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return QFileInfo(path).canonicalFilePath();
    }();
    return folder;
}

void ClearScratch()
{
    QDir folder(ScratchFolder());
    for (const QFileInfo& entry : folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

QString ScratchFile(const QString& name, const std::uint8_t* data, std::size_t size)
{
    const QString path = ScratchFolder() + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    return path;
}

bool NothingOutside(const QString& folder)
{
    const QString root = QFileInfo(folder).canonicalFilePath() + u'/';
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        // A link the input made would be a way out; none of the readers makes one.
        if (entry.isSymLink())
            return false;
        if (!(entry.canonicalFilePath() + u'/').startsWith(root))
            return false;
    }
    return true;
}

} // namespace rilo::fuzz

// Refusals are logged; thousands of them a second would only slow the runs down.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}
