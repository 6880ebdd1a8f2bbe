/*
 * Exercises a text filter that loads a shared library from a program folder, picked by code page
 * 936 or 950, and hands text through it. The TextFilter cases build their own TTextFilter, call
 * Load on a test folder and compare what Filter writes with what went in; without a usable library
 * the input itself is the expected answer. The ProgramTextFilter case goes through free functions
 * that share one filter, so it frees that filter after loading. The last case bypasses the class
 * and calls the library's export directly to check who allocates and frees the strings.
 */
#include "text/text_filter.h"

#include "platform/system_text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/code_page_scope.h"
#include "support/current_folder.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::CodePageScope;

// The build's program folder, with the pass-through libraries.
const QString kFilterProgramDir = QStringLiteral(RILO_PROGRAM_DIR);
// Program folders of the test libraries.
const QString kMarkingDir = QStringLiteral(RILO_TEST_FILTER_DIR "/marking");
const QString kFailingDir = QStringLiteral(RILO_TEST_FILTER_DIR "/failing");
const QString kNoExportDir = QStringLiteral(RILO_TEST_FILTER_DIR "/noexport");

QString Filtered(TTextFilter& filter, const QString& text)
{
    // Starts from a value no test expects, so a Filter call that leaves its result untouched shows
    // up as a mismatch.
    QString result = u"stale"_s;
    filter.Filter(text, result);
    return result;
}

// A program folder whose "Rilo/Dlls/Sendrol.so" holds the given bytes.
void WriteLibraryFile(const QTemporaryDir& folder, const QByteArray& contents)
{
    ASSERT_TRUE(test::WriteBytes(folder.filePath(u"Rilo/Dlls/Sendrol.so"_s), contents));
}

// An empty expected path means that the folder or the code page is refused.
struct PathCase {
    QString folder;
    int codePage;
    QString expected;
};

TEST(TextFilterPath, ChoosesTheLibraryByCodePageUnderTheProgramFolder)
{
    // The slash after the folder is optional: "/opt/rilo" with 950 still gives
    // "/opt/rilo/Rilo/Dlls/Sendrol2.so". Relative and empty folders give no path even for 936, a
    // code page that has a library.
    const PathCase cases[] = {
        {u"/opt/rilo/"_s, 936, u"/opt/rilo/Rilo/Dlls/Sendrol.so"_s},
        {u"/opt/rilo"_s, 950, u"/opt/rilo/Rilo/Dlls/Sendrol2.so"_s},
        {u"/opt/rilo/"_s, 1252, QString()},
        {u"/opt/rilo/"_s, 65001, QString()},
        {u"rilo/"_s, 936, QString()},
        {u"./"_s, 936, QString()},
        {QString(), 936, QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TTextFilter::LibraryPath(c.folder, c.codePage), c.expected)
            << c.folder.toStdString() << " " << c.codePage;
    }
}

TEST(TextFilter, PassThroughLibrariesReturnTheirInputUnchanged)
{
    // Covers a null string, a character that takes two UTF-16 units, and a text of 5000
    // characters. A null QString equals an empty one, so the library may answer the first with
    // either.
    const QString texts[] = {
        QString(),
        u"abc"_s,
        u"你好，世界。"_s,
        u"\U0001F600 surrogate pair"_s,
        QString(5000, u'字'),
    };
    for (int codePage : {936, 950}) {
        TTextFilter filter;
        ASSERT_TRUE(filter.Load(kFilterProgramDir, codePage)) << codePage;
        EXPECT_TRUE(filter.IsEnabled());
        for (const QString& text : texts)
            EXPECT_EQ(Filtered(filter, text), text) << codePage << " " << text.left(20).toStdString();
        // Equal text alone proves little, since a failed call also hands the text back unchanged.
        // An error switches the filter off, so being enabled here shows that the library did the
        // work.
        EXPECT_TRUE(filter.IsEnabled());
    }
}

