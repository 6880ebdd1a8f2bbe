#pragma once

#include "telephony/call_files.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace rilo {

class TXMLTag;

// One event of a called number.
struct TCallRecordEvent {
    QString name; // the callee's name, blanks as "_"
    QString mode; // the event kind's text
    QString time; // local date and time in the locale's format

    bool operator==(const TCallRecordEvent&) const = default;
};

// Event kinds: 0 dialled, 1 connected, 2 hung up.
enum class TCallRecordKind { Dialled = 0, Connected = 1, HungUp = 2 };

// Every dialled, connected and hung-up event per called number, kept in
// "Rilo/RecordCall/<user>.xml" of the program folder.
class TCallRecordFile {
public:
    explicit TCallRecordFile(TCallFileEnvironment environment);
    ~TCallRecordFile();

    QString FileName() const { return environment_.FileName(QStringLiteral("RecordCall")); }

    // The text stored for a kind (TfrmRecordCall.ModeText).
    static QString ModeText(int kind);
    // The locale's date and time text of a moment.
    static QString TimeText(const QDateTime& moment);

    // Appends one event. A file with entries that cannot be read keeps every other entry.
    // False when nothing was written (no folder, too little space: a toast says which).
    bool AddRecord(const QString& number, const QString& name, int kind);

    // The numbers of the file, in order.
    QStringList Numbers() const;
    // The events of a number, in order; empty for a number the file lacks.
    std::vector<TCallRecordEvent> Events(const QString& number) const;

private:
    TCallFileEnvironment environment_;
};

} // namespace rilo
