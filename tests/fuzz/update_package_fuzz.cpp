// libFuzzer target for what the updater reads from the update server: the version and release
// notes documents through the tag reader, and the package archive's entry names. The first
// byte chooses: bit 0 set, the rest is a ZIP archive whose entries are checked and extracted
// into a scratch folder (nothing may land outside it); clear, the rest is a document (UTF-8)
// read along the paths the updater asks for. Built only by tools/fuzz.sh.

#include "fuzz_support.h"
#include "updater/launcher/zip_extractor.h"
#include "updater/tag_reader.h"

#include <QDir>
#include <QStringList>

#include <cstdint>

using namespace Qt::StringLiterals;
using namespace rilo;
using namespace rilo::updater;
using rilo::fuzz::Check;

namespace {

void ReadDocument(const QString& text)
{
    CTagReader reader;
    if (reader.SetDocument(u"upcontrol"_s, text) != -1) {
        Check(reader.Document().isEmpty());
        return;
    }
    for (const QString& path : { u"upcontrol/patch"_s, u"upcontrol/rilo"_s, u"upcontrol/scontent"_s,
             u"upcontrol/tcontent"_s, u"upcontrol"_s, u"upcontrol/a/b/patch"_s }) {
        const int found = reader.FindPath(path);
        Check(found == 0 || found == -1);
        if (found != 0)
            continue;
        for (const auto& [name, value] : reader.Attributes()) {
            QString read;
            Check(reader.GetAttribute(name, read) == 0 && read == value);
        }
        // Whatever was found lies in the document.
        Check(reader.Text().size() <= text.size());
    }
    QString scope = text;
    while (reader.FindChild(scope, u"a"_s) == 0 && !scope.isEmpty()) {
        const qsizetype before = scope.size();
        QString inner;
        reader.ParseElement(scope, u"patch"_s, inner);
        if (reader.FindChild(scope, u"a"_s) != 0 || scope.size() >= before)
            break;
    }
}

void ReadArchive(const std::uint8_t* data, std::size_t size)
{
    fuzz::ClearScratch();
    const QString file = fuzz::ScratchFile(u"update.zip"_s, data, size);
    CZipExtractor zip;
    if (!zip.Open(file))
        return;
    const QString out = fuzz::ScratchFolder() + u"/out"_s;
    Check(zip.SetOutputFolder(out));
    QString refused;
    const bool safe = zip.CheckEntryNames(&refused);
    Check(safe || !CZipExtractor::IsSafeEntryName(refused));
    int entries = 0;
    for (bool more = zip.GotoFirstEntry(); more && entries < 64; more = zip.GotoNextEntry(), ++entries) {
        ZipEntryInfo info;
        if (!zip.GetEntryInfo(info))
            continue;
        if (CZipExtractor::IsSafeEntryName(info.Name)) {
            Check(!info.Name.startsWith(u'/') && !info.Name.split(u'/').contains(u".."_s));
            if (info.UncompressedSize < 1024 * 1024)
                zip.ExtractEntry({}, false);
        } else {
            Check(zip.ExtractEntry({}, false) == CZipExtractor::TEntryResult::Failed);
        }
        zip.ReadEntry(4096);
    }
    zip.Close();
    Check(fuzz::NothingOutside(fuzz::ScratchFolder()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1)
        ReadArchive(data + 1, size - 1);
    else
        ReadDocument(fuzz::DecodeText(data + 1, size - 1, true));
    return 0;
}
