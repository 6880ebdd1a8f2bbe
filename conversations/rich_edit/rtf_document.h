#pragma once

// The rich text that the RTF reader gives and the RTF writer takes: paragraphs of runs of
// text or pictures, each run with its character attributes. It needs no widget, so the reader
// runs anywhere (the fuzz target included).

#include <QByteArray>
#include <QRgb>
#include <QString>

#include <optional>
#include <vector>

namespace rilo {

struct TRtfCharFormat {
    QString face;
    int halfPoints = 24; // RTF's default size, 12 points
    std::optional<QRgb> color; // none: the automatic (default) colour
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;

    bool operator==(const TRtfCharFormat&) const = default;
};

// Indents in twips as RTF keeps them: left indent of every line, and the first line's indent
// relative to it.
struct TRtfParaFormat {
    int leftIndent = 0;
    int firstIndent = 0;

    bool operator==(const TRtfParaFormat&) const = default;
};

// A run of text (tab as '\t', a line break inside the paragraph as U+2028) or one picture.
struct TRtfRun {
    QString text;
    bool isPicture = false;
    QByteArray dib; // the picture as a device-independent bitmap: header, colours, pixels
    std::optional<int> userValue; // the image index an embedded picture carries
    TRtfCharFormat format;

    bool operator==(const TRtfRun&) const = default;
};

struct TRtfParagraph {
    TRtfParaFormat format;
    std::vector<TRtfRun> runs;

    bool operator==(const TRtfParagraph&) const = default;
};

// Paragraphs in order; every one but the last ended with a paragraph mark. Never empty.
struct TRtfDocument {
    std::vector<TRtfParagraph> paragraphs { TRtfParagraph {} };

    bool operator==(const TRtfDocument&) const = default;

    // Appends text in a format, joining it to the last run when the format is the same.
    void AppendText(const QString& text, const TRtfCharFormat& format);
    void AppendPicture(const QByteArray& dib, std::optional<int> userValue, const TRtfCharFormat& format);
    // Ends the current paragraph with the given format and starts a new one.
    void EndParagraph(TRtfParaFormat format);
};

} // namespace rilo
