#pragma once

#include "core/wide_string_list.h"
#include "telephony/date_str_convert.h"
#include "telephony/report_info_voip.h"

#include <QString>

namespace rilo {

// One day's spooled records, keyed by record id.
class TReportInfoListOfOneDay_VOIP : public TStringList<TReportInfo_VOIP> {
public:
    explicit TReportInfoListOfOneDay_VOIP(const QString& date) : Date(date) {}

    QString Date; // "yyyy-mm-dd"
};

// The spooled records by day ("yyyy-mm-dd"), in the order the days were first added.
class TReportInfoList_VOIP : public TStringList<TReportInfoListOfOneDay_VOIP> {
public:
    // Stores a copy under the day of its start time (a record with the same id on that day is
    // replaced); false, and nothing stored, when the start time does not parse.
    bool AddItem(const TReportInfo_VOIP& item);
    // Records over all days.
    int RecordCount() const;
};

// The spool file of unsent call records: one line in the system code page, ended by CR LF:
// <rilovoipinfo><info date="yyyy-mm-dd"><item><field type="id">...</field>...</item></info>...
class TXMLReportFile_VOIP {
public:
    TXMLReportFile_VOIP(const QString& fileName, int keepDays, TNowFunction now = {});

    const QString& FileName() const { return fileName_; }
    // Whether the file has a place: an absolute name. An empty or relative name (no data
    // folder) reads nothing and writes nothing.
    bool IsPlaced() const;
    int KeepDays() const { return keepDays_; }

    // Adds the file's records to the day lists. A missing or unreadable file adds nothing;
    // with keep-days above 0 a day whose date is keep-days or more whole days away from now
    // (or does not parse) is dropped, and so is a record whose start time does not parse.
    void Load();
    // Writes the day lists (through a temporary file renamed over the old one), or deletes
    // the file when no record is held. Throws std::runtime_error when the file cannot be
    // written, or when records are held and the file has no place.
    void Save();

    bool AddItem(const TReportInfo_VOIP& item) { return items_.AddItem(item); }
    TReportInfoList_VOIP& Items() { return items_; }
    const TReportInfoList_VOIP& Items() const { return items_; }
    void Clear() { items_.Clear(); }

private:
    QString fileName_;
    int keepDays_;
    TNowFunction now_;
    TReportInfoList_VOIP items_;
};

} // namespace rilo
