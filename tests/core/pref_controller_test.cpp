/*
 * Checks how a preference is looked up, stored and applied. A lookup goes through the user's file,
 * then the branding document, then the built-in document and last the computed defaults; the first
 * layer that holds the key answers, even with an empty text. The environment owns everything below
 * the file, while the controller owns the tree read from the file and writes it back whole after a
 * change. Further tests use the same tree for window positions, custom presences and proxy
 * settings. Documents the environment has already loaded change only when they are loaded again,
 * so a test that writes a branding file must reload or move the program folder.
 */
#include "core/pref_controller.h"

#include "core/app_folders.h"
#include "core/xml_tag.h"
#include "core/xml_utils.h"
#include "platform/registry_store.h"

#include "support/current_folder.h"
#include "support/pref_fixture.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::ReadBytes;

QString Fixture(const QString& name)
{
    return QStringLiteral(RILO_TEST_DATA_DIR) + u"/prefs/"_s + name;
}

using test::FakePrefForm;
using test::FakeScreenMetrics;

// A program folder, data and config homes of the test's own and no proxy from the
// environment; everything is put back after.
class PrefControllerTest : public test::PrefFixture {
protected:
    // QFile::copy refuses to overwrite, so this works once per test and only while no branding
    // file exists. A failed ASSERT leaves just this helper; the calling test runs on.
    void UseBranding()
    {
        ASSERT_TRUE(QFile::copy(Fixture(u"branding.xml"_s), programFolder + u"branding.xml"_s));
        // Reads the file just copied. Controllers that are already open see the new branding too,
        // since they ask the environment at lookup time.
        environment.LoadDefaultDocuments();
    }

    void UseLegacyFile() { ASSERT_TRUE(QFile::copy(Fixture(u"legacy_RILO.xml"_s), prefsFile)); }

    test::ScopedEnv httpProxy{"http_proxy", std::nullopt};
    test::ScopedEnv httpProxyUpper{"HTTP_PROXY", std::nullopt};
};

// ---- the built-in defaults document ----

TEST_F(PrefControllerTest, BuiltInDocumentIsTheResourceFileWithItsNinetyFiveKeys)
{
    const QByteArray resource = ReadBytes(QStringLiteral(RILO_TEST_DATA_DIR) + u"/../../../resources/defaults.xml"_s);
    ASSERT_FALSE(resource.isEmpty());
    EXPECT_EQ(BuiltInDefaultsDocument(), resource);
    EXPECT_TRUE(resource.startsWith("\xEF\xBB\xBF"));

    const TXMLTag& document = environment.BuiltInDefaults();
    EXPECT_EQ(document.GetName(), u"brand"_s);
    const TXMLTagList keys = document.ChildTags();
    EXPECT_EQ(keys.Count(), 95);
    QSet<QString> names;
    for (TXMLTag* key : keys)
        names.insert(key->GetName());
    // The set drops repeated names, so 95 here as well as in the tag count means that no key
    // occurs twice.
    EXPECT_EQ(names.size(), 95);
    // The commented-out block holds no keys.
    EXPECT_FALSE(names.contains(u"brand_splash"_s));
    EXPECT_EQ(environment.GetDefaultPref(u"brand_profile_port"_s), u"80"_s);
}

TEST_F(PrefControllerTest, BuiltInDefaultsAnswerWhenNeitherFileNorBrandingHasTheKey)
{
    auto prefs = Open();
    const struct {
        const char* key;
        QString text;
    } strings[] = {
        {"auto_away", u"1"_s},
        {"auto_update_urlcheckfile", u"updata.dat"_s},
        {"brand_ad", QString()},
        {"brand_caption", u"RILO"_s},
        {"brand_profile_resource", u"Vexa"_s},
        {"color_bg", u"$ffffff"_s},
        {"font_name", u"宋体"_s},
        {"roster_transport_grp", u"其他服务"_s},
        {"roster_default", u"好友"_s},
        {"timestamp_format", u"YYYY-M-D H:MM AM/PM"_s},
        {"xfer_port", u"5280"_s},
        {"close_min", u"0"_s},
    };
    for (const auto& c : strings)
        EXPECT_EQ(prefs->GetString(QString::fromLatin1(c.key)), c.text) << c.key;

    // The text is "$ffffff" (see the table above): a leading dollar sign marks hexadecimal, so it
    // reads as 16777215.
    EXPECT_EQ(prefs->GetInt(u"color_bg"_s), 16777215);
    // The same 32 bits as 0x80000005, read as a signed number: 2147483653 - 4294967296 =
    // -2147483643. A value with the top bit set must survive as a negative int and not fail the
    // conversion.
    EXPECT_EQ(prefs->GetInt(u"roster_bg"_s), -2147483643);
    EXPECT_EQ(prefs->GetInt(u"color_me"_s), 0xff0000);
    EXPECT_EQ(prefs->GetInt(u"http_proxy_port"_s), 8080);
    EXPECT_TRUE(prefs->GetBool(u"log"_s));
    EXPECT_FALSE(prefs->GetBool(u"http_proxy_auth"_s));
    EXPECT_FALSE(prefs->GetBool(u"brand_profile_save_password"_s));
    // The key is trimmed before the lookup.
    EXPECT_EQ(prefs->GetInt(u"  away_time \t"_s), 5);
}

