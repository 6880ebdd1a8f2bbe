// The real SIP component through its interface, against a real registrar and far end: when and
// in which order it reports, where it keeps its files, what it hears, and what it refuses.

#include "callagent/linphone_sip_component.h"
#include "sip_far_end.h"
#include "real_component_accounts.h"
#include "sip_registrar.h"
#include "support/event_loop.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace rilo::callagent {
namespace {

// The document as the agent wrapper builds it, the password escaped.
std::string Document(const std::string& host)
{
    const std::string server = "\" \n protocol=\"UDP\" \n auth=\"digest\"";
    return " <provision>\n<user account=\"1001\" \n password=\"pa&quot;ss&lt;&amp;&apos;w&gt;rd\" \n "
           "uri=\"sip:1001@"
        + host + "\" />\n <sipsrv addr=\"" + host + server
        + "\n role=\"proxy\">\n <session party=\"first\" type=\"pc2ph\" />\n </sipsrv>\n\n <sipsrv addr=\""
        + host + server + "\n role=\"registrar\" />\n\n</provision>";
}

struct Report {
    int type;
    int kind;
    TSipResult code;
    std::shared_ptr<ISipCall> call;
};

// Records the reports, and whether one came while the test was inside a component method.
class RecordingSink : public ISipComponentEvents {
public:
    void OnComponentState(int state) override { Add({ kEventComponentState, state, 0, nullptr }); }
    void OnRegistration(int kind, TSipResult code) override
    {
        Add({ kEventRegistration, kind, code, nullptr });
    }
    TSipResult OnCall(const std::shared_ptr<ISipCall>& call, int kind, TSipResult status) override
    {
        Add({ kEventCall, kind, status, call });
        return kSipOk;
    }
    void OnMedia(int32_t, int32_t) override { Add({ kEventMedia, 0, 0, nullptr }); }
    void OnSecondLeg(int flag, const std::string&) override { Add({ kEventSecondLeg, flag, 0, nullptr }); }

    std::vector<int> Kinds(int type) const
    {
        std::vector<int> kinds;
        for (const Report& report : reports)
            if (report.type == type)
                kinds.push_back(report.kind);
        return kinds;
    }
    bool Has(int type, int kind) const
    {
        for (const Report& report : reports)
            if (report.type == type && report.kind == kind)
                return true;
        return false;
    }

    std::vector<Report> reports;
    bool insideMethod = false;
    int reportsInsideMethods = 0;
    std::function<void(const Report&)> onReport;

private:
    void Add(Report report)
    {
        reportsInsideMethods += insideMethod ? 1 : 0;
        reports.push_back(report);
        if (onReport)
            onReport(reports.back());
    }
};

class RealComponentInterfaceTest : public ::testing::Test {
protected:
    RealComponentInterfaceTest()
        : registrar(Options())
        , farEnd(registrar.Host(), FarEnd())
    {
        test::EnsureApplication();
    }
    static peers::SipRegistrarOptions Options()
    {
        peers::SipRegistrarOptions options;
        options.accounts = { kUser, kFarEndAccount };
        return options;
    }
    static peers::SipFarEndOptions FarEnd()
    {
        peers::SipFarEndOptions options;
        options.user = kFarEndAccount.user;
        options.password = kFarEndAccount.password;
        return options;
    }

    // Runs a component method as the control would, noting that the test is inside it.
    template <typename Method> auto Inside(Method method)
    {
        sink.insideMethod = true;
        auto result = method();
        sink.insideMethod = false;
        return result;
    }
    void PumpUntil(const std::function<bool()>& done, const std::string& what)
    {
        ASSERT_TRUE(test::PumpUntil(done)) << "never: " << what << "\nregistrar:\n" << registrar.Log();
    }
    // Started, advised and registered; the handle of the account.
    int32_t StartAndRegister()
    {
        int32_t handle = 0;
        EXPECT_EQ(component->Start(), kSipOk);
        EXPECT_EQ(component->Advise(&sink), kSipOk);
        EXPECT_EQ(Inside([&] { return component->Provision(Document(registrar.Host()), handle); }), kSipOk);
        EXPECT_EQ(Inside([&] { return component->Register(handle); }), kSipOk);
        PumpUntil([&] { return sink.Has(kEventRegistration, kRegistrationRegistered); }, "registered");
        return handle;
    }
    // A call to the far end, connected.
    std::shared_ptr<ISipCall> Connect(int32_t handle)
    {
        std::shared_ptr<ISipCall> call;
        EXPECT_EQ(Inside([&] { return component->CreateCall(handle, call); }), kSipOk);
        const std::string uri = registrar.Uri(farEnd.User());
        EXPECT_EQ(Inside([&] { return call->Call(uri, uri); }), kSipOk);
        PumpUntil([&] { return sink.Has(kEventCall, kCallConnected); }, "connected");
        return call;
    }

