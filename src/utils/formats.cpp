/*
 * Builds US English display text from dates and times, and reads ISO timestamps back as local
 * time. The display patterns are put together from plain numbers and a fixed month table, so the
 * default locale cannot change them. Both clock styles share twelveHourTime() and amPm() and
 * differ in the space before the marker. The functions keep no state between calls, apart from the
 * parser's compiled pattern.
 */
#include "utils/formats.h"

#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace teq {

namespace {

const QStringList kShortMonths = {
    QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"),
    QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
    QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};

// "h:mm" on a 12-hour clock and the AM/PM marker, apart.
QString twelveHourTime(const QTime& time)
{
    // The remainder is 0 at midnight and at noon, which a 12-hour clock writes as 12: 00:05 gives
    // 12:05, 15:05 gives 3:05.
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2").arg(hour).arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QString amPm(const QTime& time)
{
    return time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
}

}  // namespace

QString formatYMd(const QDate& date)
{
    return QStringLiteral("%1/%2/%3").arg(date.month()).arg(date.day()).arg(date.year());
}

QString formatYMMMd(const QDate& date)
{
    // The date must be valid: month() of an invalid date is 0, which would index the table at -1.
    return QStringLiteral("%1 %2, %3")
        .arg(kShortMonths.at(date.month() - 1))
        .arg(date.day())
        .arg(date.year());
}

QString formatJm(const QTime& time)
{
    return twelveHourTime(time) + QChar(kNarrowNoBreakSpace) + amPm(time);
}

QString formatJm(const QDateTime& moment)
{
    return formatJm(moment.time());
}

QString formatYMdJm(const QDateTime& moment)
{
    return formatYMd(moment.date()) + QLatin1Char(' ') + formatJm(moment.time());
}

QString formatMddyyyyHmma(const QDateTime& moment)
{
    const QDate date = moment.date();
    // Only the day is padded, and the marker follows an ordinary space, unlike in formatJm().
    return QStringLiteral("%1/%2/%3 %4 %5")
        .arg(date.month())
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.year())
        .arg(twelveHourTime(moment.time()), amPm(moment.time()));
}

QString formatIsoDate(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString toIsoText(const QDateTime& moment)
{
    // QDateTime holds milliseconds, so there are never microseconds to add.
    return moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QDateTime parseIsoLenient(const QString& text)
{
    // Time, seconds and fraction are optional groups nested in each other, so a fraction needs
    // seconds before it. The zone is matched but not captured.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?)"
        R"(\s*(?:Z|z|[+-]\d{2}(?::?\d{2})?)?\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return {};

    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QString fraction = match.captured(7);
    // Padding on the right keeps the place value: ".5" becomes 500 ms, while ".123456" is cut to
    // 123 ms.
    const int millis = fraction.isEmpty() ? 0 : fraction.left(3).leftJustified(3, QLatin1Char('0')).toInt();
    // Groups that did not match are empty and read as 0, so a bare date means midnight.
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(),
                     millis);
    // The pattern checks digits only; month 13 or hour 25 is rejected here.
    if (!date.isValid() || !time.isValid()) return {};
    return QDateTime(date, time);
}

double hoursBetween(const QDateTime& start, const QDateTime& end)
{
    // Seconds are dropped before the division: 1 h 30 min 59 s is 5459 s, so 90 minutes and 1.5
    // hours.
    const qint64 wholeMinutes = start.secsTo(end) / 60;   // truncates toward zero
    return double(wholeMinutes) / 60.0;
}

QString formatHours(double hours)
{
    return QString::number(hours, 'f', 2);
}

}  // namespace teq