TEST_F(PrefControllerTest, ComputedDefaultsAnswerLast)
{
    auto prefs = Open();
    const struct {
        const char* key;
        QString text;
    } cases[] = {
        { "away_status", u"暂时离开"_s },
        { "xa_status", u"离开"_s },
        { "log_path", programFolder + u"Rilo/Logs"_s },
        { "allskin_path",
            programFolder + u"Rilo/Skins/Default;"_s + programFolder + u"Rilo/Skins/Christmas"_s },
        { "allskinimage_path",
            programFolder + u"Rilo/Skins/Default/Default.jpg;"_s + programFolder
                + u"Rilo/Skins/Christmas/Christmas.jpg"_s },
        { "spool_path", programFolder + u"Rilo/spool.xml"_s },
        { "UnShare_nonroster", u"true"_s },
        { "close-min", u"true"_s },
        { "silince_start", u"False"_s },
        { "Leave_Word", u"true"_s },
        { "friend_policy", u"-1"_s },
        { "range", u"medium"_s },
        { "WavInDriver", u"0"_s },
        { "CamDriver", u"0"_s },
        { "wrap_input", u"true"_s },
        { "curmode", u"true"_s },
        { "tracer_availabale_switch", u"fasle"_s },
        { "roster_font_name", u"宋体"_s },
        { "roster_font_size", u"9"_s },
        // Compared exactly: another case is another key.
        { "Away_Status", QString() },
        { "brand_profile_save_invisible", QString() },
        { "no_such_key", QString() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(prefs->GetString(QString::fromLatin1(c.key)), c.text) << c.key;

    EXPECT_FALSE(prefs->GetBool(u"tracer_availabale_switch"_s));
    EXPECT_FALSE(prefs->GetBool(u"silince_start"_s));
    // Numbers and flags are converted from the text that the same lookup finds: "-1" gives -1,
    // while an unknown key has an empty text and so reads 0 and false.
    EXPECT_EQ(prefs->GetInt(u"friend_policy"_s), -1);
    EXPECT_EQ(prefs->GetInt(u"no_such_key"_s), 0);
    EXPECT_FALSE(prefs->GetBool(u"no_such_key"_s));
}

TEST_F(PrefControllerTest, ComputedFoldersAreCreatedWhenAsked)
{
    auto prefs = Open();
    // The folder has to be missing beforehand, otherwise the check after the lookup would not show
    // that asking for the path created it.
    EXPECT_FALSE(QFileInfo(programFolder + u"Rilo/Downloads"_s).isDir());
    EXPECT_EQ(prefs->GetString(u"xfer_path"_s), programFolder + u"Rilo/Downloads"_s);
    EXPECT_TRUE(QFileInfo(programFolder + u"Rilo/Downloads"_s).isDir());
    EXPECT_EQ(prefs->GetString(u"activeskin_path"_s), programFolder + u"Rilo/Skins"_s);
    EXPECT_TRUE(QFileInfo(programFolder + u"Rilo/Skins"_s).isDir());
    // The log folder is only named.
    EXPECT_EQ(prefs->GetString(u"log_path"_s), programFolder + u"Rilo/Logs"_s);
    EXPECT_FALSE(QFileInfo::exists(programFolder + u"Rilo/Logs"_s));
    EXPECT_EQ(prefs->GetString(u"spool_path"_s), programFolder + u"Rilo/spool.xml"_s);
    // Nothing was named in a second tree beside "Rilo/".
    EXPECT_EQ(QDir(programFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList { u"Rilo"_s });
}

// The active skin folder is the folder that holds every listed skin, and each listed picture
// lies in its skin's folder.
TEST_F(PrefControllerTest, SkinDefaultsShareOneFolder)
{
    auto prefs = Open();
    const QString active = prefs->GetString(u"activeskin_path"_s);
    const QStringList skins = prefs->GetString(u"allskin_path"_s).split(u';');
    const QStringList pictures = prefs->GetString(u"allskinimage_path"_s).split(u';');
    ASSERT_EQ(skins.size(), 2);
    ASSERT_EQ(pictures.size(), skins.size());
    for (qsizetype i = 0; i < skins.size(); ++i) {
        SCOPED_TRACE(skins[i].toStdString());
        // QFileInfo::path() drops the last component and leaves no trailing slash, so
        // ".../Skins/Default" gives ".../Skins". The comparison therefore also requires
        // activeskin_path to come without a slash at its end.
        EXPECT_EQ(QFileInfo(skins[i]).path(), active);
        EXPECT_EQ(QFileInfo(pictures[i]).path(), skins[i]);
    }
    EXPECT_EQ(QFileInfo(skins[0]).fileName(), u"Default"_s);
    EXPECT_EQ(QFileInfo(skins[1]).fileName(), u"Christmas"_s);
}

// Written folders follow the data folder: the per-user one when "Rilo/" beside the program
// cannot be used, and no name against the working folder when there is none.
TEST_F(PrefControllerTest, WrittenFoldersFollowTheDataFolder)
{
    // A file "Rilo" beside the program: that folder can be neither used nor created.
    ASSERT_TRUE(QDir(programFolder + u"Rilo"_s).removeRecursively());
    ASSERT_TRUE(test::WriteBytes(programFolder + u"Rilo"_s, ""));
    const QString userData = dir.filePath(u"data/rilo/"_s);
    auto prefs = Open(dir.filePath(u"RILO.xml"_s));
    EXPECT_EQ(prefs->GetString(u"log_path"_s), userData + u"Logs"_s);
    EXPECT_EQ(prefs->GetString(u"xfer_path"_s), userData + u"Downloads"_s);
    EXPECT_TRUE(QFileInfo(userData + u"Downloads"_s).isDir());
    EXPECT_EQ(prefs->GetString(u"spool_path"_s), userData + u"spool.xml"_s);

    // No data folder at all.
    ASSERT_TRUE(QDir(dir.filePath(u"data"_s)).removeRecursively());
    // The same trick one level up: a plain file named "data" blocks the per-user folder as well.
    // The open controller now gives another answer for spool_path than a moment ago, so the data
    // folder is worked out at each lookup and not remembered from the opening.
    ASSERT_TRUE(test::WriteBytes(dir.filePath(u"data"_s), ""));
    EXPECT_EQ(prefs->GetString(u"spool_path"_s), QString());
    EXPECT_TRUE(QDir::isAbsolutePath(prefs->GetString(u"log_path"_s)));
}

TEST_F(PrefControllerTest, ComputedDefaultsUseTheInstalledLanguageAndScreen)
{
    environment.SetLangStr([](const char* section, const char* key) {
        return QString::fromLatin1(section) + u'/' + QString::fromLatin1(key);
    });
    environment.SetScreenMetrics(
        std::make_shared<FakeScreenMetrics>(QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)));
    auto prefs = Open();
    EXPECT_EQ(prefs->GetString(u"away_status"_s), u"RiloMain/009_msg"_s);
    EXPECT_EQ(prefs->GetString(u"xa_status"_s), u"RiloMain/010_msg"_s);
    // With a screen installed the roster font comes from the screen metrics; the table of computed
    // defaults above shows 宋体 and size 9 for the same two keys when a test installs none.
    EXPECT_EQ(prefs->GetString(u"roster_font_name"_s), u"Noto Sans CJK SC"_s);
    EXPECT_EQ(prefs->GetInt(u"roster_font_size"_s), 10);
    EXPECT_EQ(prefs->GetInt(u"roster_font_color"_s), -16777208);
}

// ---- layers ----

TEST_F(PrefControllerTest, FileThenBrandingThenBuiltInThenComputed)
{
    UseBranding();
    // The three keys cover different cases: auto_away is also in the branding, xa_time is
    // overridden from the built-in document, and away_time is present without text.
    ASSERT_TRUE(test::WriteBytes(
        prefsFile, "<Rilo><auto_away>1</auto_away><away_time></away_time><xa_time>45</xa_time></Rilo>\r\n"));
    auto prefs = Open();

    EXPECT_EQ(prefs->GetString(u"auto_away"_s), u"1"_s);              // the file over the branding
    EXPECT_EQ(prefs->GetString(u"xa_time"_s), u"45"_s);               // the file over the built-in
    EXPECT_EQ(prefs->GetString(u"away_status"_s), u"Out for a while"_s); // the branding over computed
    EXPECT_EQ(prefs->GetString(u"font_name"_s), QString());           // an empty branding key counts
    EXPECT_EQ(prefs->GetString(u"brand_extra"_s), u"from branding"_s);
    EXPECT_EQ(prefs->GetString(u"edge_snap"_s), u"15"_s);             // the built-in
    // GetDefaultPref passes over the user's file. The file and the built-in document both say "1"
    // for this key and the branding says "0", so this answer can come only from the branding.
    EXPECT_EQ(environment.GetDefaultPref(u"auto_away"_s), u"0"_s);

    // A key in the file with no text is empty, not its default ...
    EXPECT_EQ(prefs->GetString(u"away_time"_s), QString());
    EXPECT_EQ(prefs->GetInt(u"away_time"_s), 0);
    // ... and removing the element brings the default back.
    prefs->Root().RemoveNode(prefs->Root().FirstChild(u"away_time"_s));
    EXPECT_EQ(prefs->GetInt(u"away_time"_s), 5);
}

// Two programs in one process: each environment has its own folder, branding, strings and
// screen, and the controllers on them do not see each other's.
TEST_F(PrefControllerTest, EnvironmentsSideBySideKeepTheirOwnDefaults)
{
    const QString otherFolder = dir.filePath(u"other"_s);
    ASSERT_TRUE(QDir().mkpath(otherFolder));
    ASSERT_TRUE(
        test::WriteBytes(otherFolder + u"/branding.xml"_s, "<brand><auto_away>0</auto_away></brand>"));
    TPrefEnvironment other(otherFolder);
    // The folder was given without a trailing slash and is returned with one; code that appends a
    // file name directly to ProgramFolder() relies on that.
    EXPECT_EQ(other.ProgramFolder(), otherFolder + u'/');
    other.SetLangStr([](const char*, const char*) { return u"other"_s; });
    other.SetScreenMetrics(std::make_shared<FakeScreenMetrics>(QRect(0, 0, 800, 600), QRect(0, 0, 800, 600)));

    auto prefs = Open();
    TPrefController otherPrefs(otherFolder + u"/RILO.xml"_s, other, registry.get());
    EXPECT_EQ(prefs->GetString(u"auto_away"_s), u"1"_s);
    EXPECT_EQ(otherPrefs.GetString(u"auto_away"_s), u"0"_s);
    EXPECT_EQ(prefs->GetString(u"away_status"_s), u"暂时离开"_s);
    EXPECT_EQ(otherPrefs.GetString(u"away_status"_s), u"other"_s);
    EXPECT_EQ(prefs->GetString(u"roster_font_name"_s), u"宋体"_s);
    EXPECT_EQ(otherPrefs.GetString(u"roster_font_name"_s), u"Noto Sans CJK SC"_s);
    EXPECT_EQ(prefs->GetString(u"log_path"_s), programFolder + u"Rilo/Logs"_s);
    EXPECT_EQ(otherPrefs.GetString(u"log_path"_s), otherFolder + u"/Rilo/Logs"_s);

    // Moving a program folder reads the branding of the new one.
    other.SetProgramFolder(programFolder);
    EXPECT_EQ(otherPrefs.GetString(u"auto_away"_s), u"1"_s);

    // Without a folder of its own an environment is the running program's.
    EXPECT_EQ(TPrefEnvironment().ProgramFolder(), GetAppPath());
    other.SetProgramFolder(QString());
    EXPECT_EQ(other.ProgramFolder(), GetAppPath());
}

TEST_F(PrefControllerTest, BrandingWithoutAnElementStandsInAsAnEmptyBrand)
{
    // Text without any element must not make the load fail or leave the branding empty-handed: an
    // element named "brand" without children takes its place, and lookups pass through it to the
    // built-in document.
    ASSERT_TRUE(test::WriteBytes(programFolder + u"branding.xml"_s, "not xml at all"));
    environment.LoadDefaultDocuments();
    EXPECT_EQ(environment.BrandingDocument().GetName(), u"brand"_s);
    EXPECT_EQ(environment.BrandingDocument().ChildTags().Count(), 0);
    EXPECT_EQ(environment.GetDefaultPref(u"auto_away"_s), u"1"_s);

    // Any root name will do.
    ASSERT_TRUE(
        test::WriteBytes(programFolder + u"branding.xml"_s, "<custom><auto_away>0</auto_away></custom>"));
    environment.LoadDefaultDocuments();
    EXPECT_EQ(environment.GetDefaultPref(u"auto_away"_s), u"0"_s);
}

TEST_F(PrefControllerTest, StringListsComeFromTheFirstLayerHoldingTheKey)
{
    // Starts with an entry that must vanish: GetStringList replaces the caller's list, and clears
    // it when no layer has the key.
    QStringList list{u"stale"_s};
    auto prefs = Open();
    prefs->GetStringList(u"brand_profile_resource_list"_s, list);
    EXPECT_EQ(list, (QStringList{u"Home"_s, u"Work"_s, u"Vexa"_s}));
    prefs->GetStringList(u"no_such_list"_s, list);
    EXPECT_TRUE(list.isEmpty());

    UseBranding();
    prefs->GetStringList(u"brand_profile_resource_list"_s, list);
    // Lists of different layers are not merged. The branding has the key, so its single entry
    // hides all three of the built-in list.
    EXPECT_EQ(list, QStringList{u"Laptop"_s});

    // The empty entry in the middle is not written, so three entries go in and two <s> elements
    // come out; positions in a list are therefore not kept across a save when it contains empty
    // entries.
    prefs->SetStringList(u"brand_profile_resource_list"_s, {u"A"_s, QString(), u"C"_s});
    EXPECT_EQ(ReadBytes(prefsFile),
        "<Rilo><brand_profile_resource_list><s>A</s><s>C</s></brand_profile_resource_list></Rilo>\r\n");
    prefs->GetStringList(u"brand_profile_resource_list"_s, list);
    EXPECT_EQ(list, (QStringList{u"A"_s, u"C"_s}));

    // Replacing a list keeps nothing of the old one.
    prefs->SetStringList(u"brand_profile_resource_list"_s, {u"Z"_s});
    prefs->GetStringList(u"brand_profile_resource_list"_s, list);
    EXPECT_EQ(list, QStringList{u"Z"_s});
}

TEST_F(PrefControllerTest, StringListsOfTheFileAreFoundByTheTrimmedKeyWithTrimmedEntries)
{
    UseLegacyFile();
    auto prefs = Open();
    QStringList list;
    // The key is trimmed here just as for single values, so the space in front and the tab behind
    // do not prevent the match.
    prefs->GetStringList(u" recent_servers\t"_s, list);
    EXPECT_EQ(list, (QStringList{u"one.example"_s, u"two.example"_s}));
    prefs->GetStringList(u" brand_profile_resource_list "_s, list);
    EXPECT_EQ(list, (QStringList{u"Home"_s, u"Work"_s, u"Vexa"_s}));
}

// ---- the file ----

TEST_F(PrefControllerTest, SettersWriteTheWholeFileAtOnce)
{
    auto prefs = Open();
    EXPECT_FALSE(QFileInfo::exists(prefsFile)); // opening writes nothing
    prefs->SetInt(u"away_time"_s, 12);
    EXPECT_EQ(ReadBytes(prefsFile), "<Rilo><away_time>12</away_time></Rilo>\r\n");
    prefs->SetBool(u"log"_s, false);
    prefs->SetString(u" font_name "_s, u"黑体 & <bold>"_s);
    // Setting an existing key changes its element in place: away_time stays in front of log and
    // font_name although it was set last. The file order is thus the order in which keys were
    // first set.
    prefs->SetInt(u"away_time"_s, -3);
    EXPECT_EQ(ReadBytes(prefsFile),
        QByteArray("<Rilo><away_time>-3</away_time><log>false</log><font_name>")
            + u"黑体 &amp; &lt;bold&gt;"_s.toUtf8() + "</font_name></Rilo>\r\n");

    // A second controller reads the text back from the disk, which shows that the escaping of "&"
    // and "<" is undone on loading and that the trimmed key " font_name " was stored as font_name.
    auto again = Open();
    EXPECT_EQ(again->GetString(u"font_name"_s), u"黑体 & <bold>"_s);
    EXPECT_EQ(again->GetInt(u"away_time"_s), -3);
    EXPECT_FALSE(again->GetBool(u"log"_s));
}

TEST_F(PrefControllerTest, LineBreaksInValuesBecomeCarriageReturnLineFeed)
{
    auto prefs = Open();
    // The value holds all three styles of line break: \n, \r\n and \r. Each becomes exactly one
    // \r\n, so the pair that was already complete is not doubled.
    prefs->SetString(u"motd"_s, u"a\nb\r\nc\rd"_s);
    EXPECT_EQ(ReadBytes(prefsFile), "<Rilo><motd>a\r\nb\r\nc\r\nd</motd></Rilo>\r\n");
}

TEST_F(PrefControllerTest, SettingAValueKeepsTheChildElementsOfItsElement)
{
    ASSERT_TRUE(test::WriteBytes(prefsFile, "<Settings><note>old<keep>x</keep>text</note></Settings>"));
    auto prefs = Open();
    // Both runs of text, "old" before the child and "text" behind it, are removed and the new text
    // is added after the child. Only the element's own text is a value; its children belong to
    // someone else and must survive.
    prefs->SetString(u"note"_s, u"new"_s);
    // The file's own root element stays.
    EXPECT_EQ(ReadBytes(prefsFile), "<Settings><note><keep>x</keep>new</note></Settings>\r\n");
    EXPECT_EQ(prefs->GetString(u"note"_s), u"new"_s);
}

TEST_F(PrefControllerTest, UpdatesAreWrittenOnceWhenTheyEnd)
{
    auto prefs = Open();
    prefs->BeginUpdate();
    prefs->SetInt(u"away_time"_s, 9);
    prefs->SetStringList(u"l"_s, {u"x"_s});
    // Even an explicit Save is held back between BeginUpdate and EndUpdate. The missing file in
    // the next check covers this call as well as the two setters before it.
    prefs->Save();
    EXPECT_FALSE(QFileInfo::exists(prefsFile));
    prefs->EndUpdate();
    EXPECT_EQ(ReadBytes(prefsFile), "<Rilo><away_time>9</away_time><l><s>x</s></l></Rilo>\r\n");
}

TEST_F(PrefControllerTest, ADamagedFileStartsEmptyAndIsReplacedOnlyBySaving)
{
    const QByteArray damaged = ReadBytes(Fixture(u"damaged_RILO.xml"_s));
    ASSERT_TRUE(test::WriteBytes(prefsFile, damaged));
    auto prefs = Open();
    EXPECT_EQ(prefs->Root().GetName(), u"Rilo"_s);
    EXPECT_EQ(prefs->Root().ChildTags().Count(), 0);
    EXPECT_EQ(prefs->GetInt(u"away_time"_s), 5);
    // Opening leaves the damaged bytes on the disk, so they can still be rescued by hand until the
    // first save. The setter below then writes the tree that started empty, and nothing of the old
    // content remains.
    EXPECT_EQ(ReadBytes(prefsFile), damaged);

    prefs->SetInt(u"xa_time"_s, 40);
    EXPECT_EQ(ReadBytes(prefsFile), "<Rilo><xa_time>40</xa_time></Rilo>\r\n");
}

TEST_F(PrefControllerTest, FilesWithAByteOrderMarkAreRead)
{
    // The "<" also ends the escape \xBF. A hexadecimal digit in that place would be read as part
    // of the escape, so text starting with a letter from a to f would need a split literal.
    ASSERT_TRUE(test::WriteBytes(prefsFile, "\xEF\xBB\xBF<Rilo><away_time>8</away_time></Rilo>\r\n"));
    ASSERT_TRUE(test::WriteBytes(
        programFolder + u"branding.xml"_s, "\xEF\xBB\xBF<brand><xa_time>50</xa_time></brand>"));
    environment.LoadDefaultDocuments();
    auto prefs = Open();
    EXPECT_EQ(prefs->GetInt(u"away_time"_s), 8);
    EXPECT_EQ(prefs->GetInt(u"xa_time"_s), 50);
}

TEST_F(PrefControllerTest, OnlyTheFirstTopLevelElementIsKept)
{
    ASSERT_TRUE(test::WriteBytes(prefsFile, "<Rilo><a>1</a></Rilo><Other><a>2</a></Other>"));
    auto prefs = Open();
    EXPECT_EQ(prefs->GetInt(u"a"_s), 1);
    // The second element was dropped on loading, so saving removes it from the file for good. The
    // file now ends in a line break, like every file these tests see written.
    prefs->Save();
    EXPECT_EQ(ReadBytes(prefsFile), "<Rilo><a>1</a></Rilo>\r\n");
}

TEST_F(PrefControllerTest, AFileThatCannotBeWrittenRaisesAndAnEmptyPathWritesNothing)
{
    // A plain file stands where the path needs a folder, so the write fails whatever rights the
    // test runs with; a read-only folder would not stop an administrator.
    ASSERT_TRUE(test::WriteBytes(dir.filePath(u"plain-file"_s), "x"));
    auto prefs = Open(dir.filePath(u"plain-file/RILO.xml"_s));
    // The setter changes the tree first and writes afterwards, so the exception reports only the
    // failed write. A caller that catches it goes on with the new value in memory and the old
    // state on the disk.
    EXPECT_THROW(prefs->SetInt(u"away_time"_s, 1), EPrefWriteError);
    EXPECT_EQ(prefs->GetInt(u"away_time"_s), 1); // the tree holds the change all the same

    TPrefController unnamed(QString(), environment, registry.get());
    EXPECT_NO_THROW(unnamed.SetInt(u"away_time"_s, 1));
    EXPECT_EQ(unnamed.GetInt(u"away_time"_s), 1);
}

TEST_F(PrefControllerTest, RecordsTheAbsoluteFileNameInTheRegistry)
{
    // The returned controller is dropped at once; opening alone records the path. The key is read
    // with a leading backslash here and without one further down, and both forms reach the same
    // value.
    Open();
    EXPECT_EQ(registry->ReadString(TRegistryRoot::CurrentUser, u"\\Software\\Jabber\\Corvax"_s, u"prefs_file"_s),
        prefsFile);

    {
        test::ScopedCurrentFolder current(dir.path());
        ASSERT_TRUE(current.Entered());
        // A relative name is resolved against the working folder, so the recorded path still holds
        // after the program changes folders. The expected value uses the canonical path, because
        // the temporary folder may be reached through a symbolic link.
        Open(u"RILO.xml"_s);
    }
    EXPECT_EQ(registry->ReadString(TRegistryRoot::CurrentUser, u"Software\\Jabber\\Corvax"_s, u"prefs_file"_s),
        QDir(dir.path()).canonicalPath() + u"/RILO.xml"_s);

    // Without a store of its own the controller uses the user's.
    TPrefController prefs(prefsFile, environment);
    EXPECT_EQ(TRegistryStore().ReadString(TRegistryRoot::CurrentUser, u"Software\\Jabber\\Corvax"_s, u"prefs_file"_s),
        prefsFile);
}

TEST_F(PrefControllerTest, WindowKeysFromCaptionsKeepTheFileReadable)
{
    environment.SetScreenMetrics(
        std::make_shared<FakeScreenMetrics>(QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 768)));
    // The captions bring in what an XML name cannot hold: spaces, brackets, an ampersand, quotes,
    // an equals sign, and a digit in first place. SafeFileName has to turn each one into a usable
    // and distinct element name.
    const QString captions[] = {u"张三 (在线)"_s, u"a&b"_s, u"say \"hi\""_s, u"k=v's"_s, u"1st!"_s};
    {
        auto prefs = Open();
        prefs->SetInt(u"away_time"_s, 7);
        FakePrefForm form;
        for (const QString& caption : captions) {
            // Each caption gets its own place, with tops of 110, 120, 130, 140 and 150. If two
            // captions shared a key, the later save would overwrite the earlier one and a top
            // below would not match.
            form.bounds.translate(10, 10);
            prefs->SavePositionAs(form, SafeFileName(caption));
        }
    }
    auto prefs = Open();
    // Shows that the file could be parsed: an unreadable file would start an empty tree, and this
    // key would then give the built-in 5 instead of 7.
    EXPECT_EQ(prefs->GetInt(u"away_time"_s), 7);
    int top = 100;
    for (const QString& caption : captions) {
        top += 10;
        FakePrefForm form;
        EXPECT_TRUE(prefs->RestorePositionAs(form, SafeFileName(caption))) << caption.toStdString();
        EXPECT_EQ(form.bounds.top(), top) << caption.toStdString();
    }
}

// ---- custom presences ----

TEST_F(PrefControllerTest, CustomPresencesAreReadInDocumentOrder)
{
    UseLegacyFile();
    auto prefs = Open();
    const auto all = prefs->GetCustomPresences();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]->Name, u"Lunch"_s);
    EXPECT_EQ(all[0]->Show, u"away"_s);
    EXPECT_EQ(all[0]->Status, u"At lunch"_s);
    EXPECT_EQ(all[0]->Priority, 3);
    EXPECT_EQ(all[0]->Hotkey, u"Ctrl+L"_s);
    // Missing children read empty, a priority that is no number 0.
    EXPECT_EQ(all[1]->Name, u"Meeting"_s);
    EXPECT_EQ(all[1]->Status, QString());
    EXPECT_EQ(all[1]->Hotkey, QString());
    EXPECT_EQ(all[1]->Priority, 0);
    EXPECT_EQ(all[2]->Status, u"Second lunch"_s);

    // The lookup by name returns the element in the live tree itself, here the second presence,
    // and not a copy. Names are compared with their case, so "meeting" finds nothing.
    EXPECT_EQ(prefs->FindPresenceTag(u"Meeting"_s), prefs->Root().ChildTagsNamed(u"presence"_s).GetTag(1));
    EXPECT_EQ(prefs->FindPresenceTag(u"meeting"_s), nullptr);
    EXPECT_EQ(prefs->GetCustomPresenceByName(u"Nothing"_s), nullptr);
    ASSERT_NE(prefs->GetCustomPresenceByName(u"Meeting"_s), nullptr);
    EXPECT_EQ(prefs->GetCustomPresenceByName(u"Meeting"_s)->Show, u"dnd"_s);

    // The index names a presence; the first one of that name answers.
    EXPECT_EQ(prefs->GetCustomPresence(2)->Status, u"At lunch"_s);
    EXPECT_EQ(prefs->GetCustomPresence(1)->Name, u"Meeting"_s);
    EXPECT_EQ(prefs->GetCustomPresence(3), nullptr);
    EXPECT_EQ(prefs->GetCustomPresence(-1), nullptr);
}

