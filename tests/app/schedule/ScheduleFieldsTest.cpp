// The schedule row: what each choice makes of the bound schedule, what the
// row shows for it, driven with real keys, and the caption of a next run.
#include "app/schedule/ScheduleFields.h"

#include "tests/support/QtPrinters.h"

#include <QComboBox>
#include <QLocale>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Kind = ScheduleFields::Kind;

namespace {

// The expected texts are spelled in US English (9:00 PM, 3/16/26), so the locale is pinned for
// each test. The default locale belongs to the whole process, which is why TearDown puts the
// system's back for the tests that follow.
class ScheduleFieldsTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(ScheduleFieldsTest, ChoosingAKindKeepsTheTimeAndResetsTheWeekday)
{
    struct Case {
        const char* name;
        std::optional<Schedule> current;
        Kind chosen;
        std::optional<Schedule> expected;
    };
    // Each row calls the static function alone, with no widget. From off there is no time to carry
    // over, so 21:00 is expected, and a weekly schedule made from anything but a weekly one starts
    // on weekday 2. Choosing the kind already set must change nothing: weekday 6 stays 6.
    const Case cases[] = {
        {"off to daily: 21:00", std::nullopt, Kind::daily, Schedule::daily(21, 0)},
        {"off to weekly: weekday 2 at 21:00", std::nullopt, Kind::weekly, Schedule::weekly(2, 21, 0)},
        {"daily to weekly keeps the time", Schedule::daily(7, 45), Kind::weekly, Schedule::weekly(2, 7, 45)},
        {"weekly to daily drops the weekday", Schedule::weekly(6, 7, 45), Kind::daily, Schedule::daily(7, 45)},
        {"weekly again rewrites the same", Schedule::weekly(6, 7, 45), Kind::weekly, Schedule::weekly(6, 7, 45)},
        {"off forgets everything", Schedule::weekly(6, 7, 45), Kind::off, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScheduleFields::choosingKind(c.current, c.chosen), c.expected) << c.name;

    // Each choice replaces one part and keeps the rest: 8:05 on weekday 2 becomes 8:05 on weekday
    // 5, then 6:30 on weekday 5.
    EXPECT_EQ(ScheduleFields::choosingWeekday(Schedule::weekly(2, 8, 5), 5), Schedule::weekly(5, 8, 5));
    EXPECT_EQ(ScheduleFields::choosingTime(Schedule::weekly(5, 8, 5), QTime(6, 30)), Schedule::weekly(5, 6, 30));
    EXPECT_EQ(ScheduleFields::choosingTime(Schedule::daily(8, 5), QTime(6, 30)), Schedule::daily(6, 30));
    // A time alone must not switch an absent schedule on.
    EXPECT_EQ(ScheduleFields::choosingTime(std::nullopt, QTime(6, 30)), std::nullopt) << "no schedule, no change";
}

TEST_F(ScheduleFieldsTest, WeekdaysCountFromSunday)
{
    // The count differs from QDate::dayOfWeek(), where Monday is 1 and Sunday 7. A number taken
    // from a QDate and passed on unchanged would name the wrong day: its 2 is Tuesday, here 2 is
    // Monday.
    EXPECT_EQ(ScheduleFields::weekdayName(1), u"Sunday"_s);
    EXPECT_EQ(ScheduleFields::weekdayName(2), u"Monday"_s);
    EXPECT_EQ(ScheduleFields::weekdayName(7), u"Saturday"_s);
}

TEST_F(ScheduleFieldsTest, TheRowFollowsTheBindingAsTheUserChooses)
{
    // The row reads and writes the schedule through the two lambdas, both by reference, so this
    // variable is declared first and outlives the row.
    std::optional<Schedule> bound;
    ScheduleFields fields([&] { return bound; }, [&](const std::optional<Schedule>& s) { bound = s; });
    fields.show();
    // isVisible() is true only while the window is shown too, so without this the visibility
    // checks below would say nothing about the pickers.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fields));
    EXPECT_EQ(fields.kindPicker()->currentText(), u"Off"_s);
    EXPECT_FALSE(fields.weekdayPicker()->isVisible());
    EXPECT_FALSE(fields.timePicker()->isVisible());

    // Down on the closed combo box steps to the next entry, so these steps also fix the order Off,
    // Every day, Every week.
    QTest::keyClick(fields.kindPicker(), Qt::Key_Down); // Every day
    EXPECT_EQ(bound, Schedule::daily(21, 0));
    EXPECT_TRUE(fields.timePicker()->isVisible());
    EXPECT_EQ(fields.timePicker()->time(), QTime(21, 0));

    QTest::keyClick(fields.kindPicker(), Qt::Key_Down); // Every week
    EXPECT_EQ(bound, Schedule::weekly(2, 21, 0));
    ASSERT_TRUE(fields.weekdayPicker()->isVisible());
    EXPECT_EQ(fields.weekdayPicker()->currentText(), u"Monday"_s);

    QTest::keyClick(fields.weekdayPicker(), Qt::Key_Down); // Tuesday
    EXPECT_EQ(bound, Schedule::weekly(3, 21, 0));

    // The hour section is the first; Up moves it on by one.
    fields.timePicker()->setFocus();
    // The arrow key steps whichever section is current, so the hour is selected by name rather
    // than left to the focus. Minute and weekday 3 must survive the step.
    fields.timePicker()->setCurrentSection(QDateTimeEdit::HourSection);
    QTest::keyClick(fields.timePicker(), Qt::Key_Up);
    EXPECT_EQ(bound, Schedule::weekly(3, 22, 0));

    QTest::keyClick(fields.kindPicker(), Qt::Key_Up); // Every day
    EXPECT_EQ(bound, Schedule::daily(22, 0));
    EXPECT_FALSE(fields.weekdayPicker()->isVisible());
    QTest::keyClick(fields.kindPicker(), Qt::Key_Down); // Every week: weekday 2 again
    // Weekday 3 was lost on the way through daily, which has no place for it, while 22:00 was
    // carried both ways.
    EXPECT_EQ(bound, Schedule::weekly(2, 22, 0));

    QTest::keyClick(fields.kindPicker(), Qt::Key_Home); // Off
    EXPECT_EQ(bound, std::nullopt);
    QTest::keyClick(fields.kindPicker(), Qt::Key_Down); // Every day: the time was not kept
    EXPECT_EQ(bound, Schedule::daily(21, 0));

    // A change made elsewhere shows once the row is refreshed.
    bound = Schedule::weekly(7, 6, 15);
    // Assigning the variable tells the row nothing; the new value is picked up by this call.
    fields.refresh();
    EXPECT_EQ(fields.kindPicker()->currentText(), u"Every week"_s);
    EXPECT_EQ(fields.weekdayPicker()->currentText(), u"Saturday"_s);
    EXPECT_EQ(fields.timePicker()->time(), QTime(6, 15));
}

TEST_F(ScheduleFieldsTest, NextTextSaysTodayOrTomorrowWithTheShortTime)
{
    // The present is passed in, so the words do not depend on the day the test runs.
    const QDateTime now(QDate(2026, 3, 10), QTime(8, 0));
    struct Case {
        QDateTime next;
        QString expected;
    };
    // Calendar dates decide, not elapsed hours: 6:05 on the 11th is only 22 hours and 5 minutes
    // after now, yet reads Tomorrow. From a later day such as the 16th the short date is shown.
    const Case cases[] = {
        {QDateTime(QDate(2026, 3, 10), QTime(21, 0)), u"Next: Today, 9:00\u202fPM"_s},
        {QDateTime(QDate(2026, 3, 11), QTime(6, 5)), u"Next: Tomorrow, 6:05\u202fAM"_s},
        {QDateTime(QDate(2026, 3, 16), QTime(18, 30)), u"Next: 3/16/26, 6:30\u202fPM"_s},
    };
    for (const Case& c : cases) {
        const std::optional<QString> text = ScheduleFields::nextText(c.next, now);
        ASSERT_TRUE(text.has_value());
        // Locales differ in the blank before AM/PM.
        EXPECT_EQ(QString(*text).replace(u'\u202f', u' '), QString(c.expected).replace(u'\u202f', u' '));
    }
    // With no next run there is no caption at all, rather than an empty one.
    EXPECT_EQ(ScheduleFields::nextText(std::nullopt, now), std::nullopt);
}

} // namespace
