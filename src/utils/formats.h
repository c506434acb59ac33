#pragma once
// US English display patterns and the ISO text of timestamps, in one place.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>

namespace teq {

// The narrow no-break space that "jm" puts before AM/PM.
inline constexpr char16_t kNarrowNoBreakSpace = u'\u202F';

QString formatYMd(const QDate& date);  // "yMd"          3/7/2025
QString formatYMMMd(const QDate& date);  // "yMMMd"        Mar 7, 2025
QString formatJm(const QTime& time);  // "jm"           3:05<U+202F>PM
QString formatJm(const QDateTime& moment);
QString formatYMdJm(const QDateTime& moment);  // "yMd" + " " + "jm"  3/7/2025 3:05<U+202F>PM
QString formatMddyyyyHmma(const QDateTime& moment);  // "M/dd/yyyy h:mm a"  3/07/2025 3:05 PM
QString formatIsoDate(const QDate& date);  // "yyyy-MM-dd"   2025-03-07

// A wall-clock moment to the microsecond, as ISO text carries it: QDateTime stops at milliseconds,
// the microseconds past its millisecond (0 to 999) are kept beside it.
struct IsoMoment {
    QDateTime dateTime;
    int microseconds = 0;
    bool operator==(const IsoMoment&) const = default;
};

// Local wall-clock ISO text without zone: milliseconds always, microseconds only when not zero.
QString toIsoText(const QDateTime& moment);
QString toIsoText(const IsoMoment& moment);

// Reads "2025-03-07T15:05:00", "2025-03-07 15:05:00.123456", "...+00:00", "...Z" or a bare date
// as the local wall-clock time written there (an offset is ignored, nothing is converted).
// Invalid QDateTime when the text is not such a timestamp. The fraction is cut to milliseconds.
QDateTime parseIsoLenient(const QString& text);
// The same reading with the fraction's microseconds; none when the text is not a timestamp.
std::optional<IsoMoment> parseIsoMoment(const QString& text);

// Hours of an entry: whole minutes from start to end (truncated toward zero) / 60.
double hoursBetween(const QDateTime& start, const QDateTime& end);
QString formatHours(double hours);  // two decimals: 1.50

}  // namespace teq
