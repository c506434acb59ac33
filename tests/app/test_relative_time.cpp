// The chat's relative-time table at each of its boundaries.
#include "models/relative_time.h"
#include "test_main.h"

#include <QtTest/QTest>

using teq::relativeTime;

// Feeds relativeTime() a table of elapsed times and compares the text it returns. table_data()
// supplies the rows, and table() runs once for each, turning the elapsed time into a moment before
// a fixed "now". Most rows sit in pairs around a limit, so a limit moved by one step fails by
// name.
class TestRelativeTime : public QObject {
    Q_OBJECT

private slots:
    void table_data()
    {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("expected");

        // The 64-bit type is needed: 30 days are already 2,592,000,000 ms, more than a 32-bit int
        // can hold.
        constexpr qint64 second = 1000;
        constexpr qint64 minute = 60 * second;
        constexpr qint64 hour = 60 * minute;
        constexpr qint64 day = 24 * hour;

        // A negative elapsed time puts the message after "now", as when two clocks disagree.
        QTest::newRow("future") << -5 * minute << "now";
        // The cast matches the column type, which Qt checks for each value; a plain 0 would be an
        // int.
        QTest::newRow("just sent") << qint64(0) << "now";
        QTest::newRow("44 s") << 44 * second << "now";
        QTest::newRow("44.999 s") << 45 * second - 1 << "now";
        QTest::newRow("45 s") << 45 * second << "1m";
        QTest::newRow("89.999 s") << 90 * second - 1 << "1m";
        QTest::newRow("90 s rounds 1.5 m up") << 90 * second << "2m";
        QTest::newRow("5 m 20 s") << 5 * minute + 20 * second << "5m";
        QTest::newRow("44 m 29 s") << 44 * minute + 29 * second << "44m";
        QTest::newRow("44 m 30 s rounds up") << 44 * minute + 30 * second << "45m";
        QTest::newRow("45 m") << 45 * minute << "~1h";
        QTest::newRow("89 m") << 89 * minute << "~1h";
        QTest::newRow("90 m") << 90 * minute << "2h";
        QTest::newRow("100 m") << 100 * minute << "2h";
        // 23 h 59 m rounds to 24 hours but is still below the one-day limit, so it reads "24h"
        // rather than "~1d".
        QTest::newRow("23 h 59 m") << 24 * hour - minute << "24h";
        QTest::newRow("24 h") << 24 * hour << "~1d";
        // From 24 h up to 48 h the text stays "~1d"; 1.5 days are not rounded up to two.
        QTest::newRow("36 h") << 36 * hour << "~1d";
        QTest::newRow("47 h 59 m") << 48 * hour - minute << "~1d";
        QTest::newRow("48 h") << 48 * hour << "2d";
        QTest::newRow("29 d 12 h rounds up") << 29 * day + 12 * hour << "30d";
        QTest::newRow("30 d") << 30 * day << "~1mo";
        QTest::newRow("59 d") << 59 * day << "~1mo";
        QTest::newRow("60 d") << 60 * day << "2mo";
        QTest::newRow("75 d rounds 2.5 mo up") << 75 * day << "3mo";
        // Months count as 30 days: 364 / 30 is about 12.1, hence "12mo" one day before years take
        // over.
        QTest::newRow("364 d") << 364 * day << "12mo";
        QTest::newRow("365 d") << 365 * day << "~1y";
        QTest::newRow("729 d") << 729 * day << "~1y";
        QTest::newRow("730 d") << 730 * day << "2y";
        QTest::newRow("1095 d") << 1095 * day << "3y";
    }

    void table()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, expected);
        // A stretch across a daylight-saving change must count real elapsed time.
        const QDateTime now(QDate(2025, 3, 10), QTime(12, 0));
        // In a zone that moved its clocks on 9 March 2025, rows from 36 h upwards reach back
        // across the change.
        QCOMPARE(relativeTime(now.addMSecs(-elapsedMs), now), expected);
    }
};

TEQ_TEST_MAIN(TestRelativeTime)
#include "test_relative_time.moc"
