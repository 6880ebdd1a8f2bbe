#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace rilo::test {

// Collects what the program logs (qDebug, qWarning, ...) while the object lives, from any
// thread, and puts the previous handler back at its end.
class LogCapture {
public:
    LogCapture()
    {
        QMutexLocker lock(&Mutex());
        Messages().clear();
        previous_ = qInstallMessageHandler(&LogCapture::Handle);
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList Lines() const
    {
        QMutexLocker lock(&Mutex());
        return Messages();
    }
    // Whether some line holds the text.
    bool Contains(const QString& text) const { return !Lines().filter(text).isEmpty(); }

private:
    static QMutex& Mutex()
    {
        static QMutex mutex;
        return mutex;
    }
    static QStringList& Messages()
    {
        static QStringList messages;
        return messages;
    }
    static void Handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        QMutexLocker lock(&Mutex());
        Messages() << message;
    }

    QtMessageHandler previous_ = nullptr;
};

} // namespace rilo::test
