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
    return moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString toIsoText(const IsoMoment& moment)
{
    const QString text = toIsoText(moment.dateTime);
    if (moment.microseconds == 0) return text;
    return text + QStringLiteral("%1").arg(moment.microseconds, 3, 10, QLatin1Char('0'));
}

std::optional<IsoMoment> parseIsoMoment(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?)"
        R"(\s*(?:Z|z|[+-]\d{2}(?::?\d{2})?)?\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;

    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // Six digits of the fraction: three of milliseconds, three of microseconds; the rest is dropped.
    const QString fraction = match.captured(7).left(6).leftJustified(6, QLatin1Char('0'));
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(),
                     fraction.left(3).toInt());
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return IsoMoment{QDateTime(date, time), fraction.mid(3).toInt()};
}

QDateTime parseIsoLenient(const QString& text)
{
    const auto moment = parseIsoMoment(text);
    return moment ? moment->dateTime : QDateTime();
}

double hoursBetween(const QDateTime& start, const QDateTime& end)
{
    const qint64 wholeMinutes = start.secsTo(end) / 60;   // truncates toward zero
    return double(wholeMinutes) / 60.0;
}

QString formatHours(double hours)
{
    return QString::number(hours, 'f', 2);
}

}  // namespace teq
