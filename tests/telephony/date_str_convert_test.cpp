/*
 * Checks dates on their way to text and back, with the separators and the 24-hour clock fixed.
 * Writing picks a format by its exact name and gives an empty text for a name it does not know.
 * Reading returns an optional that is empty for refused text, and it is looser than writing:
 * blanks around the text and single-digit parts are accepted.
 */
#include "telephony/date_str_convert.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using DateStrConvert::FormatDateTimeByName;
using DateStrConvert::StrToDateFixed;
using DateStrConvert::StrToDateTimeFixed;

TEST(DateStrConvert, FormatsByNameWithFixedSeparatorsAndTwentyFourHours)
{
    // Month 3 and minute 5 differ, so an "mm" taken for the wrong one would show. The single
    // digits show the padding, and hour 21 the 24-hour clock.
    const QDateTime stamp(QDate(2026, 3, 7), QTime(21, 5, 9));
    EXPECT_EQ(FormatDateTimeByName(u"yyyy-mm-dd"_s, stamp), u"2026-03-07"_s);
    EXPECT_EQ(FormatDateTimeByName(u"hh:mm:ss"_s, stamp), u"21:05:09"_s);
    EXPECT_EQ(FormatDateTimeByName(u"yyyy-mm-dd hh:mm:ss"_s, stamp), u"2026-03-07 21:05:09"_s);
    EXPECT_EQ(FormatDateTimeByName(u"yyyy/mm/dd"_s, stamp), QString());
    EXPECT_EQ(FormatDateTimeByName(u"YYYY-MM-DD"_s, stamp), QString());
}

TEST(DateStrConvert, ReadsDateTimesLikeTheOnesItWrites)
{
    struct Case {
        const char* text;
        QDateTime expected; // invalid: refused
    };
    // 29 February passes in 2024, a leap year, and not in 2026. A time needs hours and minutes:
    // "1:05" reads as 01:05:00 and "10" alone is refused, while no time at all means midnight.
    const Case cases[] = {
        {"2026-03-07 21:05:09", QDateTime(QDate(2026, 3, 7), QTime(21, 5, 9))},
        {"  2026-3-7 1:05  ", QDateTime(QDate(2026, 3, 7), QTime(1, 5, 0))},
        {"2026-03-07", QDateTime(QDate(2026, 3, 7), QTime(0, 0))},
        {"2024-02-29 00:00:00", QDateTime(QDate(2024, 2, 29), QTime(0, 0))},
        {"2026-02-29 10:00:00", QDateTime()},
        {"2026-03-07 24:00:00", QDateTime()},
        {"2026-03-07 10:61:00", QDateTime()},
        {"2026/03/07 10:00:00", QDateTime()},
        {"2026-03-07T10:00:00", QDateTime()},
        {"2026-03-07 10:00:00 PM", QDateTime()},
        {"2026-03-07 10", QDateTime()},
        {"", QDateTime()},
        {"yesterday", QDateTime()},
    };
    for (const Case& c : cases) {
        const std::optional<QDateTime> parsed = StrToDateTimeFixed(QString::fromUtf8(c.text));
        if (c.expected.isValid()) {
            // Must end the test when empty, since the next line dereferences the optional.
            ASSERT_TRUE(parsed.has_value()) << c.text;
            EXPECT_EQ(*parsed, c.expected) << c.text;
        } else {
            EXPECT_FALSE(parsed.has_value()) << c.text;
        }
    }
}

TEST(DateStrConvert, ReadsDatesWithoutTime)
{
    EXPECT_EQ(StrToDateFixed(u"2026-03-07"_s), QDate(2026, 3, 7));
    EXPECT_EQ(StrToDateFixed(u" 2026-3-7 "_s), QDate(2026, 3, 7));
    EXPECT_FALSE(StrToDateFixed(u"2026-03-07 10:00:00"_s).has_value());
    EXPECT_FALSE(StrToDateFixed(u"2026-13-01"_s).has_value());
    EXPECT_FALSE(StrToDateFixed(u"20260307"_s).has_value());
    EXPECT_FALSE(StrToDateFixed(QString()).has_value());
}

} // namespace
} // namespace rilo
