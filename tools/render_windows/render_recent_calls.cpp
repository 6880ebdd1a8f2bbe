// The recent-calls list and the call-record window.

#include "render_registry.h"

#include "telephony/call_windows.h"
#include "text/language_strings.h"

#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// User name and clock are fixed, so the pictures do not change from run to run. The caller must
// keep the folder alive while a window uses the services, as its destructor deletes the directory.
rilo::TCallWindowServices Services(const QTemporaryDir& folder)
{
    rilo::LoadLanguageStrings(QString(), 936);
    rilo::TCallWindowServices services;
    services.Files.ProgramFolder = folder.path();
    services.Files.UserName = [] { return u"100001001"_s; };
    services.Files.Now = [] { return QDateTime(QDate(2026, 12, 17), QTime(8, 5, 9)); };
    return services;
}

} // namespace

RILO_RENDER("recent_calls")
{
    const QTemporaryDir folder;
    const rilo::TCallWindowServices services = Services(folder);
    rilo::TfrmRecentCall form(services);
    shots.Shot(u"empty"_s, form);

    // Eleven entries, enough for the list to need two page turns to reach its end. They share one
    // number and address and differ in the name, with a long one and a bare phone number among
    // them.
    const QString names[] = { u"演示甲"_s, u"13800138000"_s, u"自动应答"_s, u"张三"_s, u"李四"_s, u"王五"_s,
        u"非常非常长的联系人名字"_s, u"赵六"_s, u"钱七"_s, u"孙八"_s, u"周九"_s };
    for (const QString& name : names)
        form.AddEntry(name, u"100001002"_s, {}, u"100001002@127.0.0.1"_s, false, false);
    shots.Shot(u"first_page"_s, form);
    form.DownClick();
    shots.Shot(u"second_page"_s, form);
    form.DownClick();
    shots.Shot(u"last_page"_s, form);
}

RILO_RENDER("call_records")
{
    const QTemporaryDir folder;
    const rilo::TCallWindowServices services = Services(folder);
    rilo::TfrmRecordCall form(services);
    shots.Shot(u"empty"_s, form);
    // Three records of the same number differ in the last argument, 0 to 2, so that the kinds can
    // be compared side by side.
    form.AddRecord(u"100001002"_s, u"演示 乙"_s, 0);
    form.AddRecord(u"100001002"_s, u"演示 乙"_s, 1);
    form.AddRecord(u"100001002"_s, u"演示 乙"_s, 2);
    form.AddRecord(u"13800138000"_s, u"张三"_s, 0);
    // Picks the number with three of the four records; the fourth belongs to 13800138000.
    form.ShowNumber(u"100001002"_s);
    shots.Shot(u"events"_s, form);
}
