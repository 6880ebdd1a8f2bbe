#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QTextCursor>
#include <QTextEdit>
#include <QUrl>

#include <utility>
#include <vector>

namespace rilo {

struct TRtfDocument;

// Character attributes as the conversations set and read them. A link is text whose click the
// control reports (URLClick) instead of editing.
struct TCharAttributes {
    TCharAttributes() = default;
    TCharAttributes(QString face_, double size_, QColor color_, bool bold_ = false)
        : face(std::move(face_))
        , size(size_)
        , color(std::move(color_))
        , bold(bold_)
    {
    }

    QString face;
    double size = 9; // points
    QColor color = Qt::black;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool link = false;

    bool operator==(const TCharAttributes&) const = default;
};

// An embedded picture: its character position, the user value it carries (-1 for none) and
// what it shows.
struct TPictureObject {
    int position = -1;
    int userValue = -1;
    QImage image;
};

// Every message view and input box of the conversations: rich text with embedded pictures,
// read and written as UTF-16 text and as RTF. Positions count one character per picture and
// one per paragraph end.
class TQeRichEdit : public QTextEdit {
    Q_OBJECT

public:
    explicit TQeRichEdit(QWidget* parent = nullptr);

    // While one lives, the changes to the text reach the layout and the link scan together,
    // when the outermost ends: a message of many pieces is laid out and scanned for links
    // once, not once a piece. Positions and the text are up to date meanwhile; what depends on
    // the layout (scrolling) is done after it.
    class TBatch {
    public:
        explicit TBatch(TQeRichEdit& edit);
        ~TBatch();
        TBatch(const TBatch&) = delete;
        TBatch& operator=(const TBatch&) = delete;

    private:
        QPointer<QTextDocument> document_;
    };

    // The text, one character a position: "\r" ends a paragraph, "\v" breaks a line, U+FFFC
    // stands for a picture.
    QString Text() const;
    // Replaces everything with plain text ("\r\n", "\r" or "\n" end paragraphs, "\v" breaks a
    // line) in the default attributes.
    void SetText(const QString& text);
    int TextLength() const;

    // The whole text, or the selection, as RTF; and RTF in.
    QByteArray Rtf() const;
    QByteArray SelRtf() const;
    void SetRtf(const QByteArray& rtf);
    // Replaces the selection with the RTF and puts the caret after it.
    void InsertRtf(const QByteArray& rtf);

    // Selection by position; a length of -1 runs to the end. The caret is at its end.
    int SelStart() const;
    int SelLength() const;
    void SetSel(int start, int length);
    QString SelText() const;
    // Replaces the selection with plain text in the insertion attributes, caret after it.
    void InsertText(const QString& text);

    // The attributes at the start of the selection (with none, those of the next insertion),
    // and setting them for the selection and the next insertion.
    TCharAttributes SelAttributes() const;
    void SetSelAttributes(const TCharAttributes& attributes);
    // The attributes of text that has none of its own.
    TCharAttributes DefAttributes() const;
    void SetDefAttributes(const TCharAttributes& attributes);

    // Indents of the selection's paragraphs in points: the first line starts at the start
    // indent, the other lines at start + offset.
    void SetParaIndent(double startIndent, double offset);
    double ParaStartIndent() const;
    double ParaOffset() const;

    // Replaces the selection with a picture that carries the user value; caret after it.
    TPictureObject InsertPicture(const QImage& picture, int userValue);
    int PictureCount() const;
    TPictureObject Picture(int index) const;

    // Addresses that the browser may open (see FindUrls) are shown and reported as links.
    void SetAutoUrlDetect(bool on);
    bool AutoUrlDetect() const { return autoUrlDetect_; }

signals:
    // A link was clicked: its text.
    void URLClick(const QString& text);

protected:
    // Copy and paste carry RTF, so that pictures and attributes go along.
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Positions, not cursors: the document tracks every cursor, and one freed while the
    // document is still adjusting its cursors for a change corrupts the heap.
    struct TLink {
        int start = 0;
        int length = 0;
        QString text;
    };

    TRtfDocument ToRtfDocument(int start, int end) const;
    void InsertRtfDocument(const TRtfDocument& document, bool wholeText);
    QTextCharFormat CharFormatOf(const TCharAttributes& attributes) const;
    TCharAttributes AttributesOf(const QTextCharFormat& format) const;
    double PixelsPerPoint() const;
    int PositionAt(const QPointF& point) const;
    const TLink* LinkAt(int position) const;
    void DocumentChanged(int position, int removed, int added);
    void UpdateLinks(int position, int removed, int added);
    void ScanBlockLinks(const QTextBlock& block);
    void ShowLinks();

    bool autoUrlDetect_ = false;
    std::vector<TLink> links_;
    bool linksShown_ = true;
    QColor defaultColor_ = Qt::black;
    int pressedPosition_ = -1;
    int pictureNames_ = 0;
};

// Puts a picture at the caret of the edit (replacing the selection) as an embedded picture
// object with the user value; what was inserted.
TPictureObject InsertPictureObject(TQeRichEdit& edit, const QImage& picture, int userValue);

// Puts PictureToRtf(picture) at the caret of the edit as RTF.
void InsertPictureRtf(TQeRichEdit& edit, const QImage& picture);

} // namespace rilo
