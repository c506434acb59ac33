// The burn-down and forecast line of the authorization tiles, drawn from the sessions the page
// reads, against the test server with a pinned clock.

#include "screen_fixture.h"
#include "myWidgets/authorization_tile.h"
#include "myWidgets/burn_down_chart.h"
#include "pages/authorization_progress_screen.h"
#include "utils/clock.h"
#include "test_main.h"

#include <QLabel>

using namespace teq;
using namespace teq::test;

namespace {

// A Friday. The periods run from Feb 1 to Mar 31, 2025; the last four weeks are Feb 8 to Mar 7.
const QDateTime kNow(QDate(2025, 3, 7), QTime(10, 0));

QString forecastLineOf(AuthorizationTile* tile)
{
    auto* line = tile->findChild<QLabel*>(QStringLiteral("forecastLine"));
    return line ? line->text().trimmed() : QString();
}

}  // namespace

class AuthorizationTileForecastTest : public QObject {
    Q_OBJECT

private slots:
    void cleanupTestCase() { Clock::unpin(); }

    void tilesForecastFromTheirSessions()
    {
        Clock::pin(kNow);
        const TestUser user = createUser(1, QStringLiteral("burndown"));
        const QString suffix = uniqueSuffix();
        const qint64 client = makeClient(QStringLiteral("Burn Down ") + suffix);
        assignClient(user.id, client);
        const qint64 respite = makeService(QStringLiteral("R") + suffix, QStringLiteral("Respite ") + suffix);
        const qint64 dayCare = makeService(QStringLiteral("D") + suffix, QStringLiteral("Day Care ") + suffix);
        const auto authorize = [&](qint64 service, double approved) {
            insertRows(QStringLiteral("client_services"),
                       Row{{"client_id", client},
                           {"service_id", service},
                           {"approved_hours", approved},
                           {"auth_start", "2025-02-01"},
                           {"auth_stop", "2025-03-31"},
                           {"pa_number", toStd(QStringLiteral("PA-%1-%2").arg(suffix).arg(service))}});
        };
        authorize(respite, 52);  // 7 hours a week: a day's hour for the 24 days left
        authorize(dayCare, 40);  // 8 hours a week: the 8 left last until Mar 14
        authorize(kMileageServiceId, 100);  // 5 miles a week: most of it unused
        for (const QString& day : {QStringLiteral("2025-02-10"), QStringLiteral("2025-02-17"),
                                   QStringLiteral("2025-02-24"), QStringLiteral("2025-03-03")}) {
            insertRows(QStringLiteral("time_entries"), Row{{"employee_id", toStd(user.id)},
                                                           {"client", client},
                                                           {"service", respite},
                                                           {"start_ts", toStd(day + QStringLiteral("T08:00:00"))},
                                                           {"end_ts", toStd(day + QStringLiteral("T15:00:00"))},
                                                           {"miles_w_client", 5}});
            addSession(user.id, client, dayCare, day + QStringLiteral("T15:00:00"), day + QStringLiteral("T23:00:00"));
        }
        signIn(user);
        testApp().window().resize(1000, 1500);
        auto* screen = showScreen(new AuthorizationProgressScreen(client));

        QHash<qint64, QString> expected{
            {respite, QStringLiteral("On pace")},
            {dayCare, QStringLiteral("On pace to use it all by Mar 14, 2025, 17 days before the end")},
            {kMileageServiceId, QStringLiteral("On pace to leave 62.86 miles unused")},
        };
        QList<AuthorizationTile*> tiles;
        QVERIFY(waitUntil([&] {
            tiles = screen->findChildren<AuthorizationTile*>();
            return tiles.size() == 3 && std::all_of(tiles.begin(), tiles.end(), [](AuthorizationTile* tile) {
                       return !forecastLineOf(tile).isEmpty();
                   });
        }));
        for (AuthorizationTile* tile : tiles) {
            QCOMPARE(forecastLineOf(tile), expected.value(tile->serviceId()));
            QVERIFY(tile->findChild<QLabel*>(QStringLiteral("forecastLine"))
                        ->toolTip()
                        .startsWith(QStringLiteral("Recent pace: ")));
            auto* chart = tile->findChild<BurnDownChart*>();
            QVERIFY(chart && chart->isVisibleTo(tile));
            // From the start, after each of the five weeks begun by today (the fifth up to today).
            QCOMPARE(chart->recordedPoints().size(), 6);
            QCOMPARE(chart->idealPoints().size(), 2);
            QCOMPARE(chart->forecastPoints().size(), 2);
            QCOMPARE(chart->forecastPoints().front(), chart->recordedPoints().back());
        }
        AuthorizationTile* dayCareTile = *std::find_if(
            tiles.begin(), tiles.end(), [&](AuthorizationTile* tile) { return tile->serviceId() == dayCare; });
        const BurnDownChart* dayCareChart = dayCareTile->findChild<BurnDownChart*>();
        // 32 of 40 used by today; none left once Mar 14 is over, 42 days after Feb 1.
        QCOMPARE(dayCareChart->recordedPoints().back().y(), 8.0);
        QCOMPARE(dayCareChart->forecastPoints().back(), QPointF(42, 0));
        saveScreenshot(QStringLiteral("authorization_tiles_forecast"));
    }
};

TEQ_TEST_MAIN(AuthorizationTileForecastTest)
#include "test_authorization_tile_forecast.moc"
