#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace rilo {

// Raised when received text cannot be framed; ends the stream's reader with a failure.
class EXMLStream : public std::runtime_error {
public:
    EXMLStream()
        : std::runtime_error("")
    {
    }
    explicit EXMLStream(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// True when the chunk begins with the end tag of the stream root ("</" and the root name).
bool IsStreamEnd(const QString& chunk, const QString& rootName);

// Text that does not begin with a stanza is cut back to the first "<iq", "<presence" or
// "<message", or to what follows a stray end tag of those three.
QString ResyncStreamText(const QString& text);

// Cuts one complete top-level fragment off the front of pending. currentName is the name of
// the element being assembled (empty between elements) and carries over between calls.
// Returns false when no whole fragment is there yet. Throws EXMLStream when the text is not
// blank and has no "<" at all.
bool CutFragment(QString& pending, QString& currentName, const QString& rootName, QString& fragment);

// Cuts received text into fragments: the stream root's start tag, then one per stanza.
// Declarations, comments and the like are dropped. Each search resumes where the one before
// stopped, so a stanza that arrives in many reads is scanned once, not once per read.
class TXMLFramer {
public:
    // Pending text past this many characters fails the stream: no peer sends stanzas that
    // large, and the text would otherwise grow without bound.
    static constexpr qsizetype kDefaultMaxPending = qsizetype(8) << 20;

    explicit TXMLFramer(const QString& rootName, qsizetype maxPending = kDefaultMaxPending);

    // Appends the chunk and returns every fragment completed by it, in order. Throws
    // EXMLStream for text that cannot be framed or when the pending text grows too large.
    QStringList Frame(const QString& chunk);
    // The same, handing each fragment over as soon as it is cut.
    void Frame(const QString& chunk, const std::function<void(const QString&)>& onFragment);

    QString Pending() const { return text_.mid(start_); }
    const QString& CurrentName() const { return currentName_; }
    void SetMaxPending(qsizetype maxPending) { maxPending_ = maxPending; }

private:
    friend bool CutFragment(QString&, QString&, const QString&, QString&);

    // What the search for the next fragment looks for.
    enum class TStep { FindOpen, FindStartTagEnd, FindCommentEnd, FindEndTag };
    // A tag inside the element whose end is not in the text yet.
    enum class TTagCheck { None, EndTagBlanks, StartTagEnd };

    // The search for the next fragment. Positions index text_; at is where it resumes.
    struct TCutScan {
        TStep step = TStep::FindOpen;
        qsizetype at = 0;
        qsizetype lt = -1; // the fragment's "<"
        bool nonBlank = false; // text before it holds more than blanks
        int depth = 0; // start tags of the element's name still open inside it
        TTagCheck check = TTagCheck::None;
        qsizetype tagAt = -1; // the "<" of the tag being checked
    };
    // The earliest stanza start or end marker at or after start_ (found), or where the search
    // for one resumes (at).
    struct TMarkerScan {
        qsizetype found = -1;
        qsizetype length = 0;
        qsizetype at = 0;
    };

    bool FindOpen();
    bool CutNext(QString& fragment);
    bool CutThrough(qsizetype last, QString& fragment);
    qsizetype FindEndTag();
    qsizetype NextMarker(TMarkerScan& scan, bool ends);
    void Resync();
    void DropTo(qsizetype position);
    void Compact();

    QString rootName_;
    qsizetype maxPending_;
    QString text_; // the pending text is text_ from start_ on
    qsizetype start_ = 0;
    QString currentName_;
    QString endMarker_; // "</" and the current name
    QString startMarker_; // "<" and the current name
    TCutScan scan_;
    TMarkerScan stanzaStart_;
    TMarkerScan stanzaEnd_;
};

} // namespace rilo
