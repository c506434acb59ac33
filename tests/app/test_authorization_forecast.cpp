// The forecast of an authorization with a pinned clock: the recent pace over the last four weeks
// (or the period so far), where continuing it leads by the stop date, the one line that says so,
// and whether the authorization needs a supervisor's attention.

#include "utils/authorization_forecast.h"
#include "utils/clock.h"
#include "test_main.h"

#include <QTest>

using namespace teq;

namespace {

QDateTime at(const QString& text)
{
    return QDateTime::fromString(text, Qt::ISODate);
}

// "2027-01-04:5,2027-01-11:5" → the usages of those days.
std::vector<DatedUsage> usagesFrom(const QString& text)
{
    std::vector<DatedUsage> usages;
    for (const QString& item : text.split(u',', Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(u':');
        usages.push_back({QDate::fromString(parts.value(0), Qt::ISODate), parts.value(1).toDouble()});
    }
    return usages;
}

}  // namespace

class AuthorizationForecastTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { Clock::unpin(); }

    // A period from Jan 1 to Mar 31, 2027 unless the row says otherwise.
    void forecastOfThePeriod_data()
    {
        QTest::addColumn<QString>("now");
        QTest::addColumn<double>("approved");
        QTest::addColumn<bool>("miles");
        QTest::addColumn<QString>("usages");
        QTest::addColumn<double>("recentPace");
        QTest::addColumn<int>("paceDays");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("runsOutOn");
        QTest::addColumn<double>("unusedAtEnd");
        QTest::addColumn<bool>("attention");

        const QString fourMondays = QStringLiteral("2027-01-04:%1,2027-01-11:%1,2027-01-18:%1,2027-01-25:%1");
        QTest::newRow("no usage yet: all of it left")
            << "2027-01-20T10:00:00" << 40.0 << false << "" << 0.0 << 20 << "On pace to leave 40.00 hrs unused"
            << "" << 40.0 << true;
        // The 10 hours of Jan 1 lie outside the last four weeks (Jan 2 to Jan 29): used, not in the pace.
        QTest::newRow("ahead of pace: runs out early")
            << "2027-01-29T10:00:00" << 40.0 << false << "2027-01-01:10," + fourMondays.arg(5) << 5.0 << 28
            << "On pace to use it all by Feb 12, 2027, 47 days before the end"
            << "2027-02-12" << 0.0 << true;
        QTest::newRow("behind pace: leaves some unused") << "2027-01-29T10:00:00" << 40.0 << false << fourMondays.arg(1)
                                                         << 1.0 << 28 << "On pace to leave 27.29 hrs unused"
                                                         << "" << 36.0 - 61.0 / 7.0 << true;
        // 7 hours a week is a day's hour: 28 used, 62 left for the 62 days after today.
        QTest::newRow("on pace") << "2027-01-28T10:00:00" << 90.0 << false << fourMondays.arg(7) << 7.0 << 28
                                 << "On pace"
                                 << "" << 0.0 << false;
        QTest::newRow("already over") << "2027-01-29T10:00:00" << 10.0 << false << fourMondays.arg(3) << 3.0 << 28
                                      << "Already 2.00 hrs over the approved amount"
                                      << "2027-01-25" << 0.0 << true;
        QTest::newRow("used up exactly") << "2027-01-29T10:00:00" << 12.0 << false << fourMondays.arg(3) << 3.0 << 28
                                         << "Used it all by Jan 25, 2027, 65 days before the end"
                                         << "2027-01-25" << 0.0 << true;
        // Ten days in: the pace averages those ten days, 4 hours → 2.8 a week, 32 more by the end.
        QTest::newRow("fewer than four weeks in") << "2027-01-10T10:00:00" << 40.0 << false << "2027-01-05:4" << 2.8
                                                  << 10 << "On pace to leave 4.00 hrs unused"
                                                  << "" << 4.0 << false;
        // The last day (a Wednesday): no days after today; 5 of 40 left is less than a fifth but
        // more than a tenth with one weekday left.
        QTest::newRow("the last day") << "2027-03-31T10:00:00" << 40.0 << false << "2027-01-15:28,2027-03-10:7" << 1.75
                                      << 28 << "On pace to leave 5.00 hrs unused"
                                      << "" << 5.0 << true;
        QTest::newRow("the mileage service") << "2027-01-29T10:00:00" << 40.0 << true << fourMondays.arg(1) << 1.0 << 28
                                             << "On pace to leave 27.29 miles unused"
                                             << "" << 36.0 - 61.0 / 7.0 << true;
        QTest::newRow("not started") << "2026-12-20T10:00:00" << 40.0 << false << "" << 0.0 << 0 << ""
                                     << "" << 0.0 << false;
    }

