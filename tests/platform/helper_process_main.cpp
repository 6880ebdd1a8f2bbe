// A second process for the tests of named objects and window messages.
//
// "helper serve": reads commands from stdin, one a line, and answers each on stdout with a line
// that begins with the command's word; every message that reaches one of its windows is
// written as "message <class> <number> <wParam> <lParam> <text>". It ends at "quit" or when
// stdin closes.
//
// Without arguments it stands in for a program that a launcher starts: it appends
// "<its file name> pathMutex=<0|1>" to the file named by RILO_TEST_START_LOG and ends.
#include "platform/named_objects.h"
#include "platform/window_messages.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace rilo;
using namespace Qt::StringLiterals;

namespace {

void Say(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString Flag(bool value)
{
    return value ? u"1"_s : u"0"_s;
}

class Helper {
public:
    void Run(const QString& line)
    {
        const QStringList words = line.split(u' ');
        const QString& command = words.value(0);
        const QString name = words.value(1);
        if (command == u"create") {
            bool existed = false;
            objects_[name] = TNamedObject::Create(name, &existed);
            Say(u"create %1 existed=%2 open=%3"_s.arg(name, Flag(existed), Flag(objects_[name].IsOpen())));
        } else if (command == u"open") {
            objects_[name] = TNamedObject::Open(name);
            Say(u"open %1 %2"_s.arg(name, Flag(objects_[name].IsOpen())));
        } else if (command == u"close") {
            objects_.erase(name);
            Say(u"close %1"_s.arg(name));
        } else if (command == u"exists") {
            Say(u"exists %1 %2"_s.arg(name, Flag(NamedObjectExists(name))));
        } else if (command == u"window") {
            auto window = std::make_unique<TMessageWindow>(name, [name](const TWindowMessage& message) {
                Say(u"message %1 %2 %3 %4 %5"_s.arg(name)
                        .arg(message.Msg)
                        .arg(message.WParam)
                        .arg(message.LParam)
                        .arg(message.Text));
            });
            Say(u"window %1 %2"_s.arg(name).arg(window->IsListening() ? window->Handle() : 0));
            windows_.push_back(std::move(window));
        } else if (command == u"post") {
            // post <class> <number> <wParam> <lParam> [text]
            const std::optional<TWindowHandle> window = FindWindow(name);
            const bool posted = window && PostMessage(*window, Message(words, 2));
            Say(u"post %1"_s.arg(Flag(posted)));
        } else if (command == u"broadcast") {
            // broadcast <registered name> <wParam> <lParam> [text]
            TWindowMessage message = Message(words, 1);
            message.Msg = RegisterWindowMessage(name);
            Say(u"broadcast %1"_s.arg(BroadcastMessage(message)));
        } else if (command == u"register") {
            Say(u"register %1 %2"_s.arg(name).arg(RegisterWindowMessage(name)));
        } else if (command == u"quit") {
            QCoreApplication::quit();
        } else {
            Say(u"unknown %1"_s.arg(command));
        }
    }

private:
    // The number (unless it is a name's place), the parameters and the rest as text.
    static TWindowMessage Message(const QStringList& words, int first)
    {
        TWindowMessage message;
        message.Msg = words.value(first).toUInt();
        message.WParam = words.value(first + 1).toLongLong();
        message.LParam = words.value(first + 2).toLongLong();
        message.Text = words.mid(first + 3).join(u' ');
        return message;
    }

    std::map<QString, TNamedObject> objects_;
    std::vector<std::unique_ptr<TMessageWindow>> windows_;
};

int RecordStart(const char* program)
{
    QFile log(QFile::decodeName(qgetenv("RILO_TEST_START_LOG")));
    if (!log.fileName().isEmpty() && log.open(QIODevice::Append)) {
        const QString line = u"%1 pathMutex=%2\n"_s.arg(
            QFileInfo(QFile::decodeName(program)).fileName(), Flag(NamedObjectExists(u"pathMutex"_s)));
        log.write(line.toUtf8());
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2 || qstrcmp(argv[1], "serve") != 0)
        return RecordStart(argv[0]);

    QCoreApplication application(argc, argv);
    Helper helper;
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(chunk, n);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            helper.Run(QString::fromUtf8(pending.left(end)));
            pending.remove(0, end + 1);
        }
    });
    Say(u"ready"_s);
    return application.exec();
}
