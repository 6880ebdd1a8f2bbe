/*
 * Lays out history entries as a text table and saves it. Columns are padded by code-page bytes,
 * and the finished text passes through the same code page before it is stored as UTF-8. Saving
 * goes through WriteFileWhole, so a failed export does not leave a half-written file under the
 * chosen name.
 */
#include "conversations/history_export.h"

#include "conversations/history_file.h"
#include "core/xml_tag.h"
#include "platform/system_text.h"
#include "text/language_strings.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

constexpr int kFieldWidth = 14;

} // namespace

THistoryExportTitles HistoryExportTitles()
{
    return { LangStr("ChatRecord", "1007_fac"), LangStr("ChatRecord", "1008_fac"),
        LangStr("ChatRecord", "1009_fac"), LangStr("ChatRecord", "1010_fac"),
        LangStr("ChatRecord", "1011_fac") };
}

QString PadToCodePageWidth(const QString& text, int width)
{
    // Two Chinese characters under 936 take 4 bytes, so a field of 14 gets 10 blanks.
    const qsizetype used = WideToAnsi(text).size();
    return used >= width ? text : text + QString(width - used, u' ');
}

QString HistoryExportText(const TXMLTag& newestFirst, const THistoryExportTitles& titles)
{
    QString out;
    for (const QString& title : { titles.Date, titles.Time, titles.From, titles.To })
        out += PadToCodePageWidth(title, kFieldWidth);
    out += titles.Content + u"\r\n"_s;
    for (const TXMLTag* entry : newestFirst.ChildTags()) {
        // The break comes before each entry, which leaves an empty line under the titles and none
        // at the end.
        out += u"\r\n"_s;
        for (const char* name : { "Date", "Time", "fromnick", "tonick" })
            out += PadToCodePageWidth(entry->GetAttr(QLatin1String(name)), kFieldWidth);
        out += entry->ChildText(u"body"_s);
    }
    return out;
}

QString ExportFileName(const QString& chosen)
{
    // Only the last path part is examined, so a dot in a folder name is not taken for an
    // extension.
    const QString name = QFileInfo(chosen).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return chosen + u".txt"_s;
    // A name such as "log." already has its dot and becomes "log.txt".
    if (dot == name.size() - 1)
        return chosen + u"txt"_s;
    return chosen;
}

bool WriteHistoryExport(
    const QString& fileName, const TXMLTag& newestFirst, const THistoryExportTitles& titles)
{
    return WriteFileWhole(fileName, RestrictToAnsi(HistoryExportText(newestFirst, titles)).toUtf8());
}

} // namespace rilo
