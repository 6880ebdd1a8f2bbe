// Writes "Language/lanchs.ini" (GBK) and "Language/lanchs1.ini" (Big5) under the data
// folder given on the command line.

#include "text/language_strings.h"

#include <QDir>
#include <QSaveFile>

#include <cstdio>

namespace {

bool WriteWhole(const QString& fileName, const QByteArray& bytes)
{
    // QSaveFile collects the bytes in a temporary file and replaces the target only in commit, so
    // a failed write leaves an existing language file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        std::fprintf(stderr, "write_language_files: cannot write %s: %s\n", qPrintable(fileName),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_language_files DATA_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder + QStringLiteral("/Language"))) {
        std::fprintf(stderr, "write_language_files: cannot create %s/Language\n", argv[1]);
        return 1;
    }
    // The second file is not attempted when the first fails. Exit codes are 0 for both files
    // written, 1 for a folder or file that failed and 2 for wrong arguments.
    const bool ok = WriteWhole(folder + u'/' + QString::fromLatin1(rilo::kLanguageFileGb), rilo::LanguageFileBytes(936))
        && WriteWhole(folder + u'/' + QString::fromLatin1(rilo::kLanguageFileBig5), rilo::LanguageFileBytes(950));
    return ok ? 0 : 1;
}
