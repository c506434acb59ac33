// The amounts authorizations have used, summed from one read of a client's sessions over the span
// of all of them, against what each authorization's own read (its filters sent to the server)
// answers from the same rows: the same figure for every authorization, at the edges of periods.
#include "app_fixture.h"
#include "utils/authorization_usage.h"
#include "utils/formats.h"
#include "test_main.h"

#include <QUrlQuery>

using namespace teq;
using namespace teq::test;

namespace {

// Text without an offset is read as local time, so the same helper takes both the timestamps in
// the server's rows and the bare ones in the data table.
QDateTime at(const QString& text)
{
    return QDateTime::fromString(text, Qt::ISODate);
}

// An empty part means the authorization has no bound on that side, which is not the same as a
// bound at some default date. A date becomes local midnight at the start of that day, for stop
// dates too; ownRead moves a stop on through endOfLastDay.
std::optional<QDateTime> dayOrNone(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional(QDateTime(QDate::fromString(text, Qt::ISODate), QTime(0, 0)));
}

// An empty part has to reach the database as a JSON null, since an empty string is no timestamp.
Row textOrNull(const QString& text)
{
    return text.isEmpty() ? Row(nullptr) : Row(toStd(text));
}

// Percent-encoding keeps the colons of the time, and a plus sign if the text has one, from being
// read as query syntax.
QString isoParam(const QDateTime& moment)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(toIsoText(moment)));
}

// The whole minutes between two timestamps as the server writes them, in hours.
double hoursOf(const Row& row)
{
    // A session that lacks either timestamp adds nothing to the hours. The row with an empty start
    // relies on this: a scope without a start date sends no start filter, so such a row can come
    // back.
    if (!row["start_ts"].is_string() || !row["end_ts"].is_string()) return 0;
    const QDateTime start = at(fromStd(row["start_ts"].get<std::string>()));
    const QDateTime end = at(fromStd(row["end_ts"].get<std::string>()));
    // The integer division drops a started minute before the change to hours: 22:00 to 23:59 is
    // 7140 seconds, 119 minutes, 1.98 hours. An end before its start gives a negative figure, and
    // secsTo counts the time really elapsed across a clock change.
    return double(start.secsTo(end) / 60) / 60.0;
}

}  // namespace

// Each data row is stored under a client of its own and then measured in two ways: ownRead lets
// the server filter for one authorization, while usedIn picks that authorization's share out of
// sessions fetched once for all of them. The user and the services made in initTestCase are shared
// by the data rows.
class AuthorizationUsageTest : public QObject {
    Q_OBJECT

    TestUser m_user;
    QHash<QString, qint64> m_services;  // "S", "T" and the mileage service "M"

    // What the authorization's own read answers: its filters sent to the server, the rows summed.
    double ownRead(const UsageScope& scope)
    {
        QString query = QStringLiteral("client=eq.%1").arg(scope.clientId);
        if (scope.authStart) query += QStringLiteral("&start_ts=gte.") + isoParam(*scope.authStart);
        // The stop date is a midnight at the start of the last day, so it is moved to the end of
        // that day before it serves as an exclusive bound. Without this step the sessions of the
        // last day would drop out.
        const QString stop = scope.authStop ? isoParam(endOfLastDay(*scope.authStop)) : QString();
        if (scope.isMileage()) {
            // Miles are bounded on both sides by the start of the session, so start_ts can stand
            // in the query twice. A session from 23:30 on the last day to 00:30 still counts in
            // full.
            if (scope.authStop) query += QStringLiteral("&start_ts=lt.") + stop;
            double miles = 0;
            // No service filter is sent here, because miles driven during sessions of other
            // services count towards the mileage authorization too. Null miles are skipped.
            for (const Row& row : rowsOf(QStringLiteral("select=miles_w_client&") + query))
                if (row["miles_w_client"].is_number()) miles += row["miles_w_client"].get<double>();
            return miles;
        }
        query += QStringLiteral("&service=eq.%1").arg(scope.serviceId);
        // Hours are bounded by the end of the session instead, so one that runs past the last day
        // is left out whole, not cut at midnight. A null end never satisfies the comparison, which
        // leaves out sessions without an end.
        if (scope.authStop) query += QStringLiteral("&end_ts=lt.") + stop;
        double hours = 0;
        for (const Row& row : rowsOf(QStringLiteral("select=start_ts,end_ts&") + query)) hours += hoursOf(row);
        return hours;
    }

