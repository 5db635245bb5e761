/*
 * Builds a row of three pickers and turns what the user chooses into a new optional Schedule. A
 * picker's signal reads the getter, passes the value through one of the static choosing functions,
 * and hands the result to set, which calls the setter and then refresh. Refresh reads the getter
 * again and fills the pickers with their signals blocked, so showing a schedule does not count as
 * choosing one. The choosing functions touch no widget and can be used without a row.
 */
#include "ScheduleFields.h"

#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTimeEdit>

using namespace Qt::StringLiterals;

namespace {

struct ScheduleClock {
    qint64 hour = ScheduleFields::defaultHour;
    qint64 minute = ScheduleFields::defaultMinute;
};

ScheduleClock scheduleClockOf(const std::optional<Schedule>& schedule)
{
    return schedule ? ScheduleClock{schedule->hour, schedule->minute} : ScheduleClock{};
}

// The weekday of a daily schedule is not read, so switching from daily to weekly begins on the
// default day.
qint64 scheduleWeekdayOf(const std::optional<Schedule>& schedule)
{
    return schedule && schedule->kind == Schedule::Kind::weekly ? schedule->weekday : ScheduleFields::defaultWeekday;
}

} // namespace

ScheduleFields::ScheduleFields(Getter schedule, Setter setSchedule, QWidget* parent)
    : QWidget(parent), get_(std::move(schedule)), set_(std::move(setSchedule))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    auto* title = new QLabel(localized(u"Schedule"_s), this);
    title->setTextFormat(Qt::PlainText);
    kind_ = new QComboBox(this);
    kind_->setObjectName(u"scheduleKind"_s);
    kind_->addItem(localized(u"Off"_s));
    kind_->addItem(localized(u"Every day"_s));
    kind_->addItem(localized(u"Every week"_s));
    kind_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    title->setBuddy(kind_);

    weekday_ = new QComboBox(this);
    weekday_->setObjectName(u"scheduleWeekday"_s);
    // The weekday number travels as item data, not as the index: index 0 holds 1 and index 6 holds
    // 7. Refresh looks it up with the same qint64 type.
    for (qint64 day = 1; day <= 7; ++day)
        weekday_->addItem(weekdayName(day), QVariant::fromValue(day));
    weekday_->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    time_ = new QTimeEdit(this);
    time_->setObjectName(u"scheduleTime"_s);
    // Hours and minutes only, whatever the locale's short form adds.
    QString timeFormat = QLocale().timeFormat(QLocale::ShortFormat);
    // Takes the seconds out together with the separator before them: "h:mm:ss AP" becomes "h:mm
    // AP".
    timeFormat.remove(QRegularExpression(u"[:.]?s+"_s));
    time_->setDisplayFormat(timeFormat.trimmed());

    row->addWidget(title);
    row->addWidget(kind_);
    row->addWidget(weekday_);
    row->addWidget(time_);
    row->addStretch(1);

    // The cast needs the items to stand in the order of the Kind enum. The combo boxes emit
    // activated for user choices alone, while timeChanged also follows a setTime in code.
    connect(kind_, &QComboBox::activated, this,
            [this](int index) { set(choosingKind(get_ ? get_() : std::nullopt, Kind(index))); });
    connect(weekday_, &QComboBox::activated, this, [this](int index) {
        set(choosingWeekday(get_ ? get_() : std::nullopt, weekday_->itemData(index).toLongLong()));
    });
    connect(time_, &QTimeEdit::timeChanged, this,
            [this](QTime time) { set(choosingTime(get_ ? get_() : std::nullopt, time)); });
    refresh();
}

void ScheduleFields::set(const std::optional<Schedule>& schedule)
{
    if (set_)
        set_(schedule);
    // Runs even if the setter is empty or kept another value, so the pickers fall back to what the
    // getter gives.
    refresh();
}

void ScheduleFields::refresh()
{
    const std::optional<Schedule> schedule = get_ ? get_() : std::nullopt;
    // Without the block on the time field, setTime below would emit timeChanged and lead back into
    // set, writing a schedule that was merely shown.
    const QSignalBlocker kindBlocker(kind_), weekdayBlocker(weekday_), timeBlocker(time_);
    const Kind kind = kindOf(schedule);
    kind_->setCurrentIndex(int(kind));
    weekday_->setVisible(kind == Kind::weekly);
    weekday_->setCurrentIndex(weekday_->findData(QVariant::fromValue(scheduleWeekdayOf(schedule))));
    time_->setVisible(kind != Kind::off);
    const ScheduleClock clock = scheduleClockOf(schedule);
    time_->setTime(QTime(int(clock.hour), int(clock.minute)));
}

ScheduleFields::Kind ScheduleFields::kindOf(const std::optional<Schedule>& schedule)
{
    if (!schedule)
        return Kind::off;
    return schedule->kind == Schedule::Kind::weekly ? Kind::weekly : Kind::daily;
}

// Carries the clock time over between daily and weekly: daily at 7:30 becomes weekly on day 2 at
// 7:30. Off returns none, and with it the time is gone.
std::optional<Schedule> ScheduleFields::choosingKind(const std::optional<Schedule>& current, Kind kind)
{
    const ScheduleClock clock = scheduleClockOf(current);
    switch (kind) {
    case Kind::off:
        return std::nullopt;
    case Kind::daily:
        return Schedule::daily(clock.hour, clock.minute);
    case Kind::weekly:
        return Schedule::weekly(scheduleWeekdayOf(current), clock.hour, clock.minute);
    }
    return current;
}

// Gives a weekly schedule whatever the current one is; from none it takes the default time, 21:00.
std::optional<Schedule> ScheduleFields::choosingWeekday(const std::optional<Schedule>& current, qint64 weekday)
{
    const ScheduleClock clock = scheduleClockOf(current);
    return Schedule::weekly(weekday, clock.hour, clock.minute);
}

std::optional<Schedule> ScheduleFields::choosingTime(const std::optional<Schedule>& current, const QTime& time)
{
    if (!current)
        return std::nullopt;
    // An invalid time counts as 0:00.
    const qint64 hour = time.isValid() ? time.hour() : 0;
    const qint64 minute = time.isValid() ? time.minute() : 0;
    if (current->kind == Schedule::Kind::weekly)
        return Schedule::weekly(current->weekday, hour, minute);
    return Schedule::daily(hour, minute);
}

QString ScheduleFields::weekdayName(qint64 weekday)
{
    // The locale counts from Monday (1) to Sunday (7).
    if (weekday < 1 || weekday > 7)
        return {};
    // Shifts the Sunday-first number to Qt's Monday-first one: 1 gives 7, 2 gives 1 and 7 gives 6.
    return QLocale().dayName(weekday == 1 ? 7 : int(weekday - 1), QLocale::LongFormat);
}

std::optional<QString> ScheduleFields::nextText(const std::optional<QDateTime>& date, const QDateTime& now)
{
    if (!date)
        return std::nullopt;
    // Both moments are turned to local time before their days are compared. At two hours ahead of
    // UTC, a run at 23:30 UTC falls on the next local day.
    const QDateTime local = date->toLocalTime();
    const QDate today = now.toLocalTime().date();
    const QLocale locale;
    QString day;
    if (local.date() == today)
        day = localized(u"Today"_s);
    else if (local.date() == today.addDays(1))
        day = localized(u"Tomorrow"_s);
    else
        day = locale.toString(local.date(), QLocale::ShortFormat);
    const QString when = day + u", "_s + locale.toString(local.time(), QLocale::ShortFormat);
    return TextFormat::format(localized(u"Next: %@"_s), {when});
}
