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
bool CutFragment(QString& pending, QString& currentName, const QString& rootName,
    QString& fragment);

// Cuts received text into fragments: the stream root's start tag, then one per stanza.
// Declarations, comments and the like are dropped.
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

    const QString& Pending() const { return pending_; }
    const QString& CurrentName() const { return currentName_; }
    void SetMaxPending(qsizetype maxPending) { maxPending_ = maxPending; }

private:
    QString rootName_;
    qsizetype maxPending_;
    QString pending_;
    QString currentName_;
};

} // namespace rilo
