#include "shell/startup/form_language.h"

#include "support/gui_application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace rilo::test {
namespace {

// The program's language is process-wide: each case puts the one before it back.
class FormLanguageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureGuiApplication();
        before_ = QLocale();
    }
    void TearDown() override
    {
        UseFormLanguage(u"C"_s, {});
        QLocale::setDefault(before_);
    }

    // The text Qt puts on a message box's Yes button.
    static QString YesButton() { return QCoreApplication::translate("QPlatformTheme", "&Yes"); }
    const QLocale& before() const { return before_; }

private:
    QLocale before_;
};

TEST_F(FormLanguageTest, TheLocaleNamesTheProgramsLanguage)
{
    struct Case {
        const char* locale;
        bool used;
        const char* name; // QLocale().name() afterwards
    };
    const Case cases[] = {
        { "zh_TW", true, "zh_TW" },
        { "zh_CN", true, "zh_CN" },
        { "fr", true, "fr_FR" },
        // A name that is no language changes nothing.
        { "12345", false, "fr_FR" },
        { "", false, "fr_FR" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(UseFormLanguage(QString::fromLatin1(c.locale), {}), c.used);
        EXPECT_EQ(QLocale().name(), QString::fromLatin1(c.name));
    }
}

TEST_F(FormLanguageTest, QtsOwnTextsFollowTheLanguageAndALaterChoiceReplacesThem)
{
    ASSERT_EQ(YesButton(), u"&Yes"_s);
    ASSERT_TRUE(UseFormLanguage(u"zh_CN"_s));
    const QString chinese = YesButton();
    EXPECT_NE(chinese, u"&Yes"_s) << "Qt's catalogues are not installed (tools/install-deps.sh)";
    ASSERT_TRUE(UseFormLanguage(u"zh_TW"_s));
    EXPECT_NE(YesButton(), u"&Yes"_s);
    // A language without a catalogue of its own drops the one before.
    ASSERT_TRUE(UseFormLanguage(u"zh_CN"_s));
    ASSERT_TRUE(UseFormLanguage(u"en"_s, { u"/nonexistent"_s }));
    EXPECT_EQ(YesButton(), u"&Yes"_s);
}

TEST_F(FormLanguageTest, WithoutAChosenLanguageQtsOwnTextsSpeakTheStringTablesOne)
{
    const QString english = YesButton();
    UseDialogLanguage(936);
    const QString simplified = YesButton();
    EXPECT_NE(simplified, english);
    EXPECT_TRUE(simplified.contains(u"是"_s)) << simplified.toStdString();
    UseDialogLanguage(950);
    EXPECT_TRUE(YesButton().contains(u"是"_s)) << YesButton().toStdString();
    // The program's locale is left as the system has it.
    EXPECT_EQ(QLocale().name(), before().name());
    // A language the preference names replaces it.
    ASSERT_TRUE(UseFormLanguage(u"en"_s, { u"/nonexistent"_s }));
    EXPECT_EQ(YesButton(), english);
}

} // namespace
} // namespace rilo::test
