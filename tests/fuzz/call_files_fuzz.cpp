// libFuzzer target for the recent-call and call-record files: the tolerant reader that skips
// what it cannot read, the recent-call entries, and the record file's numbers and events.
// What the recent-call reader takes is written back and reads the same. Built only by
// tools/fuzz.sh.

#include "core/xml_tag.h"
#include "fuzz_support.h"
#include "telephony/call_records.h"
#include "telephony/recent_calls.h"

#include <QDateTime>
#include <QDir>

#include <cstdint>

using namespace Qt::StringLiterals;
using namespace rilo;
using rilo::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    ReadTolerantTree(text);

    const std::vector<TCallerInfo> entries = TRecentCallList::ParseText(text);
    Check(entries.size() <= static_cast<std::size_t>(TRecentCallList::kMaxEntries));
    const QByteArray bytes = TRecentCallList::FileBytes(entries);
    const std::vector<TCallerInfo> again = TRecentCallList::ParseText(QString::fromUtf8(bytes));
    Check(again.size() == entries.size());

    fuzz::ClearScratch();
    TCallFileEnvironment environment;
    environment.ProgramFolder = fuzz::ScratchFolder() + u'/';
    environment.UserName = [] { return u"100001001"_s; };
    environment.Toast = [](const QString&) {};
    environment.FreeSpace = [](const QString&) { return qint64(1) << 40; };
    environment.Now = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); };
    TCallRecordFile records(environment);
    QDir().mkpath(fuzz::ScratchFolder() + u"/Rilo/RecordCall"_s);
    fuzz::ScratchFile(u"Rilo/RecordCall/100001001.xml"_s, data, size);
    const QStringList numbers = records.Numbers();
    for (const QString& number : numbers)
        records.Events(number);
    // A new event keeps every number that could be read.
    Check(records.AddRecord(u"95105888"_s, u"A B"_s, 1));
    const QStringList after = records.Numbers();
    Check(after.contains(u"95105888"_s));
    for (const QString& number : numbers)
        Check(after.contains(number));
    return 0;
}
