#pragma once

// The history viewer's export to a text file.

#include <QString>

namespace rilo {

class TXMLTag;

// The column titles (ChatRecord/1007_fac to 1011_fac).
struct THistoryExportTitles {
    QString Date;
    QString Time;
    QString From;
    QString To;
    QString Content;
};
THistoryExportTitles HistoryExportTitles();

// The text left-aligned in a field of width characters of the system code page (a Chinese
// character counts two); a longer text is kept whole.
QString PadToCodePageWidth(const QString& text, int width);

// The export of a newest-first list: the title line, then per entry, newest first, CR LF,
// Date, Time, fromnick and tonick in fields of 14 and the body text.
QString HistoryExportText(const TXMLTag& newestFirst, const THistoryExportTitles& titles);

// The chosen name with ".txt" when its extension is empty or ".".
QString ExportFileName(const QString& chosen);

// Writes the export whole as UTF-8 of text passed through the system code page; false when
// it cannot.
bool WriteHistoryExport(
    const QString& fileName, const TXMLTag& newestFirst, const THistoryExportTitles& titles);

} // namespace rilo
