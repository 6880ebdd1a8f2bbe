/*
 * Exercises the interface-string table, the reader of its INI language files, loading such a file
 * over the built-in defaults, and the process-wide copy behind LangStr. A table entry gives
 * section, key, default text and file text; a load picks a file name by code page, and Get then
 * returns the file's value or else the default. Code page 936 stands for simplified text and 950
 * for traditional; the other one tried, 1252, reads no file. Expected texts are UTF-8 literals,
 * converted to code-page bytes where a file or byte comparison needs them. The checks of the
 * written language files need those files built beforehand, and the process-wide tests put the
 * shared state back after each run.
 */
#include "text/language_strings.h"

#include "core/pref_controller_defaults.h"
#include "platform/system_text.h"
#include "text/gb_big5.h"

#include "support/current_folder.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace rilo {
namespace {

// Both folders are string literals set by the build. The tests append paths that begin with a
// slash, so the values need none at the end.
const QString kDataDir = QStringLiteral(RILO_TEST_DATA_DIR);
const QString kProgramDir = QStringLiteral(RILO_PROGRAM_DIR);

// Text literals must go through here: the source holds UTF-8 bytes, and the comparisons are made
// on QString. An empty literal gives an empty string, which compares equal to a null QString().
QString Utf8(const char* text)
{
    return QString::fromUtf8(text);
}

// The traditional form of a GB2312 text as a Big5 system shows it.
QString Big5Form(const QString& simplified)
{
    // The mapping works on bytes, so the text goes to GB bytes, is mapped to Big5 bytes, and only
    // then is decoded as 950. For example 联 comes back as 聯. The input must be representable in
    // 936, or the first step already loses characters.
    return CodePageToWide(GbToBig5(WideToCodePage(simplified, 936)), 950);
}

void WriteFile(const QString& fileName, const QByteArray& bytes)
{
    // A failed ASSERT leaves only this helper, not the test that called it. The test is marked as
    // failed but runs on, so later failures there may just follow from the missing file.
    ASSERT_TRUE(test::WriteBytes(fileName, bytes)) << qPrintable(fileName);
}

// ---------------------------------------------------------------------------------------
// The table

TEST(LanguageTable, HoldsEverySectionWithItsKeyCountInLoadOrder)
{
    // Order matters here as well as the counts, since the vectors are compared element by element.
    // Adding a string means raising its section's count and the total below together.
    const std::vector<std::pair<std::string, int>> expected = {
        {"RiloMain", 132}, {"ChatWin", 102}, {"SelImageUnit", 18}, {"Transfer", 70},
        {"AudioInfoUnit", 54}, {"MsgAudioRecorder", 41}, {"Roster", 117}, {"P2P", 43},
        {"Login", 13}, {"Proxy", 10}, {"Browser", 5}, {"Options", 383},
        {"VOIP", 30}, {"RecordCall", 9}, {"RecentCall", 1}, {"SMS", 21},
        {"BROADCAST", 45}, {"Tray", 3}, {"About", 1}, {"ChatRecord", 26},
        {"AVWizard", 20}, {"SipAuth", 13},
    };
    std::vector<std::pair<std::string, int>> actual;
    std::set<std::string> ids;
    for (const TLanguageEntry& entry : LanguageEntries()) {
        // A new group starts whenever the section differs from that of the previous entry. A
        // section split in two therefore shows up as two groups and fails the comparison, even if
        // its counts add up.
        if (actual.empty() || actual.back().first != entry.section)
            actual.emplace_back(entry.section, 0);
        ++actual.back().second;
        // Uniqueness is asked of section and key together, so the same key may stand in two
        // sections. insert() returns false in .second for a repeated pair.
        EXPECT_TRUE(ids.insert(std::string(entry.section) + "/" + entry.key).second)
            << entry.section << "/" << entry.key << " listed twice";
    }
    EXPECT_EQ(actual, expected);
    // The total is the sum of the section counts above: 132 + 102 + 18 and so on up to 1157.
    EXPECT_EQ(LanguageEntries().size(), 1157u);
}

TEST(LanguageTable, ListsTheKeysOfTheirKinds)
{
    // Samples from the ends of ranges and the odd keys.
    const char* const present[][2] = {
        {"RiloMain", "106_men"},  {"RiloMain", "0012_hit"},   {"RiloMain", "093_hit"},
        {"RiloMain", "EmoHints"}, {"ChatWin", "068_fac"},     {"Roster", "392_lblSubscribe2"},
        {"Roster", "424"},        {"Roster", "407_frm"},      {"P2P", "104_ibtPickup_hint1"},
        {"P2P", "157"},           {"Options", "1383_msg"},    {"Options", "1374_fac"},
        {"VOIP", "1530_msg"},     {"BROADCAST", "1046_msg"},  {"About", "101_about"},
        {"SipAuth", "017_msg"},
    };
    // FindLanguageEntry gives an index into LanguageEntries(), so 0 is a valid hit and the test is
    // for "not negative".
    for (const auto& row : present)
        EXPECT_GE(FindLanguageEntry(row[0], row[1]), 0) << row[0] << "/" << row[1];
    // Gaps of the ranges, and keys of other sections.
    const char* const absent[][2] = {
        {"RiloMain", "008_msg"}, {"RiloMain", "060_msg"}, {"ChatWin", "011_men"},
        {"Transfer", "009_msg"}, {"Roster", "359"},       {"Options", "1101_fac"},
        {"SipAuth", "005_msg"},  {"riloMain", "001_men"}, {"BROADCAST", "1017_msg"},
    };
    // A miss is exactly -1. The "riloMain" row pins that this lookup minds the case of names,
    // unlike TLanguageIni::Read, which matches "MAIN" to "[Main]".
    for (const auto& row : absent)
        EXPECT_EQ(FindLanguageEntry(row[0], row[1]), -1) << row[0] << "/" << row[1];
}

TEST(LanguageTable, KeepsTheQuotedDefaults)
{
    // Columns are section, key and default text. The first two rows hold the same words on
    // purpose: the loading tests rely on RiloMain/001_men and Options/1021_fac having equal
    // defaults.
    const char* const rows[][3] = {
        {"RiloMain", "001_men", "我的状态"},
        {"Options", "1021_fac", "我的状态"},
        {"RiloMain", "007_msg", "其他联系人"},
        {"RiloMain", "009_msg", "暂时离开"},
        {"RiloMain", "012_msg", "脱机"},
        {"RiloMain", "094_msg", "本程序需要Winsock2来支持运行，请从Microsoft处获得适合您操作系统的winsock2安装程序。"},
        {"RiloMain", "095_msg", "找不到以下文件：Sendrol.dll 和 Sendrol2.dll"},
        {"RiloMain", "096_msg", "升级包下载完毕，请重新启动Rilo"},
        {"RiloMain", "100_msg", "找不到以下文件："},
        {"Roster", "364", "联机"},
        {"VOIP", "1528_msg", "初始化控件失败，请您重新安装 Rilo!"},
        {"Browser", "1001_fac", "欢迎"},
        {"About", "101_about", "关于Rilo"},
        {"ChatWin", "012_hit", "关闭"},
        // Leading blanks belong to the text.
        {"RiloMain", "005_men", " 离开"},
        {"Roster", "315_popActions", " 群发消息"},
        // Inner quotation marks.
        {"Transfer", "073_msg", "您发送的文件: \""},
        // Placeholders as the texts have them: "%s", and "%d" for a number.
        {"Roster", "394", "\"%s\"已经是您\"%s\"组内的联系人"},
        {"ChatWin", "068_fac", "我要保留所有好友的对话记录%s保存路径：%s"},
        {"P2P", "118", "%d秒后关闭"},
        {"P2P", "150", "对方超过%d秒没有响应音频请求，请求自动取消！"},
        {"BROADCAST", "1016_msg", "向联系人%s发送短信失败"},
        {"Options", "1076_msg", "请输入正确的Email地址xxx@xxx.xxx！"},
        {"SipAuth", "002_msg", "服务器忙，请稍后再拔。点击这里使用语音信箱可以给对方留言！"},
        // Texts only the language file gives.
        {"Options", "1379_fac", ""},
        {"Options", "1335_fac", ""},
    };
    for (const auto& row : rows) {
        // The index is used as a subscript right after, so a miss has to end the test here instead
        // of reading before the first entry.
        const int index = FindLanguageEntry(row[0], row[1]);
        ASSERT_GE(index, 0) << row[0] << "/" << row[1];
        // EXPECT_STREQ compares the characters; EXPECT_EQ on two char pointers would compare
        // addresses.
        EXPECT_STREQ(LanguageEntries()[index].defaultText, row[2]) << row[0] << "/" << row[1];
    }
    const int emo = FindLanguageEntry("RiloMain", "EmoHints");
    // One entry packs 40 names separated by '|'. split() keeps empty parts, so a doubled or
    // trailing separator would raise the count to 41 and be noticed.
    const QStringList names = Utf8(LanguageEntries()[emo].defaultText).split(u'|');
    EXPECT_EQ(names.size(), 40);
    EXPECT_EQ(names.mid(0, 5).join(u'|'), Utf8("可爱|挖哈哈|酷|抿嘴|眼珠转转"));
    EXPECT_EQ(names.back(), Utf8("吉他"));
}

TEST(LanguageTable, TextsAreGb2312WithSubstitutionPlaceholdersOnly)
{
    for (const TLanguageEntry& entry : LanguageEntries()) {
        // Both texts of an entry are checked, because the one written to the language file can
        // differ from the built-in default.
        for (const char* raw : {entry.defaultText, entry.fileText}) {
            const QString text = Utf8(raw);
            const QByteArray gb = WideToCodePage(text, 936);
            // A character that 936 lacks is replaced during encoding and does not come back, so an
            // unequal round trip reveals it.
            EXPECT_EQ(CodePageToWide(gb, 936), text) << entry.section << "/" << entry.key;
            // Every pair is a GB2312 pair, so the Big5 file can carry it.
            for (qsizetype i = 0; i < gb.size(); ++i) {
                // Bytes below 0x80 are single ASCII characters; a higher one opens a two-byte
                // pair.
                if (static_cast<unsigned char>(gb[i]) < 0x80)
                    continue;
                // The extra ++i after this check steps over the second byte, so it is not taken
                // for the start of another pair. With bytes 41 CE C4 the loop visits index 0,
                // takes the pair at 1 and ends. A lone lead byte at the end makes mid() return one
                // byte, which is no pair.
                EXPECT_TRUE(IsGbPair(gb.mid(i, 2))) << entry.section << "/" << entry.key;
                ++i;
            }
            // "%s" and "%d" alone: anything else after a percent sign would be a printf habit.
            for (qsizetype i = text.indexOf(u'%'); i >= 0; i = text.indexOf(u'%', i + 1)) {
                // A percent sign at the very end yields a null QChar, which is neither letter.
                // "5%" thus fails the check just as "%x" does.
                const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
                EXPECT_TRUE(next == u's' || next == u'd') << entry.section << "/" << entry.key;
            }
        }
        // Only the texts without built-in default take another text in the files.
        if (*entry.defaultText != '\0')
            EXPECT_STREQ(entry.fileText, entry.defaultText) << entry.section << "/" << entry.key;
        else
            EXPECT_STRNE(entry.fileText, "") << entry.section << "/" << entry.key;
    }
}

TEST(LanguageTable, FillsPlaceholdersBySubstitution)
{
    TLanguageStrings strings;
    // Code page 1252 reads no language file, so Get returns the built-in texts whatever lies in
    // the current folder.
    strings.Load(QString(), 1252);
    EXPECT_EQ(FormatLangStr(strings.Get("Roster", "394"), {QStringLiteral("12345"), Utf8("朋友")}),
              Utf8("\"12345\"已经是您\"朋友\"组内的联系人"));
    EXPECT_EQ(FormatLangStr(strings.Get("P2P", "150"), {QStringLiteral("60")}),
              Utf8("对方超过60秒没有响应音频请求，请求自动取消！"));

    struct Case {
        const char* text;
        QStringList values;
        const char* expected;
    };
    // "%s" and "%d" alike take the next value from left to right; the letter does not convert
    // anything. In "%n%x%%s%" with the value "v", "%n", "%x" and the next lone "%" stay, then "%s"
    // becomes "v" and the last "%" stays, giving "%n%x%v%".
    const Case cases[] = {
        {"用户(%s)将您添加", {QStringLiteral("123")}, "用户(123)将您添加"},
        {"%s与%d", {QStringLiteral("a"), QStringLiteral("7")}, "a与7"},
        // A value holding placeholders is not read again.
        {"用户(%s)%s", {QStringLiteral("50%s %d"), QStringLiteral("x")}, "用户(50%s %d)x"},
        // Too few values: the rest stays visible; too many: the extra ones are ignored.
        {"%s 与 %s", {QStringLiteral("a")}, "a 与 %s"},
        {"无", {QStringLiteral("a")}, "无"},
        // A language file's printf directives are plain text here, never a format.
        {"%n%x%%s%", {QStringLiteral("v")}, "%n%x%v%"},
        {"", {}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatLangStr(Utf8(c.text), c.values), Utf8(c.expected)) << c.text;
}

// Keeps the compiled table and the TSV it is generated from in step, row by row and in the same
// order. Editing one without the other fails here.
TEST(LanguageTable, MatchesItsDataFile)
{
    QFile file(kDataDir + QStringLiteral("/../../../resources/language_defaults.tsv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::vector<std::vector<QString>> rows;
    // The file is opened without text translation, so a line ending in CR LF would leave a CR in
    // its last field and spoil the comparison.
    for (const QByteArray& line : file.readAll().split('\n')) {
        // The piece after the final newline is empty and must not count as a row; otherwise the
        // sizes below would differ by one.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Splitting at tabs keeps empty fields, which holds the columns in place: Options/1379_fac
        // has an empty third field and its file text in the fourth.
        rows.push_back({});
        // A build setting in a text stands for the value the build was made with.
        for (const QByteArray& field : line.split('\t'))
            rows.back().push_back(QString::fromUtf8(field).replace(
                QStringLiteral("${RILO_WEB_SITES_HOST}"), QStringLiteral(RILO_WEB_SITES_HOST)));
    }
    const auto entries = LanguageEntries();
    // The loop below indexes both lists with one counter, so unequal lengths have to stop the test
    // before it.
    ASSERT_EQ(rows.size(), entries.size()) << "regenerate with tools/gen_lanchs_table.py";
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        ASSERT_GE(row.size(), 3u);
        EXPECT_EQ(row[0], Utf8(entries[i].section));
        EXPECT_EQ(row[1], Utf8(entries[i].key));
        EXPECT_EQ(row[2], Utf8(entries[i].defaultText)) << "regenerate with tools/gen_lanchs_table.py";
        // The fourth column is optional. A row without it means the language file carries the
        // default text unchanged.
        EXPECT_EQ(row.size() > 3 ? row[3] : row[2], Utf8(entries[i].fileText));
    }
}

// ---------------------------------------------------------------------------------------
// The language-file reader

TEST(LanguageTable, TheWebPanesSiteAddressesNameTheMainSiteTheBuildIsMadeFor)
{
    // The host is joined by literal concatenation, so RILO_WEB_SITES_HOST has to be a string
    // literal holding the bare host name, without scheme or slash.
    const QString host = QStringLiteral("http://" RILO_WEB_SITES_HOST "/");
    for (const char* key : { "097_msg", "098_msg", "104_msg" }) {
        const int index = FindLanguageEntry("RiloMain", key);
        ASSERT_GE(index, 0) << key;
        const QString address = Utf8(LanguageEntries()[index].defaultText);
        EXPECT_TRUE(address.startsWith(host)) << key << " " << address.toStdString();
        // startsWith alone would accept the bare site address; the greater length demands a path
        // after the host.
        EXPECT_GT(address.size(), host.size()) << key;
    }
}

TEST(LanguageIni, ReadsValuesAsProfileRoutinesDo)
{
    // The input mixes CR LF and LF endings and is encoded in 936 as a real file would be. Several
    // lines compete with an earlier one, the repeated "plain" key and the "[ main ]" section, to
    // fix which of them counts.
    const QByteArray bytes = WideToCodePage(Utf8("; comment\r\n"
                                                 "orphan=before any section\r\n"
                                                 "[Main]\r\n"
                                                 "plain=文字\r\n"
                                                 "  spaced \t=  两边空白 \t\r\n"
                                                 "empty=\r\n"
                                                 "quoted=\"  引号内  \"\r\n"
                                                 "single='单引号'\r\n"
                                                 "half=\"只有一边\r\n"
                                                 "inner=选择\"是\"执行\r\n"
                                                 "equals=a=b\r\n"
                                                 "noequals\r\n"
                                                 ";plain=commented out\r\n"
                                                 "plain=second of the same key\r\n"
                                                 "[ main ]\r\n"
                                                 "extra=second section of the same name\n"
                                                 "[Other]\n"
                                                 "unix=换行\n"),
                                            936);
    const TLanguageIni ini(bytes, 936);
    // The rules behind the results: the first key and the first section of a name win; a value
    // begins after the first '='; outer blanks are trimmed before a matching pair of quotes is
    // removed, so blanks inside quotes survive; a quote without a partner stays. nullopt means
    // that the key was not found.
    const std::map<std::pair<QString, QString>, std::optional<QString>> cases = {
        {{"Main", "plain"}, Utf8("文字")},
        {{"MAIN", "PLAIN"}, Utf8("文字")},
        {{"Main", "spaced"}, Utf8("两边空白")},
        {{"Main", "empty"}, QString()},
        {{"Main", "quoted"}, Utf8("  引号内  ")},
        {{"Main", "single"}, Utf8("单引号")},
        {{"Main", "half"}, Utf8("\"只有一边")},
        {{"Main", "inner"}, Utf8("选择\"是\"执行")},
        {{"Main", "equals"}, QStringLiteral("a=b")},
        {{"Main", "noequals"}, std::nullopt},
        {{"Main", "orphan"}, std::nullopt},
        {{"Main", "extra"}, std::nullopt},
        {{"Other", "unix"}, Utf8("换行")},
        {{"Missing", "plain"}, std::nullopt},
    };
    for (const auto& [where, expected] : cases) {
        const auto value = ini.Read(where.first, where.second);
        EXPECT_EQ(value, expected) << qPrintable(where.first) << "/" << qPrintable(where.second);
    }
    // An empty value is a value, not a missing key.
    ASSERT_TRUE(ini.Read(QStringLiteral("Main"), QStringLiteral("empty")).has_value());
}

TEST(LanguageIni, DecodesThroughTheGivenCodePage)
{
    const QString text = Utf8("[A]\r\nk=關於\r\n");
    // The same page number is used to encode and to decode. It must be handed in because the bytes
    // themselves do not say which encoding they are in.
    EXPECT_EQ(TLanguageIni(WideToCodePage(text, 950), 950).Read(QStringLiteral("A"), QStringLiteral("k")), Utf8("關於"));
    // A file that cannot be found gives an empty reader, not an error, which lets a missing
    // language file fall through to the defaults.
    EXPECT_TRUE(TLanguageIni::FromFile(kDataDir + QStringLiteral("/no/such/file.ini"), 936).IsEmpty());
}

// ---------------------------------------------------------------------------------------
// Loading

TEST(LanguageStrings, WithoutLanguageFileEveryStringIsItsDefaultUnder936)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    TLanguageStrings strings;
    // The folder is passed with a trailing slash here and without one in other tests; both forms
    // have to work.
    strings.Load(empty.path() + u'/', 936);
    // The code page asked for is recorded even though no file was found.
    EXPECT_EQ(strings.CodePage(), 936);
    EXPECT_FALSE(strings.Traditional());
    for (const TLanguageEntry& entry : LanguageEntries())
        EXPECT_EQ(strings.Get(entry.section, entry.key), Utf8(entry.defaultText)) << entry.section << "/" << entry.key;
}

TEST(LanguageStrings, WithoutLanguageFileUnder950DefaultsShowInTraditionalForm)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    TLanguageStrings strings;
    strings.Load(empty.path() + u'/', 950);
    EXPECT_EQ(strings.CodePage(), 950);
    EXPECT_TRUE(strings.Traditional());
    const QString group = strings.Get("RiloMain", "007_msg");
    EXPECT_TRUE(group.contains(Utf8("聯"))) << qPrintable(group);
    EXPECT_FALSE(group.contains(Utf8("联")));
    // The defaults read back to their simplified texts through the Big5 tables (a few
    // variant forms aside), so none is GB2312 bytes misread as Big5.
    int readBack = 0;
    for (const TLanguageEntry& entry : LanguageEntries()) {
        const QByteArray back = Big5ToGb(WideToCodePage(strings.Get(entry.section, entry.key), 950));
        // The comparison is made on GB bytes: the traditional string goes to Big5 bytes, is mapped
        // back and must equal the default's own encoding.
        readBack += back == WideToCodePage(Utf8(entry.defaultText), 936) ? 1 : 0;
    }
    // Integer arithmetic gives 1157 * 99 / 100 = 1145, so at most 12 strings may come back in a
    // variant form.
    EXPECT_GE(readBack, int(LanguageEntries().size()) * 99 / 100);
    // The default group name gets no such allowance and must map back exactly.
    EXPECT_EQ(Big5ToGb(WideToCodePage(group, 950)), WideToCodePage(Utf8("其他联系人"), 936));
}

TEST(LanguageStrings, ReadsTheGbFileAndKeepsDefaultsForMissingKeys)
{
    TLanguageStrings strings;
    // The fixture's folder and file names differ in case from "Language/lanchs.ini".
    strings.Load(kDataDir + QStringLiteral("/lang_gb/"), 936);
    // An empty value in the file replaces the default: RiloMain/012_msg ends up blank, not 脱机.
    // Only a key that is not found falls back.
    const std::vector<std::tuple<const char*, const char*, QString>> rows = {
        {"RiloMain", "009_msg", Utf8("离开一会")},
        {"RiloMain", "012_msg", QString()},          // present and empty
        {"RiloMain", "013_msg", Utf8("  新组  ")},
        {"RiloMain", "099_msg", Utf8("连接失败=请检查")},
        {"RiloMain", "014_men", Utf8("重命名组")},   // only in a repeated section: default
        {"Roster", "364", Utf8("在线啦")},
        {"Options", "1003_fac", Utf8("号码")},       // names matched without regard to case
        {"Options", "1004_fac", Utf8("用户昵称")},   // missing key: default
        {"About", "101_about", Utf8("关于Rilo")},    // missing section: default
    };
    for (const auto& [section, key, expected] : rows)
        EXPECT_EQ(strings.Get(section, key), expected) << section << "/" << key;
}

// After a load, RiloMain/001_men gives whatever Options/1021_fac holds, from the file or from the
// defaults. A value for 001_men in the file has no effect.
TEST(LanguageStrings, StatusMenuTitleIsTheOptionsString)
{
    // The fixture sets RiloMain/001_men but not Options/1021_fac.
    TLanguageStrings strings;
    strings.Load(kDataDir + QStringLiteral("/lang_gb/"), 936);
    EXPECT_EQ(strings.Get("RiloMain", "001_men"), Utf8("我的状态"));
    EXPECT_EQ(strings.Get("Options", "1021_fac"), Utf8("我的状态"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteFile(dir.path() + QStringLiteral("/Language/lanchs.ini"),
              WideToCodePage(Utf8("[RiloMain]\r\n001_men=甲\r\n[Options]\r\n1021_fac=乙\r\n"), 936));
    // Loading again into the same object replaces the earlier strings. The file offers 甲 and 乙 for
    // the two keys, and both must now read 乙.
    strings.Load(dir.path(), 936);
    EXPECT_EQ(strings.Get("RiloMain", "001_men"), Utf8("乙"));
    EXPECT_EQ(strings.Get("Options", "1021_fac"), Utf8("乙"));
}

TEST(LanguageStrings, ReadsTheBig5FileExceptTheDefaultGroupName)
{
    TLanguageStrings strings;
    strings.Load(kDataDir + QStringLiteral("/lang_big5/"), 950);
    EXPECT_EQ(strings.Get("RiloMain", "009_msg"), Utf8("暫時離開一下"));
    EXPECT_EQ(strings.Get("About", "101_about"), Utf8("關於本程式"));
    // The file's "別的聯絡人" is not read: the name is the converted default.
    EXPECT_EQ(strings.Get("RiloMain", "007_msg"), Big5Form(Utf8("其他联系人")));
    // Guards the comparison before it: if the converted default happened to equal the file's text,
    // that check could not tell which source was used.
    EXPECT_NE(strings.Get("RiloMain", "007_msg"), Utf8("別的聯絡人"));
    // The GB file is not read under 950, nor the Big5 file under 936.
    strings.Load(kDataDir + QStringLiteral("/lang_gb/"), 950);
    // The GB fixture gives 在线啦 for this key, so seeing the converted default shows that its file
    // was left alone.
    EXPECT_EQ(strings.Get("Roster", "364"), Big5Form(Utf8("联机")));
    strings.Load(kDataDir + QStringLiteral("/lang_big5/"), 936);
    // The earlier Big5 value is gone as well: a load starts from the defaults and does not build
    // on the strings of the previous one.
    EXPECT_EQ(strings.Get("RiloMain", "009_msg"), Utf8("暂时离开"));
    EXPECT_EQ(strings.Get("RiloMain", "007_msg"), Utf8("其他联系人"));
}

// The counterpart to the Big5 case: the exception for RiloMain/007_msg holds under 950 alone, and
// under 936 the file's name is used like any other value.
TEST(LanguageStrings, UnderGbTheDefaultGroupNameIsReadFromTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteFile(dir.path() + QStringLiteral("/Language/lanchs.ini"),
              WideToCodePage(Utf8("[RiloMain]\r\n007_msg=未分组\r\n"), 936));
    TLanguageStrings strings;
    strings.Load(dir.path() + u'/', 936);
    EXPECT_EQ(strings.Get("RiloMain", "007_msg"), Utf8("未分组"));
}

TEST(LanguageStrings, OtherCodePagesReadNoFileAndKeepTheDefaults)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both file names are put in place with a value of "x", so a load that tried either one would
    // give itself away.
    for (const char* name : {"/Language/lanchs.ini", "/Language/lanchs1.ini"})
        WriteFile(dir.path() + QString::fromLatin1(name), QByteArray("[About]\r\n101_about=x\r\n"));
    TLanguageStrings strings;
    strings.Load(dir.path(), 1252);
    EXPECT_EQ(strings.CodePage(), 1252);
    EXPECT_FALSE(strings.Traditional());
    EXPECT_EQ(strings.Get("About", "101_about"), Utf8("关于Rilo"));
    // An empty name is how LanguageFileName says that a code page has no language file.
    EXPECT_TRUE(TLanguageStrings::LanguageFileName(dir.path(), 1252).isEmpty());
    // An empty folder adds no slash, which would turn the relative name into an absolute one. A
    // folder that already ends in a slash does not get a second.
    EXPECT_EQ(TLanguageStrings::LanguageFileName(QString(), 936), QStringLiteral("Language/lanchs.ini"));
    EXPECT_EQ(TLanguageStrings::LanguageFileName(QStringLiteral("/d/"), 950), QStringLiteral("/d/Language/lanchs1.ini"));
}

TEST(LanguageStrings, EmptyDataFolderOpensTheRelativeName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteFile(dir.path() + QStringLiteral("/Language/lanchs.ini"),
              WideToCodePage(Utf8("[Tray]\r\n1001_fac=打开\r\n"), 936));
    TLanguageStrings strings;
    {
        test::ScopedCurrentFolder current(dir.path());
        ASSERT_TRUE(current.Entered());
        strings.Load(QString(), 936);
    }
    // Get runs after the scoped folder object is gone, so the text must have been stored during
    // Load and not looked up on demand.
    EXPECT_EQ(strings.Get("Tray", "1001_fac"), Utf8("打开"));
}

TEST(LanguageStrings, ClearedOrUnknownStringsAreEmpty)
{
    TLanguageStrings strings;
    // A new object answers with empty strings, not with the defaults; those appear only after a
    // Load.
    EXPECT_FALSE(strings.IsLoaded());
    EXPECT_TRUE(strings.Get("About", "101_about").isEmpty());
    strings.Load(QString(), 1252);
    // Loaded means that Load has run, not that a file was found: 1252 reads none.
    EXPECT_TRUE(strings.IsLoaded());
    EXPECT_TRUE(strings.Get("About", "999_about").isEmpty());
    EXPECT_TRUE(strings.Get("Nowhere", "101_about").isEmpty());
    // Clear brings back the state of a new object, with code page 0 and empty strings.
    strings.Clear();
    EXPECT_FALSE(strings.IsLoaded());
    EXPECT_EQ(strings.CodePage(), 0);
    EXPECT_TRUE(strings.Get("About", "101_about").isEmpty());
}

// ---------------------------------------------------------------------------------------
// The generated language files

TEST(LanguageFiles, RoundTripEveryFileText)
{
    for (int codePage : {936, 950}) {
        // The generated bytes are parsed straight from memory, so writer and reader are checked
        // against each other without a built file.
        const TLanguageIni ini(LanguageFileBytes(codePage), codePage);
        for (const TLanguageEntry& entry : LanguageEntries()) {
            const QString text = Utf8(entry.fileText);
            const auto value = ini.Read(Utf8(entry.section), Utf8(entry.key));
            // The value is dereferenced below, which is undefined for an empty optional, so a
            // missing key must end the test.
            ASSERT_TRUE(value.has_value()) << entry.section << "/" << entry.key;
            // Texts with outer blanks pass only if the writer quotes them: " 离开" written bare
            // would be read back as "离开".
            EXPECT_EQ(*value, codePage == 936 ? text : Big5Form(text)) << codePage << " " << entry.section << "/" << entry.key;
        }
    }
    EXPECT_TRUE(LanguageFileBytes(1252).isEmpty());
}

TEST(LanguageFiles, AreWrittenIntoTheProgramDataFolder)
{
    const QString data = kProgramDir + QStringLiteral("/Rilo/");
    for (int codePage : {936, 950}) {
        const QString name = TLanguageStrings::LanguageFileName(data, codePage);
        const QByteArray bytes = test::ReadBytes(name);
        ASSERT_FALSE(bytes.isEmpty()) << qPrintable(name) << " missing: build the target language_files";
        // Compares the file on disk with what the current table generates, so a table changed
        // without rebuilding the language files fails here.
        EXPECT_EQ(bytes, LanguageFileBytes(codePage)) << qPrintable(name) << " is out of date";
        // The text must begin at the first byte, so a byte order mark in front would fail. It also
        // pins the first section, its first key and the CR LF ending.
        EXPECT_TRUE(bytes.startsWith("[RiloMain]\r\n001_men="));
    }
    // The simplified file holds GBK, the traditional one Big5.
    const TLanguageIni gb = TLanguageIni::FromFile(data + QString::fromLatin1(kLanguageFileGb), 936);
    EXPECT_EQ(gb.Read(QStringLiteral("RiloMain"), QStringLiteral("007_msg")), Utf8("其他联系人"));
    EXPECT_EQ(gb.Read(QStringLiteral("RiloMain"), QStringLiteral("005_men")), Utf8(" 离开"));
    const TLanguageIni big5 = TLanguageIni::FromFile(data + QString::fromLatin1(kLanguageFileBig5), 950);
    const auto about = big5.Read(QStringLiteral("About"), QStringLiteral("101_about"));
    ASSERT_TRUE(about.has_value());
    EXPECT_EQ(*about, Big5Form(Utf8("关于Rilo")));
    // 关于 and 關於 differ, so this rules out that the traditional file merely holds the simplified
    // text.
    EXPECT_NE(*about, Utf8("关于Rilo"));
}

TEST(LanguageFiles, LoadBackToTheTable)
{
    const QString data = kProgramDir + QStringLiteral("/Rilo/");
    // Without the file, Load would quietly fall back, and the entries with a built-in default
    // would still compare equal.
    ASSERT_TRUE(QFile::exists(data + QString::fromLatin1(kLanguageFileGb)));
    TLanguageStrings strings;
    for (int codePage : {936, 950}) {
        strings.Load(data, codePage);
        for (const TLanguageEntry& entry : LanguageEntries()) {
            const QString text = Utf8(entry.fileText);
            // The two special entries fit in too. Under 950 RiloMain/007_msg is not read, but its
            // converted default is the same text; RiloMain/001_men takes Options/1021_fac, and
            // both are 我的状态.
            EXPECT_EQ(strings.Get(entry.section, entry.key), codePage == 936 ? text : Big5Form(text))
                << codePage << " " << entry.section << "/" << entry.key;
        }
        // Texts without a built-in default come from the file.
        EXPECT_FALSE(strings.Get("Options", "1379_fac").isEmpty());
    }
}

// ---------------------------------------------------------------------------------------
// The process-wide table

class ProcessLanguageStrings : public ::testing::Test
{
protected:
    // The system code page is shared by the whole process, so its value is kept before a test
    // changes it.
    void SetUp() override { FPreviousCodePage = SystemCodePage(); }
    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT, so neither the loaded strings nor a changed
        // code page reaches the next test.
        FreeLanguageStrings();
        SetSystemCodePage(FPreviousCodePage);
    }
    int FPreviousCodePage = 0;
};

TEST_F(ProcessLanguageStrings, LoadsFromTheDataFolderUnderTheSystemCodePage)
{
    ASSERT_TRUE(QFile::exists(kProgramDir + QStringLiteral("/Rilo/") + QString::fromLatin1(kLanguageFileBig5)));
    const TPrefEnvironment environment(kProgramDir);
    // The code page has to be set before loading, because this form of LoadLanguageStrings takes
    // no page argument and uses the system's.
    SetSystemCodePage(950);
    LoadLanguageStrings(environment);
    EXPECT_EQ(LanguageCodePage(), 950);
    EXPECT_TRUE(TraditionalChinese());
    // Options/1379_fac has no built-in default, so any text here must have come from the language
    // file.
    EXPECT_EQ(LangStr("Options", "1379_fac"), Big5Form(Utf8("消息设置")));

    SetSystemCodePage(936);
    LoadLanguageStrings(environment);
    EXPECT_EQ(LanguageCodePage(), 936);
    EXPECT_FALSE(TraditionalChinese());
    EXPECT_EQ(LangStr("Options", "1379_fac"), Utf8("消息设置"));
    EXPECT_EQ(LangStr("RiloMain", "095_msg"), Utf8("找不到以下文件：Sendrol.dll 和 Sendrol2.dll"));
}

// A file parsed ahead is taken by the first loading of that file under that code page; a
// loading of another code page, or a later one, reads the file as it stands then.
TEST_F(ProcessLanguageStrings, AFileParsedAheadServesTheFirstLoadingOfItOnly)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString data = folder.path() + u'/';
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("Language")));
    const QString file = data + QString::fromLatin1(kLanguageFileGb);
    WriteFile(file, WideToCodePage(Utf8("[Roster]\r\n364=提前读的\r\n"), 936));

    {
        TLanguagePrefetch prefetch(data, 936);
        // Waits until the old content has been parsed. Without it the file could be overwritten
        // first, and which of the two texts the prefetch holds would be left to timing.
        prefetch.Wait();
        WriteFile(file, WideToCodePage(Utf8("[Roster]\r\n364=后来写的\r\n"), 936));
        // A load under another code page must not use up the prefetched file; the 936 load after
        // it still gets the old text.
        LoadLanguageStrings(data, 950);
        EXPECT_EQ(LangStr("Roster", "364"), Big5Form(Utf8("联机"))); // no Big5 file there
        LoadLanguageStrings(data, 936);
        EXPECT_EQ(LangStr("Roster", "364"), Utf8("提前读的"));
        // The prefetched content has been taken by now, so this load goes to the disk and finds
        // the text written later.
        LoadLanguageStrings(data, 936);
        EXPECT_EQ(LangStr("Roster", "364"), Utf8("后来写的"));
    }

    // Another folder's file is not the one parsed ahead.
    TLanguagePrefetch elsewhere(kDataDir + QStringLiteral("/lang_gb/"), 936);
    // No Wait is needed: the folders differ, so the result is the same whether or not that parsing
    // has finished. The fixture's 在线啦 would show if the two were confused.
    LoadLanguageStrings(data, 936);
    EXPECT_EQ(LangStr("Roster", "364"), Utf8("后来写的"));
}

TEST_F(ProcessLanguageStrings, FreeClearsEveryString)
{
    // With 1252 no file is read, so the string seen before freeing is the built-in default.
    LoadLanguageStrings(QString(), 1252);
    EXPECT_EQ(LangStr("Roster", "364"), Utf8("联机"));
    FreeLanguageStrings();
    EXPECT_TRUE(LangStr("Roster", "364").isEmpty());
    EXPECT_EQ(LanguageCodePage(), 0);
}

} // namespace
} // namespace rilo
