/*
 * Writes dates, times and hours as fixed US English or ISO text and reads ISO text back into
 * wall-clock moments. Reading tries a fixed-position scan first and a regular expression second,
 * and both end in the same IsoMoment, so a change to what one accepts must keep the two in
 * agreement. Fractions are split at the third digit: the first three go into the QDateTime and the
 * next three are kept beside it, and toIsoText joins them again.
 */
#include "utils/formats.h"

#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace teq {

namespace {

const QStringList kShortMonths = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                                  QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                                  QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                                  QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};

// "h:mm" on a 12-hour clock and the AM/PM marker, apart.
QString twelveHourTime(const QTime& time)
{
    // Hours 0 and 12 both leave the remainder 0 and are shown as 12: 0:05 gives "12:05", 15:05
    // gives "3:05".
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2").arg(hour).arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QString amPm(const QTime& time)
{
    return time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
}

// `count` ASCII digits at `from` as a number; none when they are not all there.
std::optional<int> digitsAt(const QString& text, qsizetype from, qsizetype count)
{
    // The length is tested before any character is read, so callers may ask for positions past the
    // end of a short text.
    if (from + count > text.size()) return std::nullopt;
    int value = 0;
    for (qsizetype at = from; at < from + count; ++at) {
        const char16_t digit = text[at].unicode();
        // Compared with the ASCII range on purpose: digits of other scripts would give wrong
        // values in the subtraction below.
        if (digit < u'0' || digit > u'9') return std::nullopt;
        value = value * 10 + (digit - u'0');
    }
    return value;
}

// Whether the character at `at` is one of `allowed`.
bool charAt(const QString& text, qsizetype at, QLatin1String allowed)
{
    return at < text.size() && allowed.contains(text[at]);
}

// The form the backend writes ("2025-03-07T15:05:00" with an optional fraction) read directly:
// the regular expression costs microseconds a value, which lists of thousands of rows feel.
// Nothing for any other text, which the regular expression then reads.
std::optional<IsoMoment> plainIsoMoment(const QString& text)
{
    // The fields sit at fixed places: in "2025-03-07" the year starts at 0, the month at 5 and the
    // day at 8, with the dashes at 4 and 7.
    const auto year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    if (!year || !charAt(text, 4, QLatin1String("-")) || !month || !charAt(text, 7, QLatin1String("-")) || !day)
        return std::nullopt;
    // These zeros stand when the text ends early, so a bare date is read as midnight.
    std::optional<int> hour = 0, minute = 0, second = 0;
    int fraction[6] = {};
    qsizetype at = 10;
    if (at < text.size()) {
        // Anything after the date must be a separator, an hour and a minute. A date followed
        // directly by "Z" fails here and is left to the regular expression.
        hour = digitsAt(text, 11, 2);
        minute = digitsAt(text, 14, 2);
        if (!charAt(text, 10, QLatin1String("T ")) || !hour || !charAt(text, 13, QLatin1String(":")) || !minute)
            return std::nullopt;
        at = 16;
    }
    if (at < text.size()) {
        second = digitsAt(text, 17, 2);
        if (!charAt(text, 16, QLatin1String(":")) || !second) return std::nullopt;
        at = 19;
    }
    if (at < text.size()) {
        // A separator with no digit after it makes the text exactly 20 characters long and is
        // refused.
        if (!charAt(text, 19, QLatin1String(".,")) || text.size() == 20) return std::nullopt;
        for (at = 20; at < text.size(); ++at) {
            // Each further character must be a digit, even those past the sixth, which are
            // dropped. A zone such as "Z" or "+00:00" ends the scan without a result, so the
            // regular expression reads that text.
            const auto digit = digitsAt(text, at, 1);
            if (!digit) return std::nullopt;
            if (at - 20 < 6) fraction[at - 20] = *digit;
        }
    }
    const QDate date(*year, *month, *day);
    // The fraction ".123456" gives 123 milliseconds here and 456 microseconds below. Digits that
    // were not written stay 0, so ".5" is 500 milliseconds.
    const QTime time(*hour, *minute, *second, fraction[0] * 100 + fraction[1] * 10 + fraction[2]);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return IsoMoment{QDateTime(date, time), fraction[3] * 100 + fraction[4] * 10 + fraction[5]};
}

}  // namespace

QString formatYMd(const QDate& date)
{
    return QStringLiteral("%1/%2/%3").arg(date.month()).arg(date.day()).arg(date.year());
}

QString formatYMMMd(const QDate& date)
{
    // Needs a valid date: months count from 1 and the list from 0, and an invalid date has month
    // 0.
    return QStringLiteral("%1 %2, %3").arg(kShortMonths.at(date.month() - 1)).arg(date.day()).arg(date.year());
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
    // The pattern has no zone, so the moment's own clock reading is written without conversion.
    return moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString toIsoText(const IsoMoment& moment)
{
    const QString text = toIsoText(moment.dateTime);
    if (moment.microseconds == 0) return text;
    // Padded to three digits because they continue the milliseconds: 123 milliseconds and 45
    // microseconds end in ".123045".
    return text + QStringLiteral("%1").arg(moment.microseconds, 3, 10, QLatin1Char('0'));
}

std::optional<IsoMoment> parseIsoMoment(const QString& text)
{
    if (auto plain = plainIsoMoment(text)) return plain;
    // Built once and kept for later calls. It also takes surrounding spaces and a zone, which is
    // matched but not captured and so cannot shift the time.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?)"
                       R"(\s*(?:Z|z|[+-]\d{2}(?::?\d{2})?)?\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;

    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // Six digits of the fraction: three of milliseconds, three of microseconds; the rest is dropped.
    const QString fraction = match.captured(7).left(6).leftJustified(6, QLatin1Char('0'));
    // Groups that matched nothing convert to 0, which makes a bare date midnight.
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
    // 1 hour 30 minutes 59 seconds counts as 90 minutes, so 1.5 hours; an end 90 seconds before
    // the start counts as -1 minute. An invalid start or end gives 0.
    const qint64 wholeMinutes = start.secsTo(end) / 60;  // truncates toward zero
    return double(wholeMinutes) / 60.0;
}

QString formatHours(double hours)
{
    return QString::number(hours, 'f', 2);
}

}  // namespace teq
