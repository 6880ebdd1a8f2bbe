/*
 * Keeps unsent call records in memory grouped by day and carries them to and from an XML spool
 * file. Load parses the file, drops days that are too old and passes each record through AddItem,
 * which files it by its start time; Save turns the day lists back into the same tag layout and
 * replaces the file. Load adds to what is held rather than replacing it, and Save leaves the lists
 * filled, so a caller that wants them empty calls Clear.
 */
#include "telephony/report_file_voip.h"

#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"
#include "core/xml_utils.h"
#include "platform/system_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Whole days between midnight of the date and now, counted on the wall clock.
int WholeDaysBetween(const QDate& date, const QDateTime& now)
{
    // The time of day counts as a fraction of a day. From 10 May to 12 May 18:00 is 2.75, so 2; a
    // date ahead of now counts by its distance too: 12 May seen from 10 May 06:00 is -1.75, so 1.
    const double days = static_cast<double>(now.date().toJulianDay() - date.toJulianDay())
                        + now.time().msecsSinceStartOfDay() / 86400000.0;
    return static_cast<int>(std::floor(std::fabs(days)));
}

// Fields of an unknown type are ignored, and a missing one leaves the constructor's value: a
// record without an id field keeps its new GUID, and a time that does not parse stays 0.
void SetField(TReportInfo_VOIP& record, const QString& type, const QString& value)
{
    if (type == "id"_L1) {
        record.Id = value;
    } else if (type == "callid"_L1) {
        record.callid = value;
    } else if (type == "calledid"_L1) {
        record.calledid = value;
    } else if (type == "username"_L1) {
        record.username = value;
    } else if (type == "ipaddr"_L1) {
        record.ipaddr = value;
    } else if (type == "siptype"_L1) {
        record.siptype = value;
    } else if (type == "starttime"_L1) {
        record.starttime = value;
    } else if (type == "time"_L1) {
        int seconds = 0;
        if (TryStrToInt(value, seconds))
            record.time = seconds;
    } else if (type == "callstatus"_L1) {
        record.callstatus = value;
    } else if (type == "code"_L1) {
        record.code = value;
    } else if (type == "keyid"_L1) {
        record.keyid = value;
    }
}

void AddField(TXMLTag& item, const QString& type, const QString& value)
{
    item.AddChildWithText(u"field"_s, value)->SetAttr(u"type"_s, type);
}

} // namespace

// ---- TReportInfoList_VOIP ----

bool TReportInfoList_VOIP::AddItem(const TReportInfo_VOIP& item)
{
    const std::optional<QDateTime> start = DateStrConvert::StrToDateTimeFixed(item.starttime);
    if (!start)
        return false;
    // The day is the key of the outer list, so the same id under two different days is kept twice.
    const QString day = DateStrConvert::FormatDateTimeByName(u"yyyy-mm-dd"_s, *start);
    int dayIndex = IndexOf(day);
    if (dayIndex < 0)
        dayIndex = Add(day, std::make_unique<TReportInfoListOfOneDay_VOIP>(day));
    TReportInfoListOfOneDay_VOIP* dayList = Objects(dayIndex);

    // The list holds its own copy, without a controller, so the caller's record may go away.
    auto copy = std::make_unique<TReportInfo_VOIP>(nullptr);
    copy->Assign(item);
    const int existing = dayList->IndexOf(item.Id);
    if (existing >= 0)
        dayList->SetObject(existing, std::move(copy));
    else
        dayList->Add(item.Id, std::move(copy));
    return true;
}

int TReportInfoList_VOIP::RecordCount() const
{
    int count = 0;
    for (int i = 0; i < Count(); ++i)
        count += Objects(i)->Count();
    return count;
}

// ---- TXMLReportFile_VOIP ----

TXMLReportFile_VOIP::TXMLReportFile_VOIP(const QString& fileName, int keepDays, TNowFunction now)
    : fileName_(fileName), keepDays_(keepDays), now_(std::move(now))
{
}

bool TXMLReportFile_VOIP::IsPlaced() const
{
    return QDir::isAbsolutePath(fileName_);
}

void TXMLReportFile_VOIP::Load()
{
    if (!IsPlaced())
        return;
    QFile file(fileName_);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    TXMLTagParser parser;
    parser.ParseString(AnsiToWide(file.readAll()), QString());
    const std::unique_ptr<TXMLTag> root = parser.PopTag();
    if (!root)
        return;

    // Read once, so that all days are measured against the same moment.
    const QDateTime now = NowFrom(now_);
    for (TXMLTag* info : root->ChildTagsNamed(u"info"_s)) {
        if (keepDays_ > 0) {
            // The attribute decides only whether the day is too old; AddItem groups by start time.
            // With 3 keep-days at 12 May 18:00, 10 May (2 days) stays and 9 May (3 days) goes.
            const std::optional<QDate> date = DateStrConvert::StrToDateFixed(info->GetAttr(u"date"_s));
            if (!date || WholeDaysBetween(*date, now) >= keepDays_)
                continue;
        }
        for (TXMLTag* item : info->ChildTagsNamed(u"item"_s)) {
            TReportInfo_VOIP record(nullptr);
            for (TXMLTag* field : item->ChildTagsNamed(u"field"_s))
                SetField(record, field->GetAttr(u"type"_s), field->Text());
            items_.AddItem(record);
        }
    }
}

void TXMLReportFile_VOIP::Save()
{
    TXMLTag root(u"rilovoipinfo"_s);
    bool any = false;
    for (int d = 0; d < items_.Count(); ++d) {
        const TReportInfoListOfOneDay_VOIP* day = items_.Objects(d);
        if (day->Count() == 0)
            continue;
        any = true;
        TXMLTag* info = root.AddChild(u"info"_s);
        info->SetAttr(u"date"_s, day->Date);
        for (int r = 0; r < day->Count(); ++r) {
            const TReportInfo_VOIP* record = day->Objects(r);
            TXMLTag* item = info->AddChild(u"item"_s);
            AddField(*item, u"id"_s, record->Id);
            AddField(*item, u"callid"_s, record->callid);
            AddField(*item, u"calledid"_s, record->calledid);
            AddField(*item, u"username"_s, record->username);
            AddField(*item, u"ipaddr"_s, record->ipaddr);
            AddField(*item, u"siptype"_s, record->siptype);
            AddField(*item, u"starttime"_s, record->starttime);
            AddField(*item, u"time"_s, QString::number(record->time));
            AddField(*item, u"callstatus"_s, record->callstatus);
            AddField(*item, u"code"_s, record->code);
            AddField(*item, u"keyid"_s, record->keyid);
        }
    }

    if (!IsPlaced()) {
        // Without a data folder the records are not kept: nothing is written beside the
        // working folder.
        if (any)
            throw std::runtime_error("no data folder: the unsent call records are not kept");
        return;
    }
    // A file left behind would bring back records at the next Load that are no longer held.
    if (!any) {
        if (QFileInfo::exists(fileName_) && !QFile::remove(fileName_))
            throw std::runtime_error("cannot delete the call-record spool " + fileName_.toStdString());
        return;
    }

    const QByteArray bytes = WideToAnsi(root.ToXml()) + "\r\n";
    const QString folder = QFileInfo(fileName_).absolutePath();
    // QSaveFile does not create folders; mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create the folder " + folder.toStdString());
    QSaveFile file(fileName_);
    // The checks stop at the first failure, so commit runs only after a complete write; without
    // commit the old file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("cannot write the call-record spool " + fileName_.toStdString() + ": "
                                 + file.errorString().toStdString());
}

} // namespace rilo
