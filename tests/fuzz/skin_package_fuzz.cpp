// libFuzzer target for skin packages (".qsk"): the header, the index of names and sizes and the
// zlib entries, unpacked into a scratch skins root. Whatever the package says, nothing is
// written outside the skin's folder, and a refused package leaves no files at all. Built only
// by tools/fuzz.sh.

#include "fuzz_support.h"
#include "shell/preferences/skin_package.h"

#include <QDir>
#include <QFileInfo>

#include <cstdint>

using namespace Qt::StringLiterals;
using namespace rilo;
using rilo::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ClearScratch();
    const QString package = fuzz::ScratchFile(u"Blue.qsk"_s, data, size);
    const QString root = fuzz::ScratchFolder() + u"/Skins/"_s;
    QDir().mkpath(root);
    const QString target = root + u"Blue"_s;

    const int result = ExtractSkinPackage(target, package, nullptr);
    Check(result >= kSkinPackageBad);
    Check(fuzz::NothingOutside(root));
    // Nothing but the skin's folder appears in the root (the staging folder is gone too).
    const QStringList made = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    Check(made.isEmpty() || made == QStringList { u"Blue"_s });
    if (result <= 0)
        Check(!QFileInfo::exists(target) || QDir(target).isEmpty());
    return 0;
}