    peers::SipRegistrar registrar;
    peers::SipFarEnd farEnd;
    RecordingSink sink;
    std::unique_ptr<CLinphoneSipComponent> component
        = std::make_unique<CLinphoneSipComponent>(TTimerSource());
};

TEST_F(RealComponentInterfaceTest, ReportsOnlyOnItsOwnTurnsAndInTheOrderThingsHappen)
{
    const int32_t handle = StartAndRegister();
    EXPECT_EQ(sink.Kinds(kEventRegistration), (std::vector<int> { 1, kRegistrationRegistered }));

    const size_t before = sink.reports.size();
    const std::shared_ptr<ISipCall> call = Connect(handle);
    // The stack announced the call inside Call; the sink heard of it afterwards.
    EXPECT_EQ(sink.reportsInsideMethods, 0);
    std::vector<int> kinds;
    for (size_t i = before; i < sink.reports.size(); ++i) {
        kinds.push_back(sink.reports[i].kind);
        // Every event is about the one leg, delivered as the same object.
        EXPECT_EQ(sink.reports[i].call, call);
    }
    ASSERT_GE(kinds.size(), 2u);
    EXPECT_EQ(kinds.front(), kCallOutgoing);
    EXPECT_EQ(kinds.back(), kCallConnected);

    EXPECT_EQ(Inside([&] { return call->End(kEndHangUp); }), kSipOk);
    PumpUntil([&] { return sink.Has(kEventCall, kCallEnded); }, "ended");
    EXPECT_EQ(sink.reports.back().code, kSipOk);
    EXPECT_EQ(sink.reportsInsideMethods, 0);
}

TEST_F(RealComponentInterfaceTest, HearsTheFarEndWithoutASoundCard)
{
    const int32_t handle = StartAndRegister();
    // The test machine has none: calls stream from and to files, and the audio check says so.
    ASSERT_TRUE(component->UsesAudioFiles());
    std::string note;
    EXPECT_EQ(component->AudioCheck(note), kSipNoAudioDevice);
    Connect(handle);
    // Half a second of the far end's tone, past the file's header.
    const QString received = component->ReceivedAudioFile();
    PumpUntil([&] { return QFileInfo(received).size() > 44 + 8000; }, "audio received");
}

TEST_F(RealComponentInterfaceTest, KeepsItsFilesInAFolderOfItsOwnAndRemovesIt)
{
    QTemporaryDir home;
    test::ScopedEnv homeEnv("HOME", QFile::encodeName(home.path()));
    test::ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    test::ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    test::ScopedEnv cache("XDG_CACHE_HOME", QFile::encodeName(home.path() + QStringLiteral("/cache")));
    QTemporaryDir runtime;
    test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QDir clientFolder(runtime.path() + QStringLiteral("/rilo"));
    const auto besideIt = [&] {
        return clientFolder.entryList({ QStringLiteral("sip-*") }, QDir::AllEntries | QDir::NoDotAndDotDot);
    };

    StartAndRegister();
    const QString folder = component->DataFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_FALSE(folder.startsWith(home.path()));
    // The client's own per-user folder, not the shared temporary one.
    EXPECT_TRUE(folder.startsWith(clientFolder.path() + QStringLiteral("/"))) << folder.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("linphonerc"))));
    // Nothing of the stack's lands beside its folder (a name glued to the folder's).
    EXPECT_EQ(besideIt(), QStringList { QFileInfo(folder).fileName() });
    component.reset();

    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(besideIt().isEmpty()) << besideIt().join(QStringLiteral(", ")).toStdString();
    QStringList written;
    QDirIterator entries(
        home.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    // The sound system's client library links its runtime folder there for whoever looks for
    // a sound card; that is not the SIP stack's.
    const QString soundSystem = home.path() + QStringLiteral("/config/pulse");
    while (entries.hasNext()) {
        const QString entry = entries.next();
        if (entry != home.path() + QStringLiteral("/config") && !entry.startsWith(soundSystem))
            written << entry;
    }
    EXPECT_TRUE(written.isEmpty()) << written.join(QStringLiteral(", ")).toStdString();
}

TEST_F(RealComponentInterfaceTest, RefusesABrokenDocumentAndCallsWithoutARegisteredAccount)
{
    ASSERT_EQ(component->Start(), kSipOk);
    int32_t handle = 0;
    for (const std::string document :
        { "not a document", "<provision><user account=\"1\"/></provision>",
            "<provision><user account=\"1\" uri=\"sip:1@h\"/><sipsrv addr=\"h\" role=\"proxy\"/></provision>",
            "<provision><user account=\"1\" uri=\"sip:1@h\"/><sipsrv addr=\"h\" role=\"registrar\">" }) {
        EXPECT_LT(component->Provision(document, handle), 0) << document;
    }
    std::shared_ptr<ISipCall> call;
    EXPECT_LT(component->CreateCall(0, call), 0);
    ASSERT_EQ(component->Provision(Document(registrar.Host()), handle), kSipOk);
    // Provisioned but not registered yet.
    EXPECT_LT(component->CreateCall(handle, call), 0);
    EXPECT_EQ(call, nullptr);
    // No call to send digits into.
    EXPECT_LT(component->SendDtmf(1), 0);
}

TEST_F(RealComponentInterfaceTest, ASinkMayLetTheComponentGoInsideAReport)
{
    sink.onReport = [this](const Report& report) {
        if (report.type == kEventRegistration && report.kind == kRegistrationRegistered)
            component.reset();
    };
    StartAndRegister();
    EXPECT_EQ(component, nullptr);
    const size_t reports = sink.reports.size();
    // Its timer goes on a later turn; nothing more is reported.
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(sink.reports.size(), reports);
}

} // namespace
} // namespace rilo::callagent