TEST(TextFilter, UsesTheLibraryOfTheCodePageAndItsResult)
{
    TTextFilter filter;
    ASSERT_TRUE(filter.Load(kMarkingDir, 936));
    EXPECT_EQ(Filtered(filter, u"消息"_s), u"[936]消息"_s);
    // The mark appears for a null string too, so empty text is also sent to the library.
    EXPECT_EQ(Filtered(filter, QString()), u"[936]"_s);
    // The library's empty result (a null string) replaces the text.
    EXPECT_EQ(Filtered(filter, u"drop"_s), QString());

    // Loads over the 936 library without a Free in between; the new mark shows that the second
    // library has taken its place.
    ASSERT_TRUE(filter.Load(kMarkingDir, 950));
    EXPECT_EQ(Filtered(filter, u"消息"_s), u"[950]消息"_s);
}

TEST(TextFilter, FilterMayWriteOverItsOwnInput)
{
    TTextFilter filter;
    ASSERT_TRUE(filter.Load(kMarkingDir, 936));
    QString text = u"abc"_s;
    // Input and result are the same string here, so Filter must not clear the result before it has
    // finished reading the input.
    filter.Filter(text, text);
    EXPECT_EQ(text, u"[936]abc"_s);
}

TEST(TextFilter, RefusesOtherCodePagesMissingBrokenAndIncompleteLibraries)
{
    QTemporaryDir empty;
    QTemporaryDir broken;
    QTemporaryDir truncated;
    ASSERT_TRUE(empty.isValid() && broken.isValid() && truncated.isValid());
    WriteLibraryFile(broken, "this is not a shared library\n");
    QFile real(kMarkingDir + u"/Rilo/Dlls/Sendrol.so"_s);
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    // The first 200 bytes of a working library: the file begins like a real one and then breaks
    // off, unlike the plain text in the other folder.
    WriteLibraryFile(truncated, real.read(200));

    struct Case {
        const char* what;
        QString folder;
        int codePage;
    };
    const Case cases[] = {
        {"code page 1252", kMarkingDir, 1252},
        {"no file", empty.path(), 936},
        {"no file for 950", kFailingDir, 950},
        {"not a library", broken.path(), 936},
        {"truncated library", truncated.path(), 936},
    };
    for (const auto& c : cases) {
        TTextFilter filter;
        // A refused Load must leave nothing held, and Filter must still write the input over the
        // old result.
        EXPECT_FALSE(filter.Load(c.folder, c.codePage)) << c.what;
        EXPECT_FALSE(filter.IsEnabled()) << c.what;
        EXPECT_FALSE(filter.IsLoaded()) << c.what;
        EXPECT_EQ(Filtered(filter, u"原文"_s), u"原文"_s) << c.what;
        EXPECT_EQ(Filtered(filter, QString()), QString()) << c.what;
    }
}

TEST(TextFilter, LibraryWithoutTheExportStaysLoadedButFiltersNothing)
{
    TTextFilter filter;
    EXPECT_FALSE(filter.Load(kNoExportDir, 936));
    // Loaded and enabled differ here: the library is held although it cannot filter, so a false
    // result from Load does not mean that nothing is loaded. Free lets go of it.
    EXPECT_TRUE(filter.IsLoaded());
    EXPECT_FALSE(filter.IsEnabled());
    EXPECT_EQ(Filtered(filter, u"原文"_s), u"原文"_s);
    filter.Free();
    EXPECT_FALSE(filter.IsLoaded());
}

TEST(TextFilter, AfterOneErrorTheTextGoesOutUnfilteredWithoutCallingTheLibrary)
{
    TTextFilter filter;
    ASSERT_TRUE(filter.Load(kFailingDir, 936));

    // The same library, to read its call counter.
    const QByteArray path = QFile::encodeName(TTextFilter::LibraryPath(kFailingDir, 936));
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so this is the
    // filter's own copy with its own counter. The handle adds a reference, which dlclose gives
    // back at the end.
    void* library = dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << "the filter should have loaded " << path.constData();
    using CallCount = int32_t (*)();
    auto calls = reinterpret_cast<CallCount>(dlsym(library, "FilterCallCount"));
    ASSERT_NE(calls, nullptr);
    // The counter is compared with this starting value, so calls made earlier do not matter.
    const int32_t before = calls();

    // The partial result the library assigned before failing is dropped (and freed).
    EXPECT_EQ(Filtered(filter, u"第一"_s), u"第一"_s);
    EXPECT_FALSE(filter.IsEnabled());
    EXPECT_EQ(Filtered(filter, u"第二"_s), u"第二"_s);
    EXPECT_EQ(Filtered(filter, QString()), QString());
    // Three texts were filtered since the count was taken, but only the first reached the library.
    EXPECT_EQ(calls() - before, 1);
    dlclose(library);
}

