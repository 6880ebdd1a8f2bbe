#pragma once

#include "support/code_page_scope.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QString>
#include <QTemporaryDir>
#include <QTime>

namespace rilo::test {

// A fixture file of tests/conversations/data.
inline QString ConversationsData(const QString& name)
{
    return QStringLiteral(RILO_CONVERSATIONS_TEST_DATA "/") + name;
}

// Sets the default locale for a scope (dates of the history and the log follow it).
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(saved_); }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

private:
    QLocale saved_;
};

// Code page 936, the simplified-Chinese locale and a folder of the test's own.
class ConversationsTest : public Cp936Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString Path(const QString& name) const { return dir.filePath(name); }
    // The names in the folder, sorted.
    QStringList FilesIn(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    static QDateTime At(int hour, int minute, int second, int day = 17)
    {
        return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second));
    }

    LocaleScope locale { QLocale(QLocale::Chinese, QLocale::China) };
    QTemporaryDir dir;
};

} // namespace rilo::test