    Row rowsOf(const QString& query)
    {
        // The read goes out with the user's own token, so it sees the rows that this user may see.
        const HttpResult result =
            request("GET", QStringLiteral("/rest/v1/time_entries?") + query, {}, m_user.accessToken);
        if (result.status != 200) qWarning() << result.status << result.body;
        return result.status == 200 ? result.json() : Row::array();
    }

private slots:
    void initTestCase()
    {
        testApp();
        m_user = createUser(1, QStringLiteral("usage"));
        m_services.insert(QStringLiteral("S"), makeService(QStringLiteral("U1-") + uniqueSuffix(),
                                                           QStringLiteral("Usage ") + uniqueSuffix()));
        m_services.insert(QStringLiteral("T"), makeService(QStringLiteral("U2-") + uniqueSuffix(),
                                                           QStringLiteral("Other ") + uniqueSuffix()));
        // The mileage service has a fixed id: numbering moves past it before it is made, unless it is there.
        qint64 last = m_services.value(QStringLiteral("T"));
        // Fillers are made until an id reaches the fixed one. A filler may land exactly on it,
        // which is why the lookup that follows decides whether the row still has to be inserted.
        while (last < kMileageServiceId)
            last = makeService(QStringLiteral("U0-") + uniqueSuffix(), QStringLiteral("Filler"));
        if (serviceRows(QStringLiteral("services"), QStringLiteral("select=id&id=eq.%1").arg(kMileageServiceId))
                .empty())
            insertRows(QStringLiteral("services"), Row{{"id", kMileageServiceId},
                                                       {"service_code", toStd(QStringLiteral("S12-") + uniqueSuffix())},
                                                       {"name", "Mileage"}});
        m_services.insert(QStringLiteral("M"), kMileageServiceId);
        // The shared read is given a span but no token, unlike rowsOf, so the sign-in comes before
        // the first data row.
        signIn(m_user);
    }

    void sharedReadMatchesOwnReads_data()
    {
        // A session: "start|end|miles|service|client", each part optional ("" is null; service S by
        // default; client "other" for another client). An authorization: "service|start|stop".
        QTest::addColumn<QStringList>("sessions");
        QTest::addColumn<QStringList>("authorizations");
        // One figure for each authorization of the row, in the same order; the test reads both
        // lists with one index, so they need the same length.
        QTest::addColumn<QList<double>>("used");

        // Two sessions count, 1.5 hours and 119 minutes, about 3.48 hours together. The one ending
        // exactly at midnight after the last day is already out, as are the one begun on February
        // 28, the other service and the other client.
        QTest::newRow("hours on the first and last day, not past its midnight")
            << QStringList{"2025-03-01T00:00:00|2025-03-01T01:30:00",
                           "2025-02-28T23:00:00|2025-03-01T01:00:00",
                           "2025-03-31T22:00:00|2025-03-31T23:59:00",
                           "2025-03-31T23:00:00|2025-04-01T00:00:00",
                           "2025-03-31T23:30:00|2025-04-01T00:30:00",
                           "2025-03-10T09:00:00|2025-03-10T10:00:00||T",
                           "2025-03-10T09:00:00|2025-03-10T11:00:00|||other"}
            << QStringList{"S|2025-03-01|2025-03-31"} << QList<double>{1.5 + 119.0 / 60};
        // 4 and 2.5 make 6.5. The 100 miles begin before the first day and the 50 at the midnight
        // after the last; the last session has null miles.
        QTest::newRow("miles of every service by their start, straddling the end included")
            << QStringList{"2025-03-01T00:00:00|2025-03-01T01:00:00|4",
                           "2025-02-28T23:30:00|2025-03-01T00:30:00|100",
                           "2025-03-31T23:30:00|2025-04-01T00:30:00|2.5|T",
                           "2025-04-01T00:00:00|2025-04-01T01:00:00|50",
                           "2025-03-15T09:00:00|2025-03-15T10:00:00|7||other",
                           "2025-03-16T09:00:00|2025-03-16T10:00:00|"}
            << QStringList{"M|2025-03-01|2025-03-31"} << QList<double>{6.5};
        // The session of March 12 lies in both periods of S and counts in each: 2 + 1 = 3 and 1 +
        // 3 + 1 = 5. The one across the midnight after March 15 is in the second only. The miles
        // by start are 2 + 8 + 16 = 26.
        QTest::newRow("overlapping periods of one service beside miles")
            << QStringList{"2025-03-02T09:00:00|2025-03-02T11:00:00|1", "2025-03-12T09:00:00|2025-03-12T10:00:00|2",
                           "2025-03-25T09:00:00|2025-03-25T12:00:00|4", "2025-03-12T13:00:00|2025-03-12T13:45:00|8|T",
                           "2025-03-15T23:30:00|2025-03-16T00:30:00|16"}
            << QStringList{"S|2025-03-01|2025-03-15", "S|2025-03-10|2025-03-31", "M|2025-03-05|2025-03-20",
                           "T|2025-03-01|2025-03-31"}
            << QList<double>{3, 5, 26, 0.75};
        QTest::newRow("no start date: no lower bound, for it alone")
            << QStringList{"2024-06-03T09:00:00|2024-06-03T11:00:00", "2025-03-05T09:00:00|2025-03-05T10:00:00",
                           "|2025-03-05T10:00:00"}
            << QStringList{"S||2025-03-31", "S|2025-03-01|2025-03-31"} << QList<double>{3, 1};
        QTest::newRow("a session without an end counts its miles, not its hours")
            << QStringList{"2025-03-05T09:00:00||3", "2025-03-06T09:00:00|2025-03-06T10:15:00|1"}
            << QStringList{"S|2025-03-01|2025-03-31", "M|2025-03-01|2025-03-31"} << QList<double>{1.25, 4};
        // On March 9 the clock skips an hour in US time zones, so 01:00 to 03:30 lasts 1.5 hours,
        // not 2.5. The session begun late on November 1 ends on the next day and stays out of the
        // second period.
        QTest::newRow("across the clock changes")
            << QStringList{"2025-03-09T01:00:00|2025-03-09T03:30:00", "2025-11-01T22:00:00|2025-11-01T23:00:00",
                           "2025-11-01T23:00:00|2025-11-02T01:30:00"}
            << QStringList{"S|2025-03-01|2025-03-09", "S|2025-10-01|2025-11-01"} << QList<double>{1.5, 1};
        // The hours bound the end and the miles the start: an end before its start still counts.
        QTest::newRow("an end written before its start")
            << QStringList{"2025-04-02T10:00:00|2025-03-30T10:00:00|5"}
            << QStringList{"S|2025-03-01|2025-03-31", "M|2025-03-01|2025-03-31"} << QList<double>{-72, 0};
    }