TEST(TextFilter, LoadsFromTheProgramFolderNeverFromTheCurrentFolder)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // The current folder holds a loadable "Rilo/Dlls/Sendrol.so".
    test::ScopedCurrentFolder current(kMarkingDir);
    // If the folder change failed, the refusals below would prove nothing, as no library would lie
    // in the current folder.
    EXPECT_TRUE(current.Entered()) << kMarkingDir.toStdString();
    // The temporary folder is absolute but has no library; the other three would lead to the
    // current folder if they were accepted.
    for (const QString& folder : {elsewhere.path(), u"."_s, u"./"_s, QString()}) {
        TTextFilter filter;
        EXPECT_FALSE(filter.Load(folder, 936)) << folder.toStdString();
        EXPECT_FALSE(filter.IsLoaded()) << folder.toStdString();
        EXPECT_EQ(Filtered(filter, u"abc"_s), u"abc"_s) << folder.toStdString();
    }
}

TEST(TextFilter, FreeUnloadsAndLeavesTextUnchanged)
{
    TTextFilter filter;
    ASSERT_TRUE(filter.Load(kMarkingDir, 936));
    filter.Free();
    EXPECT_FALSE(filter.IsLoaded());
    EXPECT_FALSE(filter.IsEnabled());
    EXPECT_EQ(Filtered(filter, u"abc"_s), u"abc"_s);
    // A second Free with nothing loaded must do no harm.
    filter.Free();
    EXPECT_FALSE(filter.IsLoaded());
}

TEST(ProgramTextFilter, FollowsTheSystemCodePage)
{
    EXPECT_EQ(FilterText(u"abc"_s), u"abc"_s); // not loaded yet
    {
        CodePageScope codePage(950);
        // Only the folder is passed; the code page comes from the system setting that the scope
        // object has changed.
        ASSERT_TRUE(LoadTextFilter(kMarkingDir));
        EXPECT_EQ(FilterText(u"abc"_s), u"[950]abc"_s);
        QString result;
        FilterText(u"x"_s, result);
        EXPECT_EQ(result, u"[950]x"_s);
        // The shared filter outlives this block, so it is freed before the next code page is
        // tried.
        FreeTextFilter();
        EXPECT_EQ(FilterText(u"abc"_s), u"abc"_s);
    }
    {
        CodePageScope codePage(936);
        ASSERT_TRUE(LoadTextFilter(kMarkingDir));
        EXPECT_EQ(FilterText(u"abc"_s), u"[936]abc"_s);
        FreeTextFilter();
    }
    {
        CodePageScope codePage(1252);
        EXPECT_FALSE(LoadTextFilter(kMarkingDir));
        EXPECT_EQ(FilterText(u"abc"_s), u"abc"_s);
        FreeTextFilter();
    }
}

// The library's own side of the boundary: malloc'd results, null for the empty text,
// and the caller's old value freed on assignment (the leak checker sees any miss).
TEST(PassThroughFilterLibrary, KeepsTheWideStringRules)
{
    const QByteArray path = QFile::encodeName(TTextFilter::LibraryPath(kFilterProgramDir, 936));
    void* library = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto check = reinterpret_cast<TCheckStringUseRex>(dlsym(library, "CheckStringUseRex"));
    ASSERT_NE(check, nullptr);

    // Room for three letters and the terminating zero.
    char16_t* result = static_cast<char16_t*>(std::malloc(4 * sizeof(char16_t)));
    std::memcpy(result, u"old", 4 * sizeof(char16_t));
    EXPECT_EQ(check(&result, u"新的 text"), 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(QString::fromUtf16(result), u"新的 text"_s);

    // This call must also free the text returned above, which is why the test has no free of its
    // own.
    EXPECT_EQ(check(&result, nullptr), 0);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(check(&result, u""), 0);
    EXPECT_EQ(result, nullptr);

    // Without a place for the result the call must report an error, a nonzero value, instead of
    // writing.
    EXPECT_NE(check(nullptr, u"abc"), 0);
    dlclose(library);
}

} // namespace
} // namespace rilo
