// Alone in its program: the application object must be the first thing of Qt's in the process.

#include "app/start_ahead.h"
#include "platform/system_text.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <future>
#include <latch>
#include <mutex>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

bool WriteLanguageFile(const QString& path, const QString& text)
{
    const QByteArray bytes = WideToCodePage(u"[RiloMain]\r\n095_msg="_s + text + u"\r\n"_s, 936);
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file) == size_t(bytes.size());
    return std::fclose(file) == 0 && written;
}

std::mutex messagesMutex;
QStringList messages;

void RecordMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    const std::lock_guard lock(messagesMutex);
    messages << text;
}

// The start's workers have done their work and are still there while the application object is
// made: the order that left the main window without input whenever the scheduler chose it.
TEST(StartThreadTest, TheApplicationIsTheMainThreadsEvenWhenTheStartsWorkersRunFirst)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString folder = data.path() + u'/';
    // Another case than the name looked for, so that the worker also searches the folder.
    ASSERT_TRUE(QDir(folder).mkdir(u"LANGUAGE"_s));
    const QString file = folder + u"LANGUAGE/LanChs.ini"_s;
    ASSERT_TRUE(WriteLanguageFile(file, u"读在前面"_s));

    constexpr int kWorkers = 2;
    std::latch done(kWorkers);
    std::promise<void> applicationMade;
    const std::shared_future<void> made = applicationMade.get_future().share();
    TStartAhead ahead(folder, 936, [&done, made] {
        done.count_down();
        made.wait();
    });
    done.wait();
    // What the worker read is what the strings get, not the file as it is now.
    ASSERT_TRUE(WriteLanguageFile(file, u"读在后面"_s));

    qInstallMessageHandler(RecordMessage);
    int argc = 1;
    char name[] = "start_thread_tests";
    char* argv[] = { name, nullptr };
    QApplication application(argc, argv);
    applicationMade.set_value();
    ahead.Wait();
    qInstallMessageHandler(nullptr);
    // Qt says so when another thread made its thread data first.
    EXPECT_TRUE(messages.filter(u"main() thread"_s).isEmpty()) << messages.join(u'\n').toStdString();

    TLanguageStrings strings;
    strings.Load(folder, 936);
    EXPECT_EQ(strings.Get("RiloMain", "095_msg"), u"读在前面"_s);
}

} // namespace
} // namespace rilo