// ---- window positions ----

TEST_F(PrefControllerTest, PanelEdgesGiveTheOffsetsOfRestoredWindows)
{
    // A panel on the left or top pushes windows past its edge plus 10 pixels: a left panel 48 wide
    // gives 58, a top panel 30 high gives 40. Panels on the right or bottom leave the origin free,
    // so both offsets stay 0.
    const QRect screen(0, 0, 1024, 768);
    const struct {
        const char* edge;
        QRect workArea;
        int minTop;
        int minLeft;
    } cases[] = {
        {"left", QRect(48, 0, 976, 768), 0, 58},
        {"right", QRect(0, 0, 976, 768), 0, 0},
        {"top", QRect(0, 30, 1024, 738), 40, 0},
        {"bottom", QRect(0, 0, 1024, 728), 0, 0},
        {"none", screen, 0, 0},
    };
    for (const auto& c : cases) {
        const auto offsets = ComputeTaskbarOffsets(PanelRectFromWorkArea(screen, c.workArea), 1024, 768);
        EXPECT_EQ(offsets.MinTop, c.minTop) << c.edge;
        EXPECT_EQ(offsets.MinLeft, c.minLeft) << c.edge;
    }
    // A taskbar rectangle wider than half the screen on the left is no left-edge taskbar.
    const auto wide = ComputeTaskbarOffsets(TEdgeRect{0, 0, 600, 768}, 1024, 768);
    EXPECT_EQ(wide.MinTop, 778);
    EXPECT_EQ(ComputeTaskbarOffsets(std::nullopt, 1024, 768).MinLeft, 0);

    environment.SetScreenMetrics(std::make_shared<FakeScreenMetrics>(screen, QRect(0, 30, 1024, 738)));
    EXPECT_EQ(Open()->TaskbarOffsets().MinTop, 40);
    environment.SetScreenMetrics(nullptr);
    EXPECT_EQ(Open()->TaskbarOffsets().MinTop, 0);
}

