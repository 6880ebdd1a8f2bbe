/*
 * Exercises messages between windows, which are found by class name and reached through Unix
 * sockets in a runtime folder that each test gets for itself. A message posted by handle, from
 * this process or from a helper process, goes through the target's socket and waits for the
 * target's event loop to run its handler. Tests therefore post first, then pump the loop until the
 * expected number has arrived. The helper is driven by text commands and answers with one line
 * each, and RawSender bypasses the posting functions to write frames byte by byte.
 */
#include "platform/window_messages.h"

#include "support/event_loop.h"
#include "support/helper_process.h"
#include "support/runtime_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cstring>

#include <memory>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace rilo;
using namespace rilo::test;
using namespace Qt::StringLiterals;

namespace {

// Builds the line the helper prints for a message it received. Text is filled in last, so a
// percent sign with a digit inside it is not taken for a place marker. With empty text the line
// still ends in a space.
QString MessageLine(const QString& className, const TWindowMessage& message)
{
    return u"message %1 %2 %3 %4 %5"_s.arg(className)
        .arg(message.Msg)
        .arg(message.WParam)
        .arg(message.LParam)
        .arg(message.Text);
}

// A window of the test process that keeps what reaches it.
class RecordingWindow {
public:
    // The handler keeps a pointer to this object, so the object must stay where it was built while
    // the window is open.
    explicit RecordingWindow(const QString& className)
        : window_(std::make_unique<TMessageWindow>(
            className, [this](const TWindowMessage& message) { received.push_back(message); }))
    {
    }

    TMessageWindow& Window() { return *window_; }
    // Destroys the window but keeps what was received for later checks. Window() must not be
    // called afterwards.
    void Close() { window_.reset(); }
    // Waits for at least count messages; more may have come, so a test that needs an exact number
    // checks the size itself.
    bool WaitFor(size_t count)
    {
        return PumpUntil([&] { return received.size() >= count; }, 10000);
    }

    std::vector<TWindowMessage> received;

private:
    // Declared after received, so the window goes first at destruction and its handler cannot
    // reach a vector that is gone.
    std::unique_ptr<TMessageWindow> window_;
};

class WindowMessageTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }

    QStringList FolderEntries() const
    {
        // Sockets are neither plain files nor folders, so Qt lists them only with QDir::System.
        return QDir(runtime_.Folder()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    }

    // As a member of the fixture it outlives the windows and helpers that are local to a test
    // body.
    RuntimeFolderScope runtime_;
};

