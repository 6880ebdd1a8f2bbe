/*
 * Checks the functions that choose a package from two patch versions and that read and rewrite
 * version documents. They keep no state between calls, so every table row stands alone. Documents
 * go in and come out as raw bytes, which lets text in a Chinese code page pass through a rewrite
 * unchanged.
 */
#include "updater/version_file.h"

#include "platform/system_text.h"

#include <gtest/gtest.h>

#include <climits>

using namespace rilo;
using namespace rilo::updater;
using namespace Qt::StringLiterals;

TEST(VersionLogic, ThePackageDependsOnTheDifferenceOfThePatchVersions)
{
    // Exactly one step forward gives v2, equal versions give no package, and any other distance,
    // backwards included, gives v1. The rows at the int limits matter because INT_MAX - INT_MIN
    // does not fit an int, so the distance must not be taken by plain int subtraction.
    const struct {
        int local;
        int server;
        QString package;
    } cases[] = {
        { 7, 8, u"/patch/v2.rilo"_s },
        { 7, 9, u"/patch/v1.rilo"_s },
        { 7, 6, u"/patch/v1.rilo"_s },
        { 7, 7, QString() },
        // A missing local version file counts as -2.
        { -2, 8, u"/patch/v1.rilo"_s },
        { -2, -1, u"/patch/v2.rilo"_s },
        { INT_MIN, INT_MAX, u"/patch/v1.rilo"_s },
        { INT_MAX - 1, INT_MAX, u"/patch/v2.rilo"_s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.local) + " -> " + std::to_string(c.server));
        EXPECT_EQ(PackagePathFor(c.local, c.server), c.package);
    }
}

TEST(VersionLogic, NumbersReadAsTheCLibraryReadsThem)
{
    // Leading blanks are skipped, one sign may follow, and digits count up to the first other
    // character: "  \t+7x" gives 7. In "- 3" no digit follows the sign, so the result is 0.
    // Numbers too large are held at the int limits; QString::toInt would give 0 for those and for
    // "7x".
    const struct {
        QString text;
        int value;
    } cases[] = {
        { u"12"_s, 12 },
        { u"  \t+7x"_s, 7 },
        { u"-3"_s, -3 },
        { u"abc"_s, 0 },
        { u""_s, 0 },
        { u"- 3"_s, 0 },
        { u"99999999999"_s, INT_MAX },
        { u"-99999999999"_s, INT_MIN },
        { u"0012"_s, 12 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(TextToInt(c.text), c.value);
    }
}

TEST(VersionLogic, VersionDocumentsAreReadForPatchAndLauncherVersions)
{
    const struct {
        QByteArray document;
        // The pair is patch version, then launcher version. A patch element with a version
        // attribute is required, or there is no result at all. A version that is no number reads
        // as 0, and so does a missing launcher element.
        std::optional<TVersions> versions;
    } cases[] = {
        { "<upcontrol><patch version=\"8\"/><rilo> 13 </rilo></upcontrol>", TVersions { 8, 13 } },
        { "<upcontrol>\r\n<patch version=\" 9\"></patch>\r\n</upcontrol>", TVersions { 9, 0 } },
        { "<upcontrol><patch version=\"x\"/><rilo>\r\n\t5\r\n</rilo></upcontrol>", TVersions { 0, 5 } },
        { "<upcontrol><patch/><rilo>5</rilo></upcontrol>", std::nullopt },
        { "<upcontrol><rilo>5</rilo></upcontrol>", std::nullopt },
        { " <upcontrol><patch version=\"8\"/></upcontrol>", std::nullopt },
        { "<other><patch version=\"8\"/></other>", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document.toStdString());
        EXPECT_EQ(ParseVersions(c.document), c.versions);
    }
}

TEST(VersionLogic, TheLauncherVersionIsWrittenIntoTheDocumentAsTheProgramAlwaysDid)
{
    const struct {
        QByteArray before;
        int version;
        // Empty when the root's end or the patch version is missing. A launcher element without
        // its end tag is different: the document comes back unchanged.
        std::optional<QByteArray> after;
    } cases[] = {
        // The element's old text becomes blanks and the number goes in front of its end.
        { "<upcontrol><patch version=\"8\"/><rilo>12</rilo></upcontrol>", 13,
            "<upcontrol><patch version=\"8\"/><rilo>  13</rilo></upcontrol>" },
        { "<upcontrol><patch version=\"8\"/><rilo> 5 </rilo></upcontrol>", 6,
            "<upcontrol><patch version=\"8\"/><rilo>   6</rilo></upcontrol>" },
        // Without the element, its line goes in front of the root's end.
        { "<upcontrol><patch version=\"8\"/>\r\n</upcontrol>\r\n", 13,
            "<upcontrol><patch version=\"8\"/>\r\n<rilo> 13 </rilo>\r\n</upcontrol>\r\n" },
        { "<upcontrol><patch version=\"8\"/>", 13, std::nullopt },
        { "<upcontrol><patch version=\"8\"/><rilo>12</upcontrol>", 13,
            "<upcontrol><patch version=\"8\"/><rilo>12</upcontrol>" },
        { "<upcontrol><rilo>12</rilo></upcontrol>", 13, std::nullopt },
    };
    // The old text is blanked, not removed, so the element grows with each rewrite: "12" becomes
    // two blanks and "13", and " 5 " becomes three blanks and "6".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before.toStdString());
        EXPECT_EQ(WithLauncherVersion(c.before, c.version), c.after);
    }
}

TEST(VersionLogic, ALongVersionFileIsReadAndRewrittenWhole)
{
    // Release notes in the code page make the file far longer than 1,000 bytes; the launcher
    // version stands after them.
    QByteArray notes;
    // Five characters of two bytes and one blank make 11 bytes, so 300 rounds give 3300, enough
    // for the size check below.
    for (int i = 0; i < 300; ++i)
        notes += WideToCodePage(u"修正了问题 "_s, 936);
    const QByteArray document = "<upcontrol><patch version=\"41\"/><scontent>" + notes
        + "</scontent><rilo>12</rilo>\r\n</upcontrol>\r\n";
    ASSERT_GT(document.size(), 3000);

    EXPECT_EQ(ParseVersions(document), (TVersions { 41, 12 }));
    const std::optional<QByteArray> rewritten = WithLauncherVersion(document, 13);
    ASSERT_TRUE(rewritten);
    QByteArray expected = document;
    // Built by replacing this one element, so the comparison also proves that every byte of the
    // notes came through untouched.
    expected.replace("<rilo>12</rilo>", "<rilo>  13</rilo>");
    EXPECT_EQ(*rewritten, expected);
    EXPECT_EQ(ParseVersions(*rewritten), (TVersions { 41, 13 }));
}