TEST_F(PrefControllerTest, SavesPositionsUnderTheSafeClassName)
{
    auto prefs = Open();
    FakePrefForm form;
    // Characters that an element name cannot hold become underscores and "Rilo_" goes in front, so
    // "Tfrm Chat<1>" is stored as Rilo_Tfrm_Chat_1_.
    form.className = u"Tfrm Chat<1>"_s;
    form.bounds = QRect(10, 20, 300, 400);
    prefs->SavePosition(form);

    FakePrefForm dialog;
    // For a dialog only left and top are stored, since its size is not restored either; the
    // expected file below shows the short element beside the full one.
    dialog.dialog = true;
    dialog.bounds = QRect(5, 6, 7, 8);
    prefs->SavePositionAs(dialog, u"chat_1"_s);
    EXPECT_EQ(ReadBytes(prefsFile),
        "<Rilo><positions>"
        "<Rilo_Tfrm_Chat_1_ clientheight=\"370\" clientwidth=\"292\" height=\"400\" left=\"10\" top=\"20\" width=\"300\"/>"
        "<Rilo_chat_1 left=\"5\" top=\"6\"/>"
        "</positions></Rilo>\r\n");

    // Saving again changes the element in place.
    form.bounds.moveTo(11, 21);
    prefs->SavePosition(form);
    EXPECT_EQ(prefs->Root().FirstChild(u"positions"_s)->ChildTags().Count(), 2);
    EXPECT_EQ(prefs->Root().SelectFirstByPath(u"/Rilo/positions/Rilo_Tfrm_Chat_1_"_s)->GetAttr(u"left"_s), u"11"_s);
}