// A connection to a window's socket that writes what the test gives it.
class RawSender {
public:
    explicit RawSender(const QString& path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // The path must fit into sun_path with room for the closing zero, which comes from the
        // zeroed structure.
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        // A failed connection does not throw; callers ask Connected() before they write.
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawSender() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    RawSender(const RawSender&) = delete;
    RawSender& operator=(const RawSender&) = delete;

    bool Connected() const { return connected_; }
    // A partial write counts as a failure, since nothing here sends the rest.
    bool Write(const QByteArray& bytes)
    {
        return ::write(fd_, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// The frame as the layer writes it.
QByteArray Frame(quint32 msg, qint64 wParam, qint64 lParam, const QByteArray& text)
{
    // The header is a 4-byte length, a 4-byte number and two 8-byte parameters, all big-endian.
    // The length leaves itself out: for the text "ab" it is 20 + 2 = 22, while the whole frame has
    // 26 bytes. The four writes cover all 24 header bytes, so none stays uninitialized.
    QByteArray frame(24, Qt::Uninitialized);
    qToBigEndian(quint32(20 + text.size()), frame.data());
    qToBigEndian(msg, frame.data() + 4);
    qToBigEndian(wParam, frame.data() + 8);
    qToBigEndian(lParam, frame.data() + 16);
    return frame + text;
}

} // namespace

TEST_F(WindowMessageTest, MessagesPostedFromAnotherProcessReachTheHandlerWithTheirParametersInOrder)
{
    RecordingWindow client(u"Rilomain"_s);
    ASSERT_TRUE(client.Window().IsListening());
    HelperProcess helper;
    ASSERT_TRUE(helper.Started());

    // The values go past 32 bits and below zero: 4294967296 is 2 to the power of 32, and would
    // arrive as 0 if a parameter were cut to 32 bits.
    const std::vector<TWindowMessage> sent = {
        { 10024, 0, 0, {} },
        { 3024, 0, 0, {} },
        { 9690, -1, 2, {} },
        { 6297, 4294967296, -9223372036854775807LL, u"状态 text"_s },
    };
    for (const TWindowMessage& message : sent) {
        const QString text = message.Text.isEmpty() ? QString() : u" "_s + message.Text;
        // Command waits for the helper's answer, so each post is done before the next begins and
        // the order of arrival can be checked.
        EXPECT_EQ(helper.Command(u"post Rilomain %1 %2 %3%4"_s.arg(message.Msg)
                                     .arg(message.WParam)
                                     .arg(message.LParam)
                                     .arg(text)),
            u"post 1"_s);
    }
    ASSERT_TRUE(client.WaitFor(sent.size()));
    EXPECT_EQ(client.received, sent);
}

TEST_F(WindowMessageTest, AWindowOfAnotherProcessIsFoundByItsClassAndGetsWhatIsPostedToIt)
{
    HelperProcess helper;
    ASSERT_TRUE(helper.Started());
    const QString answer = helper.Command(u"window Rilomain"_s);
    // The answer reads "window Rilomain" and then the handle, which is field 2 counted from zero.
    // Text that is no number converts to 0, the same value that stands for no window.
    const TWindowHandle handle = answer.section(u' ', 2).toLongLong();
    ASSERT_NE(handle, 0) << answer.toStdString();

    EXPECT_EQ(FindWindow(u"Rilomain"_s), handle);
    // Class names are matched without regard to case.
    EXPECT_EQ(FindWindow(u"RILOMAIN"_s), handle);
    EXPECT_EQ(FindWindow(u"Velmora"_s), std::nullopt);

    const TWindowMessage show { 10024, 0, 0, {} };
    EXPECT_TRUE(PostMessage(handle, show));
    EXPECT_EQ(helper.Expect(u"message "_s), MessageLine(u"Rilomain"_s, show));
}

TEST_F(WindowMessageTest, TheWindowOfAKilledProcessIsNotFoundAndItsSocketIsCleanedUp)
{
    HelperProcess helper;
    ASSERT_TRUE(helper.Started());
    const TWindowHandle handle = helper.Command(u"window Rilomain"_s).section(u' ', 2).toLongLong();
    ASSERT_TRUE(FindWindow(u"Rilomain"_s).has_value());

    helper.Kill();
    // A killed process cannot remove its socket file, so the file is still there. The lookups that
    // follow must notice that nobody listens and leave the folder empty.
    ASSERT_TRUE(FolderEntries().filter(u".sock"_s).size() == 1);
    EXPECT_EQ(FindWindow(u"Rilomain"_s), std::nullopt);
    EXPECT_FALSE(PostMessage(handle, { 10024, 0, 0, {} }));
    EXPECT_TRUE(FolderEntries().isEmpty()) << FolderEntries().join(u' ').toStdString();
}

TEST_F(WindowMessageTest, AClosedWindowLeavesNothingBehindAndTakesNoMore)
{
    RecordingWindow client(u"Rilomain"_s);
    const TWindowHandle handle = client.Window().Handle();
    ASSERT_EQ(FindWindow(u"Rilomain"_s), handle);
    // The event loop does not run between this post and the close, so the message is still queued
    // when the window goes.
    client.Window().PostMessage({ 6297, 0, 0, {} });
    client.Close();

    EXPECT_EQ(FindWindow(u"Rilomain"_s), std::nullopt);
    EXPECT_FALSE(PostMessage(handle, { 10024, 0, 0, {} }));
    EXPECT_TRUE(FolderEntries().isEmpty()) << FolderEntries().join(u' ').toStdString();
    // The message queued before the close never runs.
    QCoreApplication::processEvents();
    EXPECT_TRUE(client.received.empty());
}

TEST_F(WindowMessageTest, ARegisteredMessageBroadcastReachesEveryWindowOfEveryProcess)
{
    RecordingWindow client(u"Rilomain"_s);
    HelperProcess first;
    HelperProcess second;
    ASSERT_TRUE(first.Started() && second.Started());
    ASSERT_NE(first.Command(u"window Rilomain"_s), u"window Rilomain 0"_s);
    ASSERT_NE(second.Command(u"window Velmora"_s), u"window Velmora 0"_s);

    // The three are the client's window and one in each helper: a broadcast includes the sender's
    // own window and ignores the class name.
    EXPECT_EQ(first.Command(u"broadcast Vexa_MESSAGE 0 0"_s), u"broadcast 3"_s);

    const TWindowMessage expected { RegisterWindowMessage(u"Vexa_MESSAGE"_s), 0, 0, {} };
    ASSERT_TRUE(client.WaitFor(1));
    EXPECT_EQ(client.received.front(), expected);
    EXPECT_EQ(first.Expect(u"message "_s), MessageLine(u"Rilomain"_s, expected));
    EXPECT_EQ(second.Expect(u"message "_s), MessageLine(u"Velmora"_s, expected));
}

TEST_F(WindowMessageTest, RegisteredMessageNumbersAreSharedAndTheProgramsNamesDiffer)
{
    HelperProcess helper;
    ASSERT_TRUE(helper.Started());
    const QStringList names = { u"Vexa_PRESENCE"_s, u"Vexa_MESSAGE"_s, u"TaskbarCreated"_s };
    QList<quint32> numbers;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // Numbers lie in 0xC000 to 0xFFFF, the range Windows uses for registered messages, which
        // keeps them apart from the fixed numbers used elsewhere here. Both processes must get the
        // same number for a name.
        const quint32 number = RegisterWindowMessage(name);
        EXPECT_GE(number, 0xC000u);
        EXPECT_LE(number, 0xFFFFu);
        EXPECT_EQ(RegisterWindowMessage(name.toUpper()), number);
        EXPECT_EQ(helper.Command(u"register "_s + name), u"register %1 %2"_s.arg(name).arg(number));
        EXPECT_FALSE(numbers.contains(number));
        numbers.append(number);
    }
    // An empty name gets 0, which lies outside that range and so can mark failure.
    EXPECT_EQ(RegisterWindowMessage(QString()), 0u);
}

TEST_F(WindowMessageTest, InProcessPostedMessagesRunAfterTheHandlerThatPostedThem)
{
    std::vector<QString> order;
    TMessageWindow window(u"Rilomain"_s);
    // The handler is set after construction because it refers to the window itself.
    window.SetHandler([&](const TWindowMessage& message) {
        order.push_back(u"begin %1"_s.arg(message.Msg));
        if (message.Msg == 8801) {
            window.PostMessage({ 6297, 0, 0, {} });
            window.PostMessage({ 6376, 0, 0, {} });
        }
        order.push_back(u"end %1"_s.arg(message.Msg));
    });
    window.PostMessage({ 8801, 0, 0, {} });
    // Posting only queues, even within the process; nothing runs until the loop is pumped.
    EXPECT_TRUE(order.empty());

    ASSERT_TRUE(PumpUntil([&] { return order.size() == 6; }, 10000));
    // Both posts made inside the handler for 8801 wait until it has returned, so no begin and end
    // pair is nested in another.
    const std::vector<QString> expected
        = { u"begin 8801"_s, u"end 8801"_s, u"begin 6297"_s, u"end 6297"_s, u"begin 6376"_s, u"end 6376"_s };
    EXPECT_EQ(order, expected);
}

TEST_F(WindowMessageTest, AHandlerMayCloseItsWindowAndWhatWasQueuedForItIsDropped)
{
    auto window = std::make_unique<TMessageWindow>(u"Rilomain"_s);
    std::vector<quint32> handled;
    window->SetHandler([&](const TWindowMessage& message) {
        handled.push_back(message.Msg);
        // The reset destroys the window while its own handler is running, so it is the last thing
        // the handler does; the number is recorded before it.
        if (message.Msg == 6298)
            window.reset();
    });
    window->PostMessage({ 6298, 0, 0, {} });
    window->PostMessage({ 6297, 0, 0, {} });
    ASSERT_TRUE(PumpUntil([&] { return !window; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, std::vector<quint32> { 6298 });
}

TEST_F(WindowMessageTest, ManyMessagesPostedInARowArriveInTheirOrder)
{
    RecordingWindow client(u"Rilomain"_s);
    const TWindowHandle handle = client.Window().Handle();
    constexpr int count = 200;
    // All 200 are posted before the loop runs, so a post must succeed without waiting for the
    // receiver to take it.
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(PostMessage(handle, { 3024, i, -i, {} }));
    ASSERT_TRUE(client.WaitFor(count));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(client.received[size_t(i)].WParam, i);
}

TEST_F(WindowMessageTest, AFrameThatArrivesInPiecesIsDeliveredWhole)
{
    RecordingWindow client(u"Rilomain"_s);
    // The client's socket is the only one in the folder. No separator is added, so Folder() has to
    // end with one.
    const QString path = runtime_.Folder() + FolderEntries().filter(u".sock"_s).value(0);
    RawSender sender(path);
    ASSERT_TRUE(sender.Connected());
    const QByteArray frame = Frame(10024, 7, 8, "ab");
    // Ten bytes hold the length, the message number and two bytes of WParam, so the cut falls
    // inside a field. The other 16 bytes follow later.
    ASSERT_TRUE(sender.Write(frame.left(10)));
    // The first piece is taken in before the rest is written.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(client.received.empty());
    ASSERT_TRUE(sender.Write(frame.mid(10)));
    ASSERT_TRUE(client.WaitFor(1));
    EXPECT_EQ(client.received.front(), (TWindowMessage { 10024, 7, 8, u"ab"_s }));
}

TEST_F(WindowMessageTest, MalformedFramesAreDroppedAndTheWindowGoesOn)
{
    RecordingWindow client(u"Rilomain"_s);
    const QString path = runtime_.Folder() + FolderEntries().filter(u".sock"_s).value(0);
    QByteArray oversized(4, Qt::Uninitialized);
    // One byte over the limit: 20 for the fixed fields plus 65536 for text makes 65556, and this
    // says 65557.
    qToBigEndian(quint32(20 + 64 * 1024 + 1), oversized.data());
    QByteArray undersized(4, Qt::Uninitialized);
    // One byte less than the fixed fields need.
    qToBigEndian(quint32(19), undersized.data());
    // Lengths out of bounds, and a frame whose sender ends before its end.
    const QByteArray junk(64, 'x');
    // The last frame announces 23 bytes after its length but stops at 12 in all, halfway through
    // WParam. Each sender closes at the end of its pass, which tells the window that no more will
    // come.
    for (const QByteArray& bad : { oversized + junk, undersized + junk, Frame(6297, 1, 2, "abc").left(12) }) {
        RawSender sender(path);
        ASSERT_TRUE(sender.Connected());
        ASSERT_TRUE(sender.Write(bad));
    }
    // The message posted after them arrives, and nothing before it.
    ASSERT_TRUE(PostMessage(client.Window().Handle(), { 10024, 0, 0, {} }));
    ASSERT_TRUE(client.WaitFor(1));
    QCoreApplication::processEvents();
    ASSERT_EQ(client.received.size(), 1u);
    EXPECT_EQ(client.received.front().Msg, 10024u);
}

TEST_F(WindowMessageTest, PostingFailsForTextTooLongAndForWindowsThatDoNotExist)
{
    RecordingWindow client(u"Rilomain"_s);
    const TWindowHandle handle = client.Window().Handle();
    // The limit of 65536 is inclusive. The refused text is posted first, so if it got through it
    // would be at the front of received and fail the size check.
    EXPECT_FALSE(PostMessage(handle, { 3024, 0, 0, QString(64 * 1024 + 1, u'x') }));
    EXPECT_TRUE(PostMessage(handle, { 3024, 0, 0, QString(64 * 1024, u'x') }));
    EXPECT_FALSE(PostMessage(handle + 1, { 3024, 0, 0, {} }));
    EXPECT_FALSE(PostMessage(0, { 3024, 0, 0, {} }));
    ASSERT_TRUE(client.WaitFor(1));
    EXPECT_EQ(client.received.front().Text.size(), 64 * 1024);
}

TEST_F(WindowMessageTest, AClassNameThatIsNotPlainOrTooLongOpensNoWindow)
{
    // These stand for a step out of the folder, an empty name, a blank inside, and one character
    // too many. The constructor does not throw; IsListening() tells that no window was opened.
    for (const QString& name :
        { u"../Rilomain"_s, u""_s, u"a b"_s, QString(TMessageWindow::kMaxClassName + 1, u'x') }) {
        TMessageWindow window(name);
        EXPECT_FALSE(window.IsListening());
        EXPECT_EQ(FindWindow(name), std::nullopt);
    }
    EXPECT_TRUE(FolderEntries().isEmpty());

    // A name of exactly kMaxClassName characters must still work, so the bound is inclusive.
    const QString longest(TMessageWindow::kMaxClassName, u'x');
    TMessageWindow window(longest);
    EXPECT_TRUE(window.IsListening());
    EXPECT_EQ(FindWindow(longest), window.Handle());
}
