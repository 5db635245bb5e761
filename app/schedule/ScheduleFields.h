#pragma once
// The schedule controls of a job, on one row: the kind ("Off", "Every day",
// "Every week"), the weekday of a weekly schedule and the time of any
// schedule. The row edits an optional Schedule through a getter and a
// setter and keeps nothing of its own: what it shows is read back from the
// getter after every change, so a schedule set to none forgets its time
// (the next one starts at 21:00 again) and a weekly one made from another
// kind starts on weekday 2. Weekday n is the locale's day name with
// 1 = Sunday.
//
// nextText is the caption of a job's next run, "Next: %@", with "Today" or
// "Tomorrow" in place of the date where they apply, and the short time.
//
// GUI thread only.

#include "core/sync/Schedule.h"

#include <QDateTime>
#include <QString>
#include <QTime>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QTimeEdit;

class ScheduleFields : public QWidget {
    Q_OBJECT
public:
    using Getter = std::function<std::optional<Schedule>()>;
    using Setter = std::function<void(const std::optional<Schedule>&)>;

    // The choices of the kind picker, in their order.
    enum class Kind { off, daily, weekly };

    static constexpr qint64 defaultHour = 21;
    static constexpr qint64 defaultMinute = 0;
    static constexpr qint64 defaultWeekday = 2;

    ScheduleFields(Getter schedule, Setter setSchedule, QWidget* parent = nullptr);

    // Shows the bound schedule again after it changed elsewhere.
    void refresh();

    // The rules of the three pickers: the schedule that choosing gives.
    static Kind kindOf(const std::optional<Schedule>& schedule);
    static std::optional<Schedule> choosingKind(const std::optional<Schedule>& current, Kind kind);
    static std::optional<Schedule> choosingWeekday(const std::optional<Schedule>& current, qint64 weekday);
    // None stays none.
    static std::optional<Schedule> choosingTime(const std::optional<Schedule>& current, const QTime& time);

    // The locale's full name of weekday n (1 = Sunday … 7 = Saturday).
    static QString weekdayName(qint64 weekday);

    // "Next: %@" for a next run; none for none. `now` decides what today is.
    static std::optional<QString> nextText(const std::optional<QDateTime>& date,
                                           const QDateTime& now = QDateTime::currentDateTime());

    QComboBox* kindPicker() const { return kind_; }
    QComboBox* weekdayPicker() const { return weekday_; }
    QTimeEdit* timePicker() const { return time_; }

private:
    void set(const std::optional<Schedule>& schedule);

    Getter get_;
    Setter set_;
    QComboBox* kind_ = nullptr;
    QComboBox* weekday_ = nullptr;
    QTimeEdit* time_ = nullptr;
};