TEST_F(PrefControllerTest, RestoresPositionsWithinTheScreen)
{
    const QRect screen(0, 0, 1024, 768);
    // Clamping with a screen of 1024 by 768: past the bottom, top becomes 768 - 400 = 368; past
    // the right, left becomes 1024 - 300 = 724; a height of 740 is cut to 768 - 100 = 668. A
    // dialog takes the saved position only and keeps its 222 by 999.
    const struct {
        const char* what;
        QRect workArea;
        QRect saved; // left, top, width, height
        bool dialog;
        QRect restored;
        int restoredAsHeight; // what RestorePositionAs leaves
    } cases[] = {
        {"fits", screen, QRect(100, 50, 300, 400), false, QRect(100, 50, 300, 400), 400},
        {"below the top panel", QRect(0, 30, 1024, 738), QRect(100, 0, 300, 400), false, QRect(100, 40, 300, 400), 400},
        {"right of the left panel", QRect(48, 0, 976, 768), QRect(0, 10, 300, 400), false, QRect(58, 10, 300, 400), 400},
        {"past the bottom", screen, QRect(100, 600, 300, 400), false, QRect(100, 368, 300, 400), 400},
        {"past the right", screen, QRect(900, 10, 300, 400), false, QRect(724, 10, 300, 400), 400},
        {"too tall", screen, QRect(0, 0, 300, 740), false, QRect(0, 0, 300, 668), 999},
        {"dialog keeps its size", screen, QRect(10, 10, 50, 60), true, QRect(10, 10, 222, 999), 999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The metrics are installed before opening, and each case opens a controller of its own,
        // so that its offsets belong to the work area of that case.
        environment.SetScreenMetrics(std::make_shared<FakeScreenMetrics>(screen, c.workArea));
        auto prefs = Open();
        FakePrefForm stored;
        stored.bounds = c.saved;
        stored.clientWidth = c.saved.width() - 8;
        stored.clientHeight = c.saved.height() - 30;
        // The key must equal the class name the fake form reports, because RestorePosition below
        // finds the entry by class name while RestorePositionAs is given the key.
        prefs->SavePositionAs(stored, u"TfrmRoster"_s);

        FakePrefForm form;
        form.dialog = c.dialog;
        // The size 222 by 999 occurs in no saved rectangle, so a height of 999 after restoring
        // means that the height was not touched. That is how the "too tall" case tells the two
        // methods apart: RestorePosition cuts the height to 668, RestorePositionAs leaves it
        // alone.
        form.bounds = QRect(1, 1, 222, 999);
        ASSERT_TRUE(prefs->RestorePosition(form));
        EXPECT_EQ(form.bounds, c.restored);

        FakePrefForm byKey;
        byKey.dialog = c.dialog;
        byKey.bounds = QRect(1, 1, 222, 999);
        ASSERT_TRUE(prefs->RestorePositionAs(byKey, u"TfrmRoster"_s));
        EXPECT_EQ(byKey.bounds.height(), c.restoredAsHeight);
        EXPECT_EQ(byKey.bounds.topLeft(), c.restored.topLeft());
    }
}

TEST_F(PrefControllerTest, RestoresTheClientSizeOnlyWhenItFitsInside)
{
    environment.SetScreenMetrics(
        std::make_shared<FakeScreenMetrics>(QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)));
    UseLegacyFile();
    auto prefs = Open();
    FakePrefForm form;
    // Values that cannot come from the file, so the checks show whether the client size was set at
    // all.
    form.clientWidth = 1;
    form.clientHeight = 2;
    ASSERT_TRUE(prefs->RestorePosition(form));
    EXPECT_EQ(form.bounds, QRect(900, 40, 260, 600));
    EXPECT_EQ(form.clientWidth, 252);
    EXPECT_EQ(form.clientHeight, 570);

    // A client size as large as the window is left alone.
    prefs->Root().SelectFirstByPath(u"/Rilo/positions/Rilo_TfrmRoster"_s)->SetAttr(u"clientwidth"_s, u"260"_s);
    form.clientWidth = 1;
    form.clientHeight = 2;
    prefs->RestorePosition(form);
    EXPECT_EQ(form.clientWidth, 1);
    EXPECT_EQ(form.clientHeight, 2);
}

