// US English display patterns, ISO text of timestamps and reading row values.

#include "utils/formats.h"
#include "utils/rows.h"
#include "test_main.h"

#include <QTest>

using teq::Row;

namespace {
// Table-driven checks of the functions that turn dates, timestamps, durations and row values into
// text and back. Qt Test runs each slot ending in _data first to fill a table, then calls the slot
// of the same name once per row, where QFETCH reads the columns by name and type. Timestamps are
// written and parsed again, so writer and parser are held to the same format. The tests share
// nothing but this constant, the narrow no-break space expected before AM and PM in the jm
// pattern.
const QString kNnbsp = QString(QChar(teq::kNarrowNoBreakSpace));
}

class FormatsTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives one moment and its expected text in five patterns. The values after newRow
    // must follow the order of the addColumn calls, because they are matched by position. The jm
    // text has the narrow no-break space before AM or PM, while mddyyyyHmma has an ordinary space;
    // the two look alike in a failure message.
    void dateAndTimePatterns_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("yMd");
        QTest::addColumn<QString>("yMMMd");
        QTest::addColumn<QString>("jm");
        QTest::addColumn<QString>("mddyyyyHmma");
        QTest::addColumn<QString>("isoDate");

        // In mddyyyyHmma the day is padded but the month and hour are not: 7 March at 15:05 gives
        // 3/07/2025 3:05 PM, beside 3/7/2025 in yMd.
        QTest::newRow("afternoon, one-digit month and day") << QDateTime(QDate(2025, 3, 7), QTime(15, 5)) << "3/7/2025"
                                                            << "Mar 7, 2025"
                                                            << "3:05" + kNnbsp + "PM"
                                                            << "3/07/2025 3:05 PM"
                                                            << "2025-03-07";
        // Hour 0 must show as 12 AM, and the date must stay on the day that begins at that
        // midnight.
        QTest::newRow("midnight is 12 AM") << QDateTime(QDate(2024, 12, 31), QTime(0, 0)) << "12/31/2024"
                                           << "Dec 31, 2024"
                                           << "12:00" + kNnbsp + "AM"
                                           << "12/31/2024 12:00 AM"
                                           << "2024-12-31";
        QTest::newRow("noon is 12 PM") << QDateTime(QDate(2025, 1, 1), QTime(12, 0)) << "1/1/2025"
                                       << "Jan 1, 2025"
                                       << "12:00" + kNnbsp + "PM"
                                       << "1/01/2025 12:00 PM"
                                       << "2025-01-01";
        // The 59 seconds are dropped, not rounded: 11:59:59 stays 11:59 AM instead of becoming
        // 12:00 PM.
        QTest::newRow("last minute before noon") << QDateTime(QDate(2025, 9, 15), QTime(11, 59, 59)) << "9/15/2025"
                                                 << "Sep 15, 2025"
                                                 << "11:59" + kNnbsp + "AM"
                                                 << "9/15/2025 11:59 AM"
                                                 << "2025-09-15";
        QTest::newRow("late evening, leap day") << QDateTime(QDate(2024, 2, 29), QTime(23, 59)) << "2/29/2024"
                                                << "Feb 29, 2024"
                                                << "11:59" + kNnbsp + "PM"
                                                << "2/29/2024 11:59 PM"
                                                << "2024-02-29";
    }

    void dateAndTimePatterns()
    {
        QFETCH(QDateTime, moment);
        QFETCH(QString, yMd);
        QFETCH(QString, yMMMd);
        QFETCH(QString, jm);
        QFETCH(QString, mddyyyyHmma);
        QFETCH(QString, isoDate);
        QCOMPARE(teq::formatYMd(moment.date()), yMd);
        QCOMPARE(teq::formatYMMMd(moment.date()), yMMMd);
        QCOMPARE(teq::formatJm(moment), jm);
        QCOMPARE(teq::formatMddyyyyHmma(moment), mddyyyyHmma);
        QCOMPARE(teq::formatIsoDate(moment.date()), isoDate);
        // The combined pattern is built from the two columns already checked: an ordinary space
        // joins date and time, and the narrow one stays inside the time.
        QCOMPARE(teq::formatYMdJm(moment), yMd + " " + jm);
    }

    // The fraction has three digits even when it is zero, and every other part is padded, so
    // 9:04:03 and 120 ms becomes 09:04:03.120.
    void isoTextAlwaysHasMilliseconds_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole minute") << QDateTime(QDate(2025, 3, 7), QTime(15, 5)) << "2025-03-07T15:05:00.000";
        QTest::newRow("milliseconds") << QDateTime(QDate(2025, 3, 7), QTime(9, 4, 3, 120)) << "2025-03-07T09:04:03.120";
        QTest::newRow("midnight") << QDateTime(QDate(2020, 1, 1), QTime(0, 0)) << "2020-01-01T00:00:00.000";
    }

    void isoTextAlwaysHasMilliseconds()
    {
        QFETCH(QDateTime, moment);
        QFETCH(QString, expected);
        QCOMPARE(teq::toIsoText(moment), expected);
        // The text carries no offset, so parsing must read it as local time to arrive at the same
        // moment again.
        QCOMPARE(teq::parseIsoLenient(expected), moment);
    }

    // All rows but the last describe 15:05 on the same day, plus a fraction in some, so the
    // expected values derive from one base.
    void lenientParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime base(QDate(2025, 3, 7), QTime(15, 5));
        QTest::newRow("T, no fraction") << "2025-03-07T15:05:00" << base;
        QTest::newRow("space, no fraction") << "2025-03-07 15:05:00" << base;
        QTest::newRow("no seconds") << "2025-03-07T15:05" << base;
        QTest::newRow("millis") << "2025-03-07T15:05:00.250" << base.addMSecs(250);
        QTest::newRow("micros cut to millis") << "2025-03-07 15:05:00.123456" << base.addMSecs(123);
        // Fraction digits count from the point, not as a whole number: .5 is 500 ms, not 5 ms.
        QTest::newRow("one fraction digit") << "2025-03-07T15:05:00.5" << base.addMSecs(500);
        // In this row and the next three the offset or Z is accepted but not applied. The clock
        // time stays 15:05; with -06:00 a conversion would have moved it by hours.
        QTest::newRow("offset kept as wall clock") << "2025-03-07T15:05:00+00:00" << base;
        QTest::newRow("negative offset") << "2025-03-07T15:05:00.000-06:00" << base;
        QTest::newRow("short offset") << "2025-03-07 15:05:00+05" << base;
        QTest::newRow("Z") << "2025-03-07T15:05:00Z" << base;
        QTest::newRow("date alone is midnight") << "2025-03-07" << QDateTime(QDate(2025, 3, 7), QTime(0, 0));
    }

    void lenientParsing()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const QDateTime parsed = teq::parseIsoLenient(text);
        QCOMPARE(parsed, expected);
        // QDateTime compares moments, so on a machine running in UTC a UTC result would equal the
        // local one. Checking the time spec catches that case.
        QCOMPARE(parsed.timeSpec(), Qt::LocalTime);
    }

    // The fraction to the microsecond, beside the millisecond QDateTime holds; written back with
    // microseconds only when there are some.
    void microsecondsRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("milliseconds");
        QTest::addColumn<int>("microseconds");
        QTest::addColumn<QString>("written");
        QTest::newRow("six digits") << "2025-03-07 15:05:00.123456" << 123 << 456 << "2025-03-07T15:05:00.123456";
        QTest::newRow("only microseconds") << "2025-03-07T15:05:00.000007" << 0 << 7 << "2025-03-07T15:05:00.000007";
        // Missing digits are filled with zeros on the right: .1234 is read as .123400, which
        // splits into 123 ms and 400 µs.
        QTest::newRow("four digits, as the database trims")
            << "2025-03-07T15:05:00.1234" << 123 << 400 << "2025-03-07T15:05:00.123400";
        QTest::newRow("zero microseconds are not written")
            << "2025-03-07T15:05:00.250000" << 250 << 0 << "2025-03-07T15:05:00.250";
        // Digits after the sixth are cut: .123456789 gives 456 µs, where rounding would give 457.
        QTest::newRow("nanoseconds dropped")
            << "2025-03-07T15:05:00.123456789" << 123 << 456 << "2025-03-07T15:05:00.123456";
        QTest::newRow("no fraction") << "2025-03-07T15:05:00" << 0 << 0 << "2025-03-07T15:05:00.000";
    }

    void microsecondsRoundTrip()
    {
        QFETCH(QString, text);
        QFETCH(int, milliseconds);
        QFETCH(int, microseconds);
        QFETCH(QString, written);
        const auto moment = teq::parseIsoMoment(text);
        // On failure QVERIFY returns from the test, so the dereferences below are reached only
        // with a value.
        QVERIFY(moment);
        QCOMPARE(moment->dateTime, QDateTime(QDate(2025, 3, 7), QTime(15, 5, 0, milliseconds)));
        QCOMPARE(moment->microseconds, microseconds);
        QCOMPARE(teq::toIsoText(*moment), written);
        // Parsing the written text must give the same result as the original text, even where the
        // two differ in length, as with .250000 and .250.
        QCOMPARE(teq::parseIsoMoment(written), moment);
        QCOMPARE(teq::parseIsoLenient(text), moment->dateTime);
    }

    // Each text must be refused by both parsers. Some break the shape, such as a point with no
    // digits after it; others have the right shape but name a month, hour or day that does not
    // exist.
    void lenientParsingRefusesNonTimestamps_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("words") << "yesterday";
        QTest::newRow("US date") << "3/7/2025";
        QTest::newRow("month 13") << "2025-13-01T00:00:00";
        QTest::newRow("hour 25") << "2025-03-07T25:00:00";
        QTest::newRow("trailing junk") << "2025-03-07T15:05:00abc";
        QTest::newRow("a colon without seconds") << "2025-03-07T15:05:";
        QTest::newRow("a point without a fraction") << "2025-03-07T15:05:00.";
        QTest::newRow("time without its colon") << "2025-03-07T1505";
        QTest::newRow("February 30") << "2025-02-30T10:00:00";
    }

    void lenientParsingRefusesNonTimestamps()
    {
        QFETCH(QString, text);
        QVERIFY(!teq::parseIsoLenient(text).isValid());
        QVERIFY(!teq::parseIsoMoment(text));
    }

    // Whole minutes, truncated toward zero, over 60.
    void hoursOfAnEntry_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("hours");
        QTest::newRow("90 minutes") << 90 * 60 << "1.50";
        QTest::newRow("59 seconds count as nothing") << 59 << "0.00";
        // 1259 seconds hold 20 whole minutes, and 20 / 60 is 0.33; the odd 59 seconds add nothing.
        QTest::newRow("20 minutes 59 seconds") << 20 * 60 + 59 << "0.33";
        QTest::newRow("24 hours") << 24 * 3600 << "24.00";
        // Half a minute backwards truncates to zero minutes, and the text must not carry a minus
        // sign.
        QTest::newRow("end 30 seconds before start") << -30 << "0.00";
        // -61 seconds truncates to -1 minute, and -1 / 60 gives -0.02. Rounding down would make it
        // -2 minutes and -0.03.
        QTest::newRow("end 61 seconds before start") << -61 << "-0.02";
    }

    void hoursOfAnEntry()
    {
        QFETCH(int, seconds);
        QFETCH(QString, hours);
        const QDateTime start(QDate(2025, 3, 7), QTime(8, 0));
        QCOMPARE(teq::formatHours(teq::hoursBetween(start, start.addSecs(seconds))), hours);
    }

    void rowValuesAsText_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("display");
        QTest::newRow("text") << R"({"v": "Ann"})"
                              << "Ann"
                              << "Ann";
        QTest::newRow("integer") << R"({"v": 12})"
                                 << "12"
                                 << "12";
        QTest::newRow("decimal") << R"({"v": 12.5})"
                                 << "12.5"
                                 << "12.5";
        // The parser keeps 3.0 as a decimal, distinct from the integer 3, and the text has to
        // preserve that difference.
        QTest::newRow("whole decimal keeps .0") << R"({"v": 3.0})"
                                                << "3.0"
                                                << "3.0";
        QTest::newRow("none") << R"({"v": null})"
                              << ""
                              << "—";
        // An absent key reads the same as a null: empty as plain text, a dash for display.
        QTest::newRow("missing") << R"({})"
                                 << ""
                                 << "—";
        QTest::newRow("boolean") << R"({"v": true})"
                                 << "true"
                                 << "true";
    }

    void rowValuesAsText()
    {
        QFETCH(QString, json);
        QFETCH(QString, text);
        QFETCH(QString, display);
        const Row row = Row::parse(json.toStdString());
        QCOMPARE(teq::textOf(row, "v"), text);
        QCOMPARE(teq::displayText(row, "v"), display);
    }

    void rowValuesAsNumbers()
    {
        const Row row = Row::parse(R"({"miles": " 12.5 ", "money": "", "letters": "abc", "id": "42",
                                     "float_id": 7.0, "half": 7.5, "count": 3})");
        // Numbers may arrive as text, with spaces around them. The fallback of -1 turns a missing
        // result into a failed comparison instead of a read from an empty optional.
        QCOMPARE(teq::numberOf(row, "miles").value_or(-1), 12.5);
        QVERIFY(!teq::numberOf(row, "money"));
        QVERIFY(!teq::numberOf(row, "letters"));
        QCOMPARE(teq::numberOf(row, "count").value_or(-1), 3.0);
        QCOMPARE(teq::integerOf(row, "id").value_or(-1), qint64(42));
        QCOMPARE(teq::integerOf(row, "float_id").value_or(-1), qint64(7));
        // A decimal counts as an integer only when it has no fraction: 7.0 is read as 7, while 7.5
        // gives no value rather than being rounded.
        QVERIFY(!teq::integerOf(row, "half"));
        QVERIFY(!teq::integerOf(row, "missing"));
        QCOMPARE(teq::dateTimeOf(Row::parse(R"({"t": "2025-03-07 15:05:00"})"), "t").value_or(QDateTime()),
                 QDateTime(QDate(2025, 3, 7), QTime(15, 5)));
        // A number is not taken as a timestamp; the result is empty.
        QVERIFY(!teq::dateTimeOf(Row::parse(R"({"t": 5})"), "t"));
    }
};

// The class has Q_OBJECT in a .cpp file, so the code moc generates for it must be included after
// the class definition, as the next line does.
TEQ_TEST_MAIN(FormatsTest)
#include "test_formats.moc"