    void forecastOfThePeriod()
    {
        QFETCH(QString, now);
        QFETCH(double, approved);
        QFETCH(bool, miles);
        QFETCH(QString, usages);
        Clock::pin(at(now));
        const AuthorizationPlan plan{approved, at(QStringLiteral("2027-01-01T00:00:00")),
                                     at(QStringLiteral("2027-03-31T00:00:00")), miles, usagesFrom(usages)};
        const AuthorizationForecast forecast = forecastAuthorization(plan);

        QTEST(forecast.recentPace, "recentPace");
        QTEST(forecast.paceDays, "paceDays");
        QTEST(forecast.summary, "summary");
        QFETCH(QString, runsOutOn);
        QCOMPARE(forecast.runsOutOn.value_or(QDate()), QDate::fromString(runsOutOn, Qt::ISODate));
        QFETCH(double, unusedAtEnd);
        QVERIFY2(std::abs(forecast.unusedAtEnd - unusedAtEnd) < 1e-9,
                 qPrintable(QString::number(forecast.unusedAtEnd)));
        QTEST(needsAttention(plan, forecast), "attention");
    }

    // The line's tooltip says how the pace was taken and in which unit.
    void methodNamesTheWindow_data()
    {
        QTest::addColumn<QString>("now");
        QTest::addColumn<bool>("miles");
        QTest::addColumn<QString>("method");
        QTest::newRow("four weeks")
            << "2027-01-29T10:00:00" << false
            << "Recent pace: 1.00 hrs/week, the average weekly use of the last 4 weeks (Jan 2, 2027 to Jan 29, 2027), "
               "continued from today to the stop date, Mar 31, 2027.";
        QTest::newRow("the days so far, in miles")
            << "2027-01-10T10:00:00" << true
            << "Recent pace: 2.10 miles/week, the average weekly use of the 10 days so far (Jan 1, 2027 to Jan 10, "
               "2027), continued from today to the stop date, Mar 31, 2027.";
    }

    void methodNamesTheWindow()
    {
        QFETCH(QString, now);
        QFETCH(bool, miles);
        Clock::pin(at(now));
        const AuthorizationPlan plan{40, at(QStringLiteral("2027-01-01T00:00:00")),
                                     at(QStringLiteral("2027-03-31T00:00:00")), miles,
                                     usagesFrom(QStringLiteral("2027-01-04:1,2027-01-05:2,2027-01-25:1"))};
        QTEST(forecastAuthorization(plan).method, "method");
    }

    // The weeks the chart draws: from the start, seven days each, the current one up to today.
    void weeksFromTheStart()
    {
        Clock::pin(at(QStringLiteral("2027-01-17T10:00:00")));
        const AuthorizationPlan plan{40, at(QStringLiteral("2027-01-01T00:00:00")),
                                     at(QStringLiteral("2027-03-31T00:00:00")), false,
                                     usagesFrom(QStringLiteral("2027-01-01:1,2027-01-07:2,2027-01-08:4,2027-01-17:8"))};
        const auto weeks = forecastAuthorization(plan).weeks;
        QCOMPARE(weeks.size(), size_t(3));
        QCOMPARE(weeks[0].from, QDate(2027, 1, 1));
        QCOMPARE(weeks[0].amount, 3.0);
        QCOMPARE(weeks[1].from, QDate(2027, 1, 8));
        QCOMPARE(weeks[1].amount, 4.0);
        QCOMPARE(weeks[2].from, QDate(2027, 1, 15));
        QCOMPARE(weeks[2].amount, 8.0);
    }
};

TEQ_TEST_MAIN(AuthorizationForecastTest)
#include "test_authorization_forecast.moc"