TEST_F(PrefControllerTest, AWindowNeverSavedIsLeftAloneByKeyAndKeptInsideOtherwise)
{
    environment.SetScreenMetrics(
        std::make_shared<FakeScreenMetrics>(QRect(0, 0, 1024, 768), QRect(0, 30, 1024, 738)));
    auto prefs = Open();
    FakePrefForm form;
    form.bounds = QRect(5, 5, 300, 400);
    // The two methods differ for a window without an entry: this one reports false and changes
    // nothing, so the caller can choose a place of its own.
    EXPECT_FALSE(prefs->RestorePositionAs(form, u"never"_s));
    EXPECT_EQ(form.bounds, QRect(5, 5, 300, 400));

    // RestorePosition goes on with the form's own place.
    EXPECT_TRUE(prefs->RestorePosition(form));
    // The panel is 30 high, so the lowest permitted top is 40 and the window moves down from 5.
    // Left and size already fit and stay.
    EXPECT_EQ(form.bounds, QRect(5, 40, 300, 400));
}

// ---- HTTP proxy ----

TEST_F(PrefControllerTest, SetsUpTheOwnHttpProxyOnlyForApproachTwo)
{
    auto prefs = Open();
    prefs->BeginUpdate();
    prefs->SetString(u"http_proxy_host"_s, u"proxy.local"_s);
    prefs->SetInt(u"http_proxy_port"_s, 3128);
    prefs->SetString(u"http_proxy_user"_s, u"bob"_s);
    prefs->SetString(u"http_proxy_password"_s, u"proxy-secret"_s);
    prefs->EndUpdate();

    // Recognisable values in the target show that approach 1 leaves the connection as it was,
    // instead of clearing it.
    const TProxyConnectionInfo untouched{u"keep"_s, 1, u"u"_s, u"p"_s};
    TProxyConnectionInfo client = untouched;
    prefs->SetInt(u"http_proxy_approach"_s, 1);
    prefs->SetupHttpProxy(client);
    EXPECT_EQ(client.ProxyServer, u"keep"_s);

    prefs->SetInt(u"http_proxy_approach"_s, 2);
    client = TProxyConnectionInfo{};
    prefs->SetupHttpProxy(client);
    EXPECT_EQ(client.ProxyServer, u"proxy.local"_s);
    EXPECT_EQ(client.ProxyPort, 3128);
    EXPECT_EQ(client.ProxyUsername, QString()); // no credentials without http_proxy_auth

    // The user name and password were stored all along; the flag alone decides whether they are
    // handed to the connection.
    prefs->SetBool(u"http_proxy_auth"_s, true);
    prefs->SetupHttpProxy(client);
    EXPECT_EQ(client.ProxyUsername, u"bob"_s);
    EXPECT_EQ(client.ProxyPassword, u"proxy-secret"_s);
}

