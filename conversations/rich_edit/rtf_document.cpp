/*
 * Grows the document at its end: text and pictures go to the last paragraph, which has to exist,
 * so the paragraph list must not be emptied.
 */
#include "conversations/rich_edit/rtf_document.h"

namespace rilo {

void TRtfDocument::AppendText(const QString& text, const TRtfCharFormat& format)
{
    if (text.isEmpty())
        return;
    auto& runs = paragraphs.back().runs;
    if (!runs.empty() && !runs.back().isPicture && runs.back().format == format) {
        runs.back().text += text;
        return;
    }
    TRtfRun run;
    run.text = text;
    run.format = format;
    runs.push_back(std::move(run));
}

void TRtfDocument::AppendPicture(
    const QByteArray& dib, std::optional<int> userValue, const TRtfCharFormat& format)
{
    TRtfRun run;
    run.isPicture = true;
    run.dib = dib;
    run.userValue = userValue;
    run.format = format;
    paragraphs.back().runs.push_back(std::move(run));
}

void TRtfDocument::EndParagraph(TRtfParaFormat format)
{
    paragraphs.back().format = format;
    paragraphs.emplace_back();
    // The new paragraph begins with the format of the one just ended and keeps it until its own
    // end sets another.
    paragraphs.back().format = format;
}

} // namespace rilo
