// The client program.

#include "app/chat_part.h"
#include "app/program_main_window.h"
#include "app/program_objects.h"
#include "app/start_ahead.h"
#include "core/app_folders.h"
#include "core/session_context.h"
#include "core/silent_abort.h"
#include "media/multimedia.h"
#include "platform/system_text.h"
#include "shell/main_window/main_form.h"
#include "shell/notices/notify_program.h"
#include "shell/startup/client_main.h"
#include "shell/startup/client_session.h"
#include "shell/startup/get_opts.h"
#include "telephony/session_reports.h"
#include "ui/picture_file.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

int signalPipe[2] = { -1, -1 };

void OnStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void Log(const QString& line)
{
    std::fprintf(stderr, "Rilomain: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// The system reports an exception that nothing caught with its class and message.
int ReportUncaught(const char* kind, const QString& message)
{
    Log(u"%1: %2"_s.arg(QString::fromLatin1(kind), message));
    return 1;
}

// Messages of the libraries that only say a normal state, matched by their beginning: no sound
// server (the client tells it in its own words, the sound-card notice), and the web engine
// loaded after the start, which draws its pages without OpenGL on purpose (sharing OpenGL from
// the start would load the software OpenGL driver into every run).
const char* const kQuietMessages[] = {
    "PulseAudioService: pa_context_connect() failed",
    "Qt WebEngine seems to be initialized from a plugin.",
    "No suitable graphics backend found",
};

QtMessageHandler libraryHandler = nullptr;

void FilterLibraryMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    for (const char* quiet : kQuietMessages) {
        if (text.startsWith(QLatin1StringView(quiet)))
            return;
    }
    if (libraryHandler)
        libraryHandler(type, context, text);
}

// The web engine reports its graphics set-up and its internal errors (a missing GPU, helper
// processes at exit) on the terminal; the terminal shows what the client does. A user's own
// logging rules and engine flags still apply.
void QuietWebEngine()
{
    QLoggingCategory::setFilterRules(u"qt.webenginecontext.info=false"_s);
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--log-level")) {
        flags += flags.isEmpty() ? "--log-level=3" : " --log-level=3";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    // The font configuration and the language file (where the program keeps its data as a rule)
    // are read on other threads while the application starts.
    rilo::TStartAhead ahead(rilo::ProgramDataFolder(rilo::GetAppPath()), rilo::SystemCodePage());
    libraryHandler = qInstallMessageHandler(FilterLibraryMessages);
    QuietWebEngine();
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(u"RILO"_s);
    // The main window ends the loop itself once its close has gone through.
    QApplication::setQuitOnLastWindowClosed(false);
    // The main window's pictures are decoded on another thread while the session starts.
    rilo::TPicturePrefetch pictures(rilo::TfrmRiloMain::BuiltInPictureFiles() << u":/pictures/app/rilo.png"_s);

    rilo::TSessionContext context(rilo::GetAppPath());
    // Qt Multimedia is loaded from the program folder at the first sound or device.
    rilo::SetMultimediaLibrary(
        QDir(context.PrefEnvironment.ProgramFolder()).filePath(u"Rilo/Dlls/RiloMultimedia.so"_s));
    // The main window stands in for the desktop in the notifications from the start; its form
    // is made once the session has started.
    rilo::TProgramMainWindow windows(Log);
    // Toasts, sounds and notifications, also written to the log.
    rilo::TProgramNotifications notifications(context, Log, windows, rilo::MakeWavePlayer());
    rilo::TToastUi& ui = notifications.Ui();
    context.Ui = &ui;
    context.Shell = &notifications.Shell();
    // The session keeps the call records of the phone-call panel and reports them.
    rilo::TReportServiceSettings reportService;
    reportService.ReportHost = QStringLiteral(RILO_REPORT_HOST);
    reportService.PortalHost = QStringLiteral(RILO_SIP_AUTH_PORTAL_HOST);
    rilo::TSessionReportsFactory reports(reportService);
    context.Reports = &reports;
    rilo::TProgramObjects objects(context, notifications, Log);
    rilo::TClientServices services;
    services.StartupUi = &ui;
    services.Objects = &objects;
    rilo::TClientSession client(context, QCoreApplication::arguments(), services);
    windows.SetClient(client);

    // SIGINT and SIGTERM quit the client as its exit command does: the main window closes, the
    // session ends, then the loop.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return 1;
    QSocketNotifier stopNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, [&] {
        stopNotifier.setEnabled(false);
        Log(u"stopping"_s);
        // Nobody is there to answer the chat windows' history question either: it goes as no.
        if (rilo::TChatPart* chats = rilo::TChatPart::Current())
            chats->SetHistoryQuestion([](QWidget*, const QString&, const QString&) { return false; });
        windows.Quit();
    });
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);

    try {
        const int code = rilo::RunClientMain(client, windows, [] { return QApplication::exec(); });
        windows.Close();
        return code;
    } catch (const rilo::ESilentAbort& error) {
        return ReportUncaught("EAbort", QString::fromUtf8(error.what()));
    } catch (const rilo::EGetOpt& error) {
        return ReportUncaught("EGetOpt", error.Message);
    }
}