    void sharedReadMatchesOwnReads()
    {
        QFETCH(QStringList, sessions);
        QFETCH(QStringList, authorizations);
        QFETCH(QList<double>, used);

        // New clients for each data row keep the sessions of earlier rows out of the sums.
        const qint64 client = makeClient(QStringLiteral("Usage ") + uniqueSuffix());
        const qint64 otherClient = makeClient(QStringLiteral("Usage other ") + uniqueSuffix());
        Row rows = Row::array();
        for (const QString& text : sessions) {
            // Empty parts are kept by the split and value() gives an empty string past the end, so
            // a session can be written with its trailing parts left off.
            const QStringList part = text.split(u'|');
            rows.push_back(
                {{"employee_id", toStd(m_user.id)},
                 {"client", part.value(4) == QStringLiteral("other") ? otherClient : client},
                 {"service", m_services.value(part.value(3).isEmpty() ? QStringLiteral("S") : part.value(3))},
                 {"start_ts", textOrNull(part.value(0))},
                 {"end_ts", textOrNull(part.value(1))},
                 {"miles_w_client", part.value(2).isEmpty() ? Row(nullptr) : Row(part.value(2).toDouble())}});
        }
        insertRows(QStringLiteral("time_entries"), rows);

        std::vector<UsageScope> scopes;
        for (const QString& text : authorizations) {
            const QStringList part = text.split(u'|');
            scopes.push_back(
                {client, m_services.value(part.value(0)), dayOrNone(part.value(1)), dayOrNone(part.value(2))});
        }
        // One span has to cover all the scopes, so the read may bring back sessions that a single
        // scope does not want; usedIn sorts them out below.
        const std::optional<UsageSpan> span = usageSpanOf(scopes);
        QVERIFY(span);
        const std::vector<CountedSession> shared = countedSessions(await(fetchUsageSessions(*span)));
        for (size_t index = 0; index < scopes.size(); ++index) {
            const double own = ownRead(scopes[index]);
            const double fromShared = usedIn(shared, scopes[index]);
            QVERIFY2(std::abs(fromShared - own) < 1e-9,
                     qPrintable(QStringLiteral("%1: %2 from the shared read, %3 from its own")
                                    .arg(authorizations[int(index)])
                                    .arg(fromShared)
                                    .arg(own)));
            // Comparing with the written figure as well catches the case where both ways agree on
            // the same wrong sum. The small tolerance allows for rounding in sums of fractions.
            QVERIFY2(
                std::abs(own - used[int(index)]) < 1e-9,
                qPrintable(
                    QStringLiteral("%1: %2, not %3").arg(authorizations[int(index)]).arg(own).arg(used[int(index)])));
        }
    }

    // Without an authorization there is no period to read, so the caller gets an empty optional
    // and must check it before fetching.
    void spanOfNoneIsNothing() { QVERIFY(!usageSpanOf({})); }
};

TEQ_TEST_MAIN(AuthorizationUsageTest)
#include "test_authorization_usage.moc"
