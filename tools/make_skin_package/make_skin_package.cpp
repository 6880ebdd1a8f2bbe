// make_skin_package: writes a ".qsk" skin package.
//
//   make_skin_package [--entry NAME=FILE]... OUTPUT [FOLDER]
//
// Every file below FOLDER becomes an entry named by its path relative to FOLDER with "\"
// between the parts, in name order; each --entry adds FILE under NAME as written (any text,
// so that damaged packages can be made too). The package: byte 3, "qvf", version byte 1, the
// index length (32-bit signed, little-endian), the index of "name|size" lines ended by CR LF
// in the system code page, then each entry's zlib stream in index order.

#include "platform/system_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <zlib.h>

#include <cstdio>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct TEntry {
    QString name;
    QString file;
};

int Fail(const QString& text)
{
    std::fprintf(stderr, "make_skin_package: %s\n", qUtf8Printable(text));
    return 1;
}

// The file as one complete zlib stream; empty when it cannot be read.
QByteArray Compressed(const QString& fileName, bool& ok)
{
    QFile file(fileName);
    ok = file.open(QIODevice::ReadOnly);
    if (!ok)
        return {};
    const QByteArray plain = file.readAll();
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    QByteArray packed(static_cast<qsizetype>(size), Qt::Uninitialized);
    ok = compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
             reinterpret_cast<const Bytef*>(plain.constData()), static_cast<uLong>(plain.size()),
             Z_BEST_COMPRESSION)
        == Z_OK;
    packed.resize(static_cast<qsizetype>(size));
    return packed;
}

std::vector<TEntry> FolderEntries(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files += QDir(folder).relativeFilePath(it.next());
    files.sort();
    std::vector<TEntry> entries;
    for (const QString& relative : std::as_const(files))
        entries.push_back({ QString(relative).replace(u'/', u'\\'), QDir(folder).filePath(relative) });
    return entries;
}

QByteArray LittleEndian32(qint32 value)
{
    const auto bits = static_cast<quint32>(value);
    QByteArray bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>((bits >> shift) & 0xff);
    return bytes;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    std::vector<TEntry> named;
    QStringList positional;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == "--entry"_L1 && i + 1 < args.size()) {
            const QString pair = args[++i];
            const qsizetype equals = pair.lastIndexOf(u'=');
            if (equals <= 0)
                return Fail(u"--entry needs NAME=FILE"_s);
            named.push_back({ pair.left(equals), pair.mid(equals + 1) });
        } else {
            positional += args[i];
        }
    }
    if (positional.isEmpty() || positional.size() > 2)
        return Fail(u"usage: make_skin_package [--entry NAME=FILE]... OUTPUT [FOLDER]"_s);

    std::vector<TEntry> entries
        = positional.size() == 2 ? FolderEntries(positional[1]) : std::vector<TEntry> {};
    entries.insert(entries.end(), named.begin(), named.end());

    QString index;
    QByteArray data;
    for (const TEntry& entry : entries) {
        bool ok = false;
        const QByteArray packed = Compressed(entry.file, ok);
        if (!ok)
            return Fail(u"cannot read "_s + entry.file);
        index += entry.name + u'|' + QString::number(packed.size()) + u"\r\n"_s;
        data += packed;
    }
    const QByteArray indexBytes = rilo::WideToAnsi(index);

    QSaveFile out(positional[0]);
    if (!out.open(QIODevice::WriteOnly))
        return Fail(u"cannot write "_s + positional[0]);
    out.write(QByteArray("\x03qvf\x01", 5));
    out.write(LittleEndian32(static_cast<qint32>(indexBytes.size())));
    out.write(indexBytes);
    out.write(data);
    if (!out.commit())
        return Fail(u"cannot write "_s + positional[0]);
    return 0;
}