TEST_F(PrefControllerTest, TheHttpProxyPasswordIsKeptProtected)
{
    auto prefs = Open();
    prefs->SetString(u"http_proxy_password"_s, u"proxy-secret"_s);
    EXPECT_FALSE(ReadBytes(prefsFile).contains("proxy-secret"));
    // The tree holds the protected form too, not just the file, so code that reads the element
    // directly gets no usable password. It has to go through GetString, which turns the value
    // back.
    EXPECT_NE(prefs->Root().ChildText(u"http_proxy_password"_s), u"proxy-secret"_s);
    EXPECT_EQ(prefs->GetString(u"http_proxy_password"_s), u"proxy-secret"_s);
    // A controller opened afresh gets the password from the file alone, so the protected form does
    // not depend on the object that wrote it.
    EXPECT_EQ(Open()->GetString(u"http_proxy_password"_s), u"proxy-secret"_s);

    // A plain value already in a file is still read.
    ASSERT_TRUE(
        test::WriteBytes(prefsFile, "<Rilo><http_proxy_password>plain-value</http_proxy_password></Rilo>"));
    EXPECT_EQ(Open()->GetString(u"http_proxy_password"_s), u"plain-value"_s);
}

TEST_F(PrefControllerTest, TheDesktopsProxySettingIsApproachZero)
{
    const QString key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"_s;
    // The approach is not set in this test, so the default for http_proxy_approach has to lead to
    // the desktop's setting.
    auto prefs = Open();
    // An existing ProxyEnable decides alone: with 0 the environment variable is ignored as well.
    // The variable counts only when the value is missing. A list by protocol supplies its "http="
    // entry, a missing port means 80, and a port that is no number leaves both host and port of
    // the connection unchanged.
    const struct {
        const char* what;
        std::optional<qint32> enable;
        QString server;
        QString environment;
        QString host;
        int port;
    } cases[] = {
        {"host and port", 1, u"proxy.local:3128"_s, QString(), u"proxy.local"_s, 3128},
        {"switched off", 0, u"proxy.local:3128"_s, u"http://env:1"_s, u"keep"_s, 1},
        {"per protocol", 1, u"ftp=f:21;http=web.proxy:8000;https=s:443"_s, QString(), u"web.proxy"_s, 8000},
        {"no port", 1, u"bare.proxy"_s, QString(), u"bare.proxy"_s, 80},
        {"bad port", 1, u"proxy.local:port"_s, QString(), u"keep"_s, 1},
        {"environment", std::nullopt, QString(), u"http://env.proxy:8123/"_s, u"env.proxy"_s, 8123},
        {"environment without scheme", std::nullopt, QString(), u"env.proxy"_s, u"env.proxy"_s, 80},
        {"nothing", std::nullopt, QString(), QString(), u"keep"_s, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before wrote; the cases without ProxyEnable depend on finding no
        // value there.
        registry->DeleteKey(TRegistryRoot::CurrentUser, key);
        if (c.enable) {
            registry->WriteInteger(TRegistryRoot::CurrentUser, key, u"ProxyEnable"_s, *c.enable);
            registry->WriteString(TRegistryRoot::CurrentUser, key, u"ProxyServer"_s, c.server);
        }
        // An empty text in the table means that the variable is not set at all, which is different
        // from a variable set to nothing.
        httpProxy.Set(c.environment.isEmpty() ? std::nullopt : std::optional<QByteArray>(c.environment.toUtf8()));
        // A fresh target for each case, so that "keep" and 1 in the results mean untouched and not
        // left over from the case before.
        TProxyConnectionInfo client{u"keep"_s, 1, QString(), QString()};
        prefs->SetupHttpProxy(client);
        EXPECT_EQ(client.ProxyServer, c.host);
        EXPECT_EQ(client.ProxyPort, c.port);
    }
}

// ---- session ----

TEST_F(PrefControllerTest, FetchServerPrefsFiresTheEventOnTheSession)
{
    auto prefs = Open();
    prefs->FetchServerPrefs(); // no session yet: nothing happens
    test::RecordingPrefSession session;
    prefs->SetSession(&session);
    prefs->FetchServerPrefs();
    // Adds nothing to the record: the two calls together leave a single event, the one that asks
    // for the preferences, and no file is written.
    prefs->SaveServerPrefs();
    // Once, without an element.
    EXPECT_EQ(session.calls,
        (std::vector<test::Call>{{u"FireEvent"_s, {u"/session/server_prefs"_s, QString()}}}));
    EXPECT_FALSE(QFileInfo::exists(prefsFile));
}

} // namespace
} // namespace rilo
