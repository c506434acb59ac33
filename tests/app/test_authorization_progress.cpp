// The authorization progress screen against a real teq-server with a pinned clock: the tiles'
// texts and values, the pager over the assigned clients, "Activate Service", failures, and the
// number of requests a page change costs.
#include "screen_fixture.h"
#include "fault_proxy.h"
#include "myWidgets/authorization_tile.h"
#include "pages/authorization_progress_screen.h"
#include "pages/csv_update_screen.h"
#include "utils/clock.h"
#include "utils/formats.h"
#include "test_main.h"

#include <QLabel>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>

using namespace teq;
using namespace teq::test;

namespace {

// The two ends of the time bar's colour scale. tile() mixes them channel by channel with a row's
// redShare: at 0.8 the red is 255 - 11 * 0.8, rounded to 246, the green 235 - 168 * 0.8, rounded
// to 101, and the blue 59 - 5 * 0.8 = 55.
const QColor kYellow(0xFF, 0xEB, 0x3B);
const QColor kRed(0xF4, 0x43, 0x36);

// A session as the data tables write it: "start|end" with optional "|miles" and "|other" (another service).
struct SessionSpec {
    QString start;
    QString end;
    double miles = 0;
    bool otherService = false;
};

// The fields are found by position, and a missing one reads as an empty string, so "start|end"
// gives 0 miles and the authorization's own service. "other" counts only as the fourth field: a
// session of the other service has to write its miles too, if only as 0.
SessionSpec sessionFrom(const QString& text)
{
    const QStringList parts = text.split(u'|');
    return {parts.value(0), parts.value(1), parts.value(2).toDouble(), parts.value(3) == QStringLiteral("other")};
}

// The texts carry no offset, so they are read as local time. A text that isn't an ISO date gives
// an invalid QDateTime rather than an error.
QDateTime at(const QString& text)
{
    return QDateTime::fromString(text, Qt::ISODate);
}

// Lets a data row write a missing date as "": it is stored as a JSON null, not as an empty string.
Row nullable(const QString& text)
{
    return text.isEmpty() ? Row(nullptr) : Row(toStd(text));
}

// Null while the pager does not exist yet or the current index has no page, since value() answers
// an index out of range with a null pointer. The pages are matched to the index by their order as
// direct children of the pager.
QWidget* currentPage(AuthorizationProgressScreen* screen)
{
    auto* pager = screen->findChild<QWidget*>(QStringLiteral("pageController"));
    if (!pager) return nullptr;
    const auto pages = pager->findChildren<QWidget*>(QStringLiteral("clientPage"), Qt::FindDirectChildrenOnly);
    return pages.value(screen->currentIndex());
}

// Looks in the current page alone, so tiles of neighbouring pages are never counted. The list is a
// snapshot: a page that is redrawn gets new tiles, so callers ask again inside their waits instead
// of keeping the pointers.
QList<AuthorizationTile*> tilesOf(AuthorizationProgressScreen* screen)
{
    QWidget* page = currentPage(screen);
    return page ? page->findChildren<AuthorizationTile*>() : QList<AuthorizationTile*>{};
}

// The heading is the sign that the page's authorizations have arrived. It says nothing about
// tiles, as a page whose authorizations are all unlisted is drawn with none, nor about their usage
// and activity, which come later and need a wait of their own.
bool pageDrawn(AuthorizationProgressScreen* screen)
{
    QWidget* page = currentPage(screen);
    return page && page->findChild<QLabel*>(QStringLiteral("authorizationsHeading"));
}

// An empty result has several causes: no parent, no such label, a label hidden within the parent,
// or one without text. Checks for an empty text therefore can't tell a hidden line from one that
// was never made. Visibility is judged relative to the parent, so it doesn't matter whether the
// parent itself is on screen.
QString textIn(QWidget* parent, const QString& name)
{
    auto* label = parent ? parent->findChild<QLabel*>(name) : nullptr;
    return label && label->isVisibleTo(parent) ? label->text() : QString();
}

// Polishing first matters because a style sheet's colour reaches the palette only when the widget
// is polished. A label that was not shown yet would otherwise report its default colour.
QColor textColor(QLabel* label)
{
    label->ensurePolished();
    return label->palette().color(label->foregroundRole());
}

// Every text of the tile shown on its white card reads at a contrast of 4.5:1 or more (the
// "Authorization Not Started" layer is white on dark).
void checkTextsReadable(AuthorizationTile* tile)
{
    // A failed QVERIFY2 leaves this function but not the test that called it, which is why the
    // tests call it through STEP.
    for (QLabel* label : tile->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(tile) || label->text().isEmpty()
            || label->objectName() == QStringLiteral("stateOverlay"))
            continue;
        const double contrast = contrastRatio(textColor(label), Qt::white);
        QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("%1 \"%2\" in %3: %4:1")
                                                 .arg(label->objectName(), label->text(), textColor(label).name())
                                                 .arg(contrast, 0, 'f', 2)));
    }
}

QString clientNameShown(AuthorizationProgressScreen* screen)
{
    return textIn(screen, QStringLiteral("clientName"));
}

// Asks whether the button itself was hidden, not whether it can be seen, so the answer doesn't
// depend on the state of the widgets around it. A button that does not exist counts as not shown.
bool arrowShown(AuthorizationProgressScreen* screen, const QString& name)
{
    auto* arrow = screen->findChild<QToolButton*>(name);
    return arrow && !arrow->isHidden();
}

}  // namespace

// The tests share one application, one proxy and one signed-in user. Each makes its own clients
// with unique names, so rows left by earlier tests do not show up on its pages. A test that needs
// another user signs that one in and ends by signing m_user in again, because assignedClient() and
// addSessionSpec() write their rows for m_user.
class AuthorizationProgressTest : public QObject {
    Q_OBJECT

    FaultProxy* m_proxy = nullptr;
    TestUser m_user;
    qint64 m_service = 0;
    qint64 m_otherService = 0;

    // Needs m_user, so it works only once initTestCase() has run. The suffix keeps names apart
    // between the rows of a data-driven test.
    qint64 assignedClient(const QString& name)
    {
        const qint64 client = makeClient(name + QStringLiteral(" ") + uniqueSuffix());
        assignClient(m_user.id, client);
        return client;
    }

    // The approved amount is a Row so that a test can store null as well as a number, and an empty
    // start or stop is stored as null through nullable().
    void addAuthorization(qint64 client, qint64 service, const Row& approved, const QString& start, const QString& stop)
    {
        insertRows(QStringLiteral("client_services"),
                   Row{{"client_id", client},
                       {"service_id", service},
                       {"pa_number", toStd(QStringLiteral("PA-") + uniqueSuffix() + uniqueSuffix())},
                       {"approved_hours", approved},
                       {"auth_start", nullable(start)},
                       {"auth_stop", nullable(stop)}});
    }

    // The service is the one passed in; the session's otherService flag is not read here. tile()
    // turns the flag into a service first, while pageSharesItsReads() picks the service itself and
    // leaves the flag alone.
    void addSessionSpec(qint64 client, qint64 service, const SessionSpec& session)
    {
        insertRows(QStringLiteral("time_entries"), Row{{"employee_id", toStd(m_user.id)},
                                                       {"client", client},
                                                       {"service", service},
                                                       {"start_ts", toStd(session.start)},
                                                       {"end_ts", toStd(session.end)},
                                                       {"miles_w_client", session.miles}});
    }

    // Returns the screen even when the page was not drawn in time, so the callers check for the
    // heading, a name or the tiles themselves. Screens that never draw a heading, as with no
    // clients or a failed load, are opened with showScreen() instead, since this wait could only
    // run out.
    AuthorizationProgressScreen* openAt(qint64 client)
    {
        auto* screen = showScreen(new AuthorizationProgressScreen(client));
        waitUntil([&] { return pageDrawn(screen); });
        return screen;
    }

private slots:
    void initTestCase()
    {
        // The proxy comes first because the application is given its address: the requests the
        // tests count, hold or fail are those that pass through it.
        m_proxy = new FaultProxy;
        testApp(m_proxy->url());
        m_user = createUser(1, QStringLiteral("authprogress"));
        m_service = makeService(QStringLiteral("S1-") + uniqueSuffix(), QStringLiteral("Respite ") + uniqueSuffix());
        m_otherService =
            makeService(QStringLiteral("S2-") + uniqueSuffix(), QStringLiteral("Habilitation ") + uniqueSuffix());
        // The mileage service has the id 12. Move the backend's numbering past it first, so that no later
        // service is handed that id, then make it unless it is there (another test may have deleted it).
        qint64 last = m_otherService;
        // With the last id at 9 this adds 10, 11 and 12 and stops, provided the ids are handed out
        // one by one. Service 12 is then one of the fillers, and the check below finds it present.
        // If the numbering is already past 12, nothing is added.
        while (last < kMileageServiceId)
            last = makeService(QStringLiteral("S0-") + uniqueSuffix(), QStringLiteral("Filler"));
        if (serviceRows(QStringLiteral("services"), QStringLiteral("select=id&id=eq.%1").arg(kMileageServiceId))
                .empty())
            insertRows(QStringLiteral("services"), Row{{"id", kMileageServiceId},
                                                       {"service_code", toStd(QStringLiteral("S12-") + uniqueSuffix())},
                                                       {"name", "Mileage"}});
        signIn(m_user);
    }

    void cleanup()
    {
        // Qt Test runs this after each data row, including one that failed halfway. Without it a
        // pinned time, a rule that fails or holds requests, or a request still held would carry
        // over into the next row.
        Clock::unpin();
        m_proxy->rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
        m_proxy->release();
    }

    void cleanupTestCase() { Clock::unpin(); }

    void tile_data()
    {
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stop");
        // A QVariant, because an invalid one stands for approved hours that are null in the table,
        // which is a different case from 0.
        QTest::addColumn<QVariant>("approved");
        QTest::addColumn<bool>("mileage");
        // A session counts with its whole length or not at all. In the last-day row the one from
        // 23:00 to 01:00 crosses the end of the period and adds nothing, not even its first hour:
        // the 2.00 hours come from 09:00 to 11:00 alone.
        QTest::addColumn<QStringList>("sessions");
        // False means that the page is drawn without a tile. tile() stops there, so the texts
        // after it in such a row are not compared.
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("usage");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("days");
        QTest::addColumn<QString>("weekDays");
        QTest::addColumn<QString>("pace");
        QTest::addColumn<double>("redShare");  // the time colour between yellow (0) and red (1); -1 blue

        // Only the first session counts towards the 12.50 hours (09:00 to 21:30). The second
        // belongs to the other service, and the third lies before the period's start on February
        // 1.
        const QStringList twelveAndAHalfHours{QStringLiteral("2025-03-03T09:00:00|2025-03-03T21:30:00"),
                                              QStringLiteral("2025-03-04T09:00:00|2025-03-04T17:00:00|0|other"),
                                              QStringLiteral("2025-01-15T09:00:00|2025-01-15T10:00:00")};
        // The stop day is the last day of the period: it counts as a day left, and as a weekday
        // from Monday to Friday.
        QTest::newRow("Friday 15:00 before a Monday stop")
            << "2025-03-07T15:00:00"
            << "2025-02-01"
            << "2025-03-10" << QVariant(40) << false << twelveAndAHalfHours << true << "Hours Used: 12.50 / 40.00"
            << ""
            << "Remaining Days: 4"
            << "Remaining Week Days (Mon-Fri): 2"
            << "Optimal: 64.17 hrs/week" << 0.8;
        // The pace spreads what is left over the days after today, one fewer than the remaining
        // days: 40 hours over 11 days, times 7, is 25.45. The colour follows the weekdays left: 10
        // give pure yellow, and each one fewer moves it a tenth towards red, so the row above with
        // 2 has 0.8.
        QTest::newRow("ten weekdays left: yellow")
            << "2025-03-10T09:00:00"
            << "2025-02-01"
            << "2025-03-21" << QVariant(40) << false << QStringList{} << true << "Hours Used: 0.00 / 40.00"
            << ""
            << "Remaining Days: 12"
            << "Remaining Week Days (Mon-Fri): 10"
            << "Optimal: 25.45 hrs/week" << 0.0;
        // The stop day itself still counts as a remaining day, but as a Saturday not as a weekday,
        // so the colour reaches full red. No day follows today, so there is nothing to spread the
        // 40 hours over and no pace is shown.
        QTest::newRow("a Saturday stop, on that day")
            << "2025-03-08T12:00:00"
            << "2025-02-01"
            << "2025-03-08" << QVariant(40) << false << QStringList{} << true << "Hours Used: 0.00 / 40.00"
            << ""
            << "Remaining Days: 1"
            << "Remaining Week Days (Mon-Fri): 0"
            << "" << 1.0;
        // May 5 to May 9 with ten hours each. The day is padded to two digits, as in 05, to keep
        // the text a valid ISO date, and a single arg() fills both places of %1.
        QStringList fiftyHours;
        for (int day = 5; day <= 9; ++day)
            fiftyHours << QStringLiteral("2025-05-%1T08:00:00|2025-05-%1T18:00:00").arg(day, 2, 10, QLatin1Char('0'));
        // The overrun gives a negative pace: -10 hours over the 28 days after today, times 7, is
        // -2.50. With 21 weekdays left, more than the ten at which yellow begins, the bar is blue,
        // hence the -1.
        QTest::newRow("ten hours over with four weeks left")
            << "2025-06-02T12:00:00"
            << "2025-05-01"
            << "2025-06-30" << QVariant(40) << false << fiftyHours << true << "Hours Used: 50.00 / 40.00"
            << ""
            << "Remaining Days: 29"
            << "Remaining Week Days (Mon-Fri): 21"
            << "Optimal: -2.50 hrs/week" << -1.0;
        // The remaining days run from today and not from the start: March 7 to June 30 is 115
        // days, and the stop day makes it 116. No pace is given before the period begins.
        QTest::newRow("not started") << "2025-03-07T15:00:00"
                                     << "2025-04-01"
                                     << "2025-06-30" << QVariant(40) << false << QStringList{} << true
                                     << "Hours Used: 0.00 / 40.00"
                                     << "Authorization Not Started"
                                     << "Remaining Days: 116"
                                     << "Remaining Week Days (Mon-Fri): 82"
                                     << "" << -1.0;
        // Without a stop date the authorization is left out of the list altogether, unlike one
        // without a start date further down, which is listed without its period.
        QTest::newRow("no stop date") << "2025-03-07T15:00:00"
                                      << "2025-02-01"
                                      << "" << QVariant(40) << false << QStringList{} << false << ""
                                      << ""
                                      << ""
                                      << ""
                                      << "" << -1.0;
        // One second into the day after the stop is enough to drop the authorization from the
        // list, while at 15:00 on the stop day, in the next row, it is still there.
        QTest::newRow("stop day over") << "2025-03-11T00:00:01"
                                       << "2025-02-01"
                                       << "2025-03-10" << QVariant(40) << false << QStringList{} << false << ""
                                       << ""
                                       << ""
                                       << ""
                                       << "" << -1.0;
        // The most urgent day looks it: one day and one weekday left, nearly red, no pace.
        QTest::newRow("last day listed and its sessions counted")
            << "2025-03-10T15:00:00"
            << "2025-02-01"
            << "2025-03-10" << QVariant(40) << false
            << QStringList{QStringLiteral("2025-03-10T09:00:00|2025-03-10T11:00:00"),
                           QStringLiteral("2025-03-10T23:00:00|2025-03-11T01:00:00"),
                           QStringLiteral("2025-01-31T09:00:00|2025-01-31T11:00:00")}
            << true << "Hours Used: 2.00 / 40.00"
            << ""
            << "Remaining Days: 1"
            << "Remaining Week Days (Mon-Fri): 1"
            << "" << 0.9;
        // A session from the year before counts because nothing bounds the period from below. With
        // no start there is also no time bar, which tile() checks before it returns.
        QTest::newRow("no start date: no lower bound, no period")
            << "2025-03-07T15:00:00"
            << ""
            << "2025-03-31" << QVariant(10) << false
            << QStringList{QStringLiteral("2024-06-03T09:00:00|2024-06-03T11:00:00")} << true
            << "Hours Used: 2.00 / 10.00"
            << ""
            << ""
            << ""
            << "" << -1.0;
        // The tile is listed but has no usage to compare: tile() looks for "No Approved Hours" and
        // the absence of bars, then returns without using the remaining columns.
        QTest::newRow("approved hours null") << "2025-03-07T15:00:00"
                                             << "2025-02-01"
                                             << "2025-03-31" << QVariant() << false << QStringList{} << true << ""
                                             << ""
                                             << ""
                                             << ""
                                             << "" << -1.0;
        // 10 + 5.5 + 2 = 17.50 miles; the two entries of 99 lie a day outside the period on either
        // side and would stand out in the sum. The pace is 82.5 miles over 24 days, times 7, or
        // 24.06. The 17 weekdays left keep the bar blue.
        QTest::newRow("miles over every service, last day included")
            << "2025-03-07T15:00:00"
            << "2025-03-01"
            << "2025-03-31" << QVariant(100) << true
            << QStringList{QStringLiteral("2025-03-03T09:00:00|2025-03-03T10:00:00|10"),
                           QStringLiteral("2025-03-04T09:00:00|2025-03-04T10:00:00|5.5|other"),
                           QStringLiteral("2025-03-31T18:00:00|2025-03-31T19:00:00|2"),
                           QStringLiteral("2025-04-01T09:00:00|2025-04-01T10:00:00|99"),
                           QStringLiteral("2025-02-28T09:00:00|2025-02-28T10:00:00|99")}
            << true << "Miles Used: 17.50 / 100.00"
            << ""
            << "Remaining Days: 25"
            << "Remaining Week Days (Mon-Fri): 17"
            << "Optimal: 24.06 miles/week" << -1.0;
        // An amount of 0 is treated like a missing one, for the mileage service as for the others.
        QTest::newRow("mileage with nothing approved")
            << "2025-03-07T15:00:00"
            << "2025-03-01"
            << "2025-03-31" << QVariant(0) << true << QStringList{} << true << ""
            << ""
            << ""
            << ""
            << "" << -1.0;
    }

    // Stores the row's authorization and sessions, pins the clock and opens the screen, then
    // compares the tile from its texts down to its bars. It returns early where there is nothing
    // further to compare: an unlisted authorization, one with no approved amount, and one without
    // a start date.
    void tile()
    {
        QFETCH(QString, now);
        QFETCH(QString, start);
        QFETCH(QString, stop);
        QFETCH(QVariant, approved);
        QFETCH(bool, mileage);
        QFETCH(QStringList, sessions);
        QFETCH(bool, listed);
        QFETCH(QString, usage);
        QFETCH(QString, state);
        QFETCH(QString, days);
        QFETCH(QString, weekDays);
        QFETCH(QString, pace);
        QFETCH(double, redShare);

        const qint64 client = assignedClient(QStringLiteral("Tile"));
        const qint64 service = mileage ? kMileageServiceId : m_service;
        addAuthorization(client, service, approved.isValid() ? Row(approved.toDouble()) : Row(nullptr), start, stop);
        for (const QString& text : sessions) {
            const SessionSpec session = sessionFrom(text);
            // Even for a mileage authorization the sessions go to the two ordinary services, never
            // to the mileage service itself. The miles it shows can therefore only come from
            // adding up across services.
            addSessionSpec(client, session.otherService ? m_otherService : m_service, session);
        }
        // The clock has to be pinned before the screen opens, because today's date decides whether
        // the authorization is listed at all.
        Clock::pin(at(now));
        auto* screen = openAt(client);
        QVERIFY(pageDrawn(screen));
        const auto tiles = tilesOf(screen);
        QCOMPARE(tiles.size(), listed ? 1 : 0);
        if (!listed) return;
        AuthorizationTile* tile = tiles.first();

        if (!approved.isValid() || approved.toDouble() <= 0) {
            QCOMPARE(textIn(tile, QStringLiteral("noApprovedHours")), QStringLiteral("No Approved Hours"));
            STEP(checkTextsReadable(tile));
            QVERIFY(!tile->findChild<QProgressBar*>());
            return;
        }
        // The usage comes from a read of its own after the tile is drawn, so it is waited for. The
        // pace below depends on that figure and is compared only once it has arrived.
        QVERIFY2(waitUntil([&] { return textIn(tile, QStringLiteral("usageText")) == usage; }),
                 qPrintable(textIn(tile, QStringLiteral("usageText"))));
        QCOMPARE(textIn(tile, QStringLiteral("stateOverlay")), state);
        QCOMPARE(textIn(tile, QStringLiteral("remainingDays")), days);
        QCOMPARE(textIn(tile, QStringLiteral("remainingWeekDays")), weekDays);
        QCOMPARE(textIn(tile, QStringLiteral("optimalPace")), pace);

        STEP(checkTextsReadable(tile));
        if (QTest::currentDataTag() == QStringLiteral("last day listed and its sessions counted"))
            saveScreenshot(QStringLiteral("tile_on_its_last_day"));
        auto* timeBar = tile->findChild<QProgressBar*>(QStringLiteral("timeBar"));
        QCOMPARE(timeBar != nullptr, !start.isEmpty());
        if (!timeBar) return;
        // A bar at zero and the "Authorization Not Started" layer have to come together: either
        // one without the other fails here.
        QCOMPARE(timeBar->value() == 0, !state.isEmpty());
        QCOMPARE(timeBar->value() == timeBar->maximum(), false);  // the period is not over while listed
        // The tile offers the colour it worked out as the property "barColor", which the checks
        // below compare with the row.
        const QColor color = timeBar->property("barColor").value<QColor>();
        // The remaining lines are in the bar's hue, dark enough to read.
        if (auto* remaining = tile->findChild<QLabel*>(QStringLiteral("remainingDays")))
            QVERIFY2(std::abs(textColor(remaining).hslHue() - color.hslHue()) <= 3,
                     qPrintable(textColor(remaining).name() + QStringLiteral(" for ") + color.name()));
        // Blue stands for no urgency, either because more than ten weekdays are left or because
        // the period has not begun. Here it is enough that blue outweighs red; the exact shade is
        // left open.
        if (redShare < 0) {
            QVERIFY2(color.blue() > color.red(), qPrintable(color.name()));
        } else {
            const auto expected = [&](int yellow, int red) {
                return int(std::lround(yellow + (red - yellow) * redShare));
            };
            QCOMPARE(color, QColor(expected(kYellow.red(), kRed.red()), expected(kYellow.green(), kRed.green()),
                                   expected(kYellow.blue(), kRed.blue())));
        }
        // With 50 of 40 hours used the bar stops at its maximum while the text still gives the
        // real figure.
        auto* usageBar = tile->findChild<QProgressBar*>(QStringLiteral("usageBar"));
        if (usage.startsWith(QStringLiteral("Hours Used: 50"))) QCOMPARE(usageBar->value(), usageBar->maximum());
    }

    void serviceWithoutName()
    {
        // The service is inserted directly because it needs a null name. The tile has to put
        // "Unknown Service" in its place rather than leave the heading empty.
        Clock::pin(at(QStringLiteral("2025-03-07T15:00:00")));
        const qint64 client = assignedClient(QStringLiteral("Nameless"));
        const qint64 service =
            idOf(insertRows(QStringLiteral("services"),
                            Row{{"service_code", toStd(QStringLiteral("S9-") + uniqueSuffix())}, {"name", nullptr}}));
        addAuthorization(client, service, 10, QStringLiteral("2025-02-01"), QStringLiteral("2025-03-31"));
        auto* screen = openAt(client);
        QCOMPARE(tilesOf(screen).size(), 1);
        QCOMPARE(textIn(tilesOf(screen).first(), QStringLiteral("serviceName")), QStringLiteral("Unknown Service"));
    }

    void contrast_data()
    {
        // The ratio runs from 1 for two equal colours to 21 for black and white. The grey at 4.54
        // lies just above the 4.5 that checkTextsReadable() demands, while yellow at 1.22 shows
        // why the tile can't use the bar's colour unchanged for its text.
        QTest::addColumn<QColor>("first");
        QTest::addColumn<QColor>("second");
        QTest::addColumn<double>("ratio");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("white on white") << QColor(Qt::white) << QColor(Qt::white) << 1.0;
        QTest::newRow("the lightest grey that reads") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
        QTest::newRow("yellow on white") << QColor(0xFF, 0xEB, 0x3B) << QColor(Qt::white) << 1.22;
    }

    void contrast()
    {
        QFETCH(QColor, first);
        QFETCH(QColor, second);
        QFETCH(double, ratio);
        QVERIFY2(std::abs(contrastRatio(first, second) - ratio) < 0.01,
                 qPrintable(QString::number(contrastRatio(first, second))));
        // Swapping the colours must not change the ratio, so callers need not know which of the
        // two is lighter.
        QVERIFY(std::abs(contrastRatio(second, first) - ratio) < 0.01);
    }

    void businessDays_data()
    {
        // The count starts at the midnight of the first day, whatever its hour, and takes each
        // weekday whose step lies before the end. From Friday 15:00 the steps fall on Friday,
        // Saturday and Sunday; Monday's midnight is not before an end at that same midnight, so
        // one weekday is counted.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("count");
        QTest::newRow("Friday afternoon to Monday midnight") << "2025-03-07T15:00:00"
                                                             << "2025-03-10T00:00:00" << 1;
        // One second past Monday's midnight brings Monday in, for two. These dates lie after the
        // change to daylight saving time in the United States on March 9, 2025; the next row spans
        // it and gets one fewer, a result that holds only in a time zone that makes this change.
        QTest::newRow("the stop day counts after its midnight") << "2025-03-14T15:00:00"
                                                                << "2025-03-17T00:00:01" << 2;
        // Steps are 24 hours, not calendar days: across the spring change they land at 01:00.
        QTest::newRow("stop just after midnight across the clock change") << "2025-03-07T15:00:00"
                                                                          << "2025-03-10T00:00:01" << 1;
        QTest::newRow("weekend only") << "2025-03-08T09:00:00"
                                      << "2025-03-10T00:00:00" << 0;
        // An end before the beginning gives 0, not a negative count.
        QTest::newRow("to before from") << "2025-03-10T09:00:00"
                                        << "2025-03-07T00:00:00" << 0;
        // June 16 is a Monday too, but the end is its midnight, so it is left out and exactly ten
        // remain.
        QTest::newRow("two whole weeks") << "2025-06-02T00:00:00"
                                         << "2025-06-16T00:00:00" << 10;
    }

    void businessDays()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, count);
        QCOMPARE(countBusinessDays(at(from), at(to)), count);
    }

    // Clients in name order, the first page is the one asked for, arrows at the ends only.
    void pager()
    {
        // A new user, so that the pager holds exactly the four clients assigned below and none
        // left by other tests.
        const TestUser user = createUser(1, QStringLiteral("pager"));
        const QString suffix = uniqueSuffix();
        const qint64 carol = makeClient(QStringLiteral("Carol ") + suffix);
        const qint64 alice = makeClient(QStringLiteral("Alice ") + suffix);
        const qint64 bob = makeClient(QStringLiteral("Bob ") + suffix);
        // A client without a name sorts after the named ones and is shown as "Unknown Client".
        const qint64 unnamed = idOf(insertRows(QStringLiteral("clients"), Row{{"full_name", nullptr}}));
        // This name would sort before Alice, so if unassigned clients were listed, the first page
        // checked at the end would show it.
        makeClient(QStringLiteral("Aaron not assigned ") + suffix);
        // Assigned in an order that differs from the order of the names, so the expected sequence
        // can't come from the order of the rows.
        for (qint64 client : {carol, alice, bob, unnamed}) assignClient(user.id, client);
        signIn(user);

        auto* screen = openAt(bob);
        QCOMPARE(clientNameShown(screen), QStringLiteral("Bob ") + suffix);
        QVERIFY(arrowShown(screen, QStringLiteral("previousClientButton")));
        QVERIFY(arrowShown(screen, QStringLiteral("nextClientButton")));

        clickChild(screen, QStringLiteral("nextClientButton"));
        QCOMPARE(clientNameShown(screen), QStringLiteral("Carol ") + suffix);
        clickChild(screen, QStringLiteral("nextClientButton"));
        QCOMPARE(clientNameShown(screen), QStringLiteral("Unknown Client"));
        QVERIFY(!arrowShown(screen, QStringLiteral("nextClientButton")));
        QVERIFY(waitUntil([&] { return pageDrawn(screen); }));

        // An id that is not among the user's clients opens the first page instead of failing, and
        // the first page has no arrow back.
        auto* fromUnknown = openAt(999999999);
        QCOMPARE(clientNameShown(fromUnknown), QStringLiteral("Alice ") + suffix);
        QVERIFY(!arrowShown(fromUnknown, QStringLiteral("previousClientButton")));
        signIn(m_user);
    }

    void drag_data()
    {
        QTest::addColumn<double>("share");  // of the page's width, leftwards
        QTest::addColumn<int>("index");
        QTest::newRow("past a quarter turns the page") << 0.4 << 1;
        QTest::newRow("a short drag springs back") << 0.1 << 0;
        QTest::newRow("rightwards on the first page stays") << -0.4 << 0;
    }

    // Drags the first of two pages sideways and checks where the pager settles. A positive share
    // moves to the left, towards the next page: on a page 800 pixels wide, 0.4 is a drag of 320
    // pixels.
    void drag()
    {
        QFETCH(double, share);
        QFETCH(int, index);
        const TestUser user = createUser(1, QStringLiteral("dragger"));
        const QString suffix = uniqueSuffix();
        const qint64 first = makeClient(QStringLiteral("Drag A ") + suffix);
        const qint64 second = makeClient(QStringLiteral("Drag B ") + suffix);
        for (qint64 client : {first, second}) assignClient(user.id, client);
        signIn(user);
        auto* screen = openAt(first);
        QVERIFY(pageDrawn(screen));
        // The drag starts on a label inside the page, so it also covers that a press on a child
        // widget reaches the pager.
        auto* heading = currentPage(screen)->findChild<QLabel*>(QStringLiteral("authorizationsHeading"));
        const int width = currentPage(screen)->width();
        const QPoint from = heading->rect().center();
        // The end point may lie well outside the label. The events are sent to the label in its
        // own coordinates, so that does not matter.
        const QPoint to = from - QPoint(int(share * width), 0);
        QTest::mousePress(heading, Qt::LeftButton, {}, from);
        QTest::mouseMove(heading, (from + to) / 2);
        QTest::mouseMove(heading, to);
        QTest::mouseRelease(heading, Qt::LeftButton, {}, to);
        // Compared without a wait: the index and the name have to be right as soon as the button
        // is released, even though the new page's contents are still loading.
        QCOMPARE(screen->currentIndex(), index);
        QCOMPARE(clientNameShown(screen),
                 (index == 0 ? QStringLiteral("Drag A ") : QStringLiteral("Drag B ")) + suffix);
        QVERIFY(waitUntil([&] { return pageDrawn(screen); }));
        signIn(m_user);
    }

    void noAssignedClients()
    {
        const TestUser user = createUser(1, QStringLiteral("lonely"));
        signIn(user);
        // The id asked for plays no part here, since the user has no clients to choose from.
        auto* screen = showScreen(new AuthorizationProgressScreen(1));
        QVERIFY(waitUntil([&] {
            return textIn(screen, QStringLiteral("noClientsText")) == QStringLiteral("No clients are assigned to you.");
        }));
        signIn(m_user);
    }

    // Every level lists its clients' authorizations, though only level 4 may read their rates.
    void everyLevelListsItsAuthorizations_data()
    {
        QTest::addColumn<int>("level");
        for (int level = 1; level <= 4; ++level) QTest::addRow("level %d", level) << level;
    }

    void everyLevelListsItsAuthorizations()
    {
        QFETCH(int, level);
        Clock::pin(at(QStringLiteral("2025-03-07T15:00:00")));
        const TestUser user = createUser(level, QStringLiteral("reader"));
        const qint64 client = makeClient(QStringLiteral("Reader ") + uniqueSuffix());
        assignClient(user.id, client);
        // Written out instead of calling addAuthorization() because the row needs a billing rate.
        // The page must still list it for levels that may not read that column, so a read that
        // insisted on the rate would lose them the whole list.
        insertRows(QStringLiteral("client_services"),
                   Row{{"client_id", client},
                       {"service_id", m_service},
                       {"pa_number", toStd(QStringLiteral("PA-") + uniqueSuffix() + uniqueSuffix())},
                       {"approved_hours", 40},
                       {"auth_start", "2025-02-01"},
                       {"auth_stop", "2025-03-31"},
                       {"billing_rate", 80}});
        signIn(user);
        auto* screen = openAt(client);
        QVERIFY(pageDrawn(screen));
        QCOMPARE(tilesOf(screen).size(), 1);
        AuthorizationTile* tile = tilesOf(screen).first();
        // The usage has to be readable as well: a failed read would show a dash in place of 0.00.
        QVERIFY(waitUntil(
            [&] { return textIn(tile, QStringLiteral("usageText")) == QStringLiteral("Hours Used: 0.00 / 40.00"); }));
        signIn(m_user);
    }

    void badgeLevel_data()
    {
        QTest::addColumn<QVariant>("badge");
        QTest::addColumn<int>("level");
        QTest::newRow("level 1") << QVariant(1) << 1;
        QTest::newRow("level 4") << QVariant(4) << 4;
    }

    // From level 4 the title bar offers the CSV update screen.
    void badgeLevel()
    {
        QFETCH(QVariant, badge);
        QFETCH(int, level);
        // The user starts at level 1 and gets the row's badge through the PATCH before signing in.
        // For level 4 the screen therefore has to follow the profile as it is stored now.
        const TestUser user = createUser(1, QStringLiteral("badge"));
        const Row patch{{"badge", badge.toInt()}};
        // The division keeps only the class of the status, so any answer from 200 to 299 passes.
        QCOMPARE(serviceRequest("PATCH", QStringLiteral("/rest/v1/profiles?id=eq.") + user.id,
                                QByteArray::fromStdString(patch.dump()), {{"Content-Type", "application/json"}})
                         .status
                     / 100,
                 2);
        signIn(user);
        auto* screen = showScreen(new AuthorizationProgressScreen(1));
        // The level arrives after the screen is shown, and the button's state means nothing before
        // that.
        QVERIFY(waitUntil([&] { return screen->badgeLevel() == level; }));
        auto* csvButton = screen->findChild<QToolButton*>(QStringLiteral("csvUpdateButton"));
        QCOMPARE(csvButton->isHidden(), level < 4);
        if (level >= 4) {
            click(csvButton);
            QVERIFY(waitForTop<CSVUpdateScreen>());
        }
        signIn(m_user);
    }

    void activateService()
    {
        // No row in client_service_locks is written beforehand, so the service starts out
        // inactive. The click has to create that row and the page has to pick it up.
        Clock::pin(at(QStringLiteral("2025-03-07T15:00:00")));
        const qint64 client = assignedClient(QStringLiteral("Activate"));
        addAuthorization(client, m_service, 40, QStringLiteral("2025-02-01"), QStringLiteral("2025-03-31"));
        auto* screen = openAt(client);
        QVERIFY(waitUntil([&] {
            return textIn(screen, QStringLiteral("inactiveText")) == QStringLiteral("SERVICE NOT CURRENTLY ACTIVE");
        }));

        click(screen->findChild<QPushButton*>(QStringLiteral("activateServiceButton")));
        // An empty inactive line also fits a new tile whose activity has not been answered yet, as
        // textIn() doesn't tell the two apart. What settles that the click took effect is the row
        // read from the table afterwards.
        QVERIFY(waitUntil([&] {
            return pageDrawn(screen) && tilesOf(screen).size() == 1
                   && m_proxy->count("GET /rest/v1/client_service_locks") >= 2
                   && textIn(tilesOf(screen).first(), QStringLiteral("inactiveText")).isEmpty();
        }));
        // Exactly one row is expected, so a click that stored the activation twice would fail as
        // well.
        const Row locks = serviceRows(QStringLiteral("client_service_locks"),
                                      QStringLiteral("client_id=eq.%1&service_id=eq.%2").arg(client).arg(m_service));
        QCOMPARE(locks.size(), size_t(1));
    }

    void failedActivationSaysWhy()
    {
        Clock::pin(at(QStringLiteral("2025-03-07T15:00:00")));
        const qint64 client = assignedClient(QStringLiteral("Refused"));
        addAuthorization(client, m_service, 40, QStringLiteral("2025-02-01"), QStringLiteral("2025-03-31"));
        // Refuses only the write. The page and its activity can still be read, so the inactive
        // line appears first and the failure belongs to the click alone.
        m_proxy->rule = [](const QByteArray& line) {
            return line.startsWith("POST /rest/v1/client_service_locks") ? FaultProxy::Action::Fail
                                                                         : FaultProxy::Action::Pass;
        };
        auto* screen = openAt(client);
        QVERIFY(waitUntil([&] { return !textIn(screen, QStringLiteral("inactiveText")).isEmpty(); }));
        click(screen->findChild<QPushButton*>(QStringLiteral("activateServiceButton")));
        QVERIFY(waitForNotice(QStringLiteral("errorNotice"), QStringLiteral("injected failure")));
        // After the refusal the tile must still call the service inactive, without running ahead
        // of what the server has stored.
        QCOMPARE(textIn(tilesOf(screen).first(), QStringLiteral("inactiveText")),
                 QStringLiteral("SERVICE NOT CURRENTLY ACTIVE"));
    }

    void failedUsageIsUnavailable_data()
    {
        QTest::addColumn<bool>("mileage");
        QTest::addColumn<QString>("usage");
        QTest::addColumn<QString>("why");
        // A dash takes the place of the unknown figure. Showing 0.00 would pass a failed read off
        // as a client with no sessions, while the approved amount is known and stays.
        QTest::newRow("hours") << false << "Hours Used: — / 40.00"
                               << "The hours used could not be read.";
        QTest::newRow("miles") << true << "Miles Used: — / 40.00"
                               << "The miles used could not be read.";
    }

    // A usage read that failed shows no figure, no bar and no pace, and says so.
    void failedUsageIsUnavailable()
    {
        QFETCH(bool, mileage);
        QFETCH(QString, usage);
        QFETCH(QString, why);
        Clock::pin(at(QStringLiteral("2025-03-07T15:00:00")));
        const qint64 client = assignedClient(QStringLiteral("Unread"));
        addAuthorization(client, mileage ? kMileageServiceId : m_service, 40, QStringLiteral("2025-02-01"),
                         QStringLiteral("2025-03-31"));
        // The list of authorizations still loads, so the tile is there; the read of the sessions
        // is what fails.
        m_proxy->rule = [](const QByteArray& line) {
            return line.startsWith("GET /rest/v1/time_entries") ? FaultProxy::Action::Fail : FaultProxy::Action::Pass;
        };
        auto* screen = openAt(client);
        QCOMPARE(tilesOf(screen).size(), 1);
        AuthorizationTile* tile = tilesOf(screen).first();
        QVERIFY2(waitUntil([&] { return textIn(tile, QStringLiteral("usageError")) == why; }),
                 qPrintable(textIn(tile, QStringLiteral("usageText"))));
        QCOMPARE(textIn(tile, QStringLiteral("usageText")), usage);
        // The usage bar exists but is hidden: this line needs the widget to be found and then asks
        // for its visibility.
        QVERIFY(!tile->findChild<QProgressBar*>(QStringLiteral("usageBar"))->isVisibleTo(tile));
        QCOMPARE(textIn(tile, QStringLiteral("optimalPace")), QString());
        // The remaining days come from the dates alone and outlive the failed read: March 7 to
        // March 31, both included, is 25.
        QCOMPARE(textIn(tile, QStringLiteral("remainingDays")), QStringLiteral("Remaining Days: 25"));
        STEP(checkTextsReadable(tile));
    }

    // Activating a service far down the list leaves the list where it was, the tile in its place.
    void activationKeepsTheScrollPosition()
    {
        Clock::pin(at(QStringLiteral("2025-03-07T15:00:00")));
        // A fixed size makes six tiles taller than the list, whatever size an earlier test left
        // the window. The check of the scroll bar's maximum further down confirms that there is
        // something to scroll.
        testApp().window().resize(900, 700);
        const qint64 client = assignedClient(QStringLiteral("Scrolled"));
        QList<qint64> services;
        for (int index = 0; index < 6; ++index) {
            services << makeService(QStringLiteral("SC%1-").arg(index) + uniqueSuffix(),
                                    QStringLiteral("Scrolled service %1 ").arg(index) + uniqueSuffix());
            addAuthorization(client, services.last(), 40, QStringLiteral("2025-02-01"), QStringLiteral("2025-03-31"));
        }
        auto* screen = openAt(client);
        QCOMPARE(tilesOf(screen).size(), 6);
        // The inactive lines add to the height of the tiles. Measuring before all six have theirs
        // would record positions that shift again without any click.
        QVERIFY(waitUntil([&] {
            const auto tiles = tilesOf(screen);
            return std::all_of(tiles.begin(), tiles.end(), [](AuthorizationTile* tile) {
                return !textIn(tile, QStringLiteral("inactiveText")).isEmpty();
            });
        }));
        QTest::qWait(100);  // laid out with the lines
        auto* list = currentPage(screen)->findChild<QScrollArea*>(QStringLiteral("authorizationList"));
        QVERIFY(list->verticalScrollBar()->maximum() > 0);
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        const int scrolled = list->verticalScrollBar()->value();
        // Activation redraws the page and deletes its tiles. The QPointer turns null when that
        // happens, which the wait below uses to tell the new tiles from the old ones.
        QPointer<AuthorizationTile> last = tilesOf(screen).last();
        // Measured against the viewport, so it is the place where the user sees the tile and not
        // its place within the scrolled content.
        const int lastTop = last->mapTo(list->viewport(), QPoint(0, 0)).y();
        saveScreenshot(QStringLiteral("authorization_before_activation"));

        // From here on the count covers the redraw alone, so the wait below can ask for exactly
        // one read of the activity.
        m_proxy->forgetRequests();
        click(last->findChild<QPushButton*>(QStringLiteral("activateServiceButton")));
        QVERIFY(waitUntil([&] {
            const auto tiles = tilesOf(screen);
            return last.isNull() && tiles.size() == 6 && textIn(tiles.last(), QStringLiteral("inactiveText")).isEmpty()
                   && m_proxy->countReads("GET /rest/v1/client_service_locks") == 1;
        }));
        QTest::qWait(200);  // the answers of the new tiles are in
        // The list is looked up again because the redraw may have replaced it along with the
        // tiles.
        list = currentPage(screen)->findChild<QScrollArea*>(QStringLiteral("authorizationList"));
        AuthorizationTile* redrawn = tilesOf(screen).last();
        const int redrawnTop = redrawn->mapTo(list->viewport(), QPoint(0, 0)).y();
        // The tile lost its activity line, so the list is that much shorter: no more moves.
        const int lineRoom = 80;
        QVERIFY2(
            list->verticalScrollBar()->value() >= scrolled - lineRoom,
            qPrintable(QStringLiteral("scrolled to %1, was %2").arg(list->verticalScrollBar()->value()).arg(scrolled)));
        QVERIFY2(std::abs(redrawnTop - lastTop) <= lineRoom,
                 qPrintable(QStringLiteral("the tile's top at %1, was %2").arg(redrawnTop).arg(lastTop)));
        // Whatever the tolerance above allows, the top of the activated tile has to stay within
        // the visible part of the list.
        QVERIFY(redrawnTop >= 0 && redrawnTop < list->viewport()->height());
        saveScreenshot(QStringLiteral("authorization_after_activation"));
    }

    void pageSharesItsReads_data()
    {
        QTest::addColumn<int>("authorizations");
        QTest::newRow("one tile") << 1;
        QTest::newRow("twelve tiles") << 12;
    }

    // However many tiles a page has, it reads the authorizations, their activity and their usage
    // once each, and every tile still shows its own figures.
    void pageSharesItsReads()
    {
        QFETCH(int, authorizations);
        Clock::pin(at(QStringLiteral("2025-03-07T15:00:00")));
        const qint64 client = assignedClient(QStringLiteral("Shared"));
        const QDate first(2025, 2, 1);
        // The services take turns by index: 0, 3, 6 and so on are the first service, 1, 4, 7 the
        // other one, and 2, 5, 8 the mileage service. Twelve tiles thus mix hours and miles, and
        // several share a service with different periods.
        const auto serviceOf = [&](int index) {
            return index % 3 == 0 ? m_service : index % 3 == 1 ? m_otherService : kMileageServiceId;
        };
        // Each tile's period starts a day after the last one's, over one session a day.
        for (int index = 0; index < authorizations; ++index)
            addAuthorization(client, serviceOf(index), 100, first.addDays(index).toString(Qt::ISODate),
                             QStringLiteral("2025-03-31"));
        // Neither this authorization nor the next belongs to the loop's figures. This one has
        // nothing approved and still gets a tile, hence the one added to the expected count; the
        // next ended on January 31 and gets none.
        addAuthorization(client, m_service, 0, QStringLiteral("2025-02-01"), QStringLiteral("2025-03-31"));
        addAuthorization(client, m_service, 100, QStringLiteral("2025-01-01"), QStringLiteral("2025-01-31"));
        // February 1 to March 6 is 33 days apart, so 34 with both ends. The last session falls on
        // the day before the pinned one.
        const int days = int(first.daysTo(QDate(2025, 3, 6))) + 1;
        // Even days go to the first service and odd days to the other. Each session lasts one hour
        // and covers one mile, so the number of matching days is the expected figure in either
        // unit.
        for (int day = 0; day < days; ++day) {
            const QString date = first.addDays(day).toString(Qt::ISODate);
            addSessionSpec(client, day % 2 == 0 ? m_service : m_otherService,
                           {date + QStringLiteral("T09:00:00"), date + QStringLiteral("T10:00:00"), 1});
        }
        // Only the first service is activated, so the tiles have to sort out the answer they share
        // by service.
        insertRows(QStringLiteral("client_service_locks"), Row{{"client_id", client}, {"service_id", m_service}});

        m_proxy->forgetRequests();
        auto* screen = openAt(client);
        const auto tiles = tilesOf(screen);
        QCOMPARE(tiles.size(), authorizations + 1);
        for (int index = 0; index < authorizations; ++index) {
            int used = 0;
            // Counting starts at the tile's own first day. Index 0 gets the 17 even days from 0 to
            // 32, index 2 all 32 days from 2 to 33 because miles ignore the service, and index 3
            // the 15 even days from 4 on.
            for (int day = index; day < days; ++day)
                if (serviceOf(index) == kMileageServiceId || (day % 2 == 0) == (serviceOf(index) == m_service)) ++used;
            const QString expected =
                (serviceOf(index) == kMileageServiceId ? QStringLiteral("Miles Used: %1.00 / 100.00")
                                                       : QStringLiteral("Hours Used: %1.00 / 100.00"))
                    .arg(used);
            AuthorizationTile* tile = *std::find_if(tiles.begin(), tiles.end(), [&](AuthorizationTile* candidate) {
                return textIn(candidate, QStringLiteral("authStartText")) == formatYMMMd(first.addDays(index));
            });
            QVERIFY2(waitUntil([&] { return textIn(tile, QStringLiteral("usageText")) == expected; }),
                     qPrintable(textIn(tile, QStringLiteral("usageText")) + QStringLiteral(", not ") + expected));
            // isActive() holds no value until the activity has been answered. Waiting for one
            // keeps "not known yet" from being taken for "not active", and the value is read only
            // after that.
            QVERIFY(waitUntil([&] { return tile->isActive().has_value(); }));
            QCOMPARE(*tile->isActive(), serviceOf(index) == m_service);
            QCOMPARE(textIn(tile, QStringLiteral("inactiveText")).isEmpty(), serviceOf(index) == m_service);
        }
        QTest::qWait(200);  // room for a read that comes late
        QCOMPARE(m_proxy->countReads("GET /rest/v1/client_services"), 1);
        QCOMPARE(m_proxy->countReads("GET /rest/v1/client_service_locks"), 1);
        QCOMPARE(m_proxy->countReads("GET /rest/v1/time_entries"), 1);
    }

    void failedPageShowsError()
    {
        const qint64 client = assignedClient(QStringLiteral("Broken"));
        // The prefix ends in "client_services", so requests for client_service_locks do not match
        // it and pass through.
        m_proxy->rule = [](const QByteArray& line) {
            return line.startsWith("GET /rest/v1/client_services") ? FaultProxy::Action::Fail
                                                                   : FaultProxy::Action::Pass;
        };
        auto* screen = showScreen(new AuthorizationProgressScreen(client));
        // currentPage() may still be null on the first tries; textIn() answers that with an empty
        // text, so the wait simply goes on.
        QVERIFY(waitUntil([&] {
            return textIn(currentPage(screen), QStringLiteral("pageError"))
                   == QStringLiteral("Error: injected failure");
        }));
    }

    // One load per page change, none in answer to a load, and an answer for a page already left is dropped.
    void pagingStaysBounded()
    {
        Clock::pin(at(QStringLiteral("2025-03-07T15:00:00")));
        const TestUser user = createUser(1, QStringLiteral("paging"));
        QList<qint64> clients;
        for (int index = 0; index < 3; ++index) {
            const qint64 client = makeClient(QStringLiteral("Paging %1 ").arg(index) + uniqueSuffix());
            assignClient(user.id, client);
            addAuthorization(client, m_service, 40, QStringLiteral("2025-02-01"), QStringLiteral("2025-03-31"));
            addAuthorization(client, m_otherService, 20, QStringLiteral("2025-02-01"), QStringLiteral("2025-03-31"));
            clients << client;
        }
        signIn(user);
        // Holds back the first client's authorizations so that their answer can be let through
        // after the user has moved on. The id is captured by value, as the rule outlives the
        // statement that sets it.
        m_proxy->rule = [first = clients.first()](const QByteArray& line) {
            return line.startsWith("GET /rest/v1/client_services")
                           && line.contains("client_id=eq." + QByteArray::number(first))
                       ? FaultProxy::Action::Hold
                       : FaultProxy::Action::Pass;
        };
        m_proxy->forgetRequests();
        auto* screen = showScreen(new AuthorizationProgressScreen(clients.first()));
        // The request has to be on hold before the arrow is clicked. Otherwise its answer might
        // arrive in time and there would be no late answer to drop.
        QVERIFY(waitUntil([&] { return m_proxy->heldCount() == 1; }));
        // Later loads, including a second one for the first client, are to pass. The request
        // already held stays held until release() below.
        m_proxy->rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
        clickChild(screen, QStringLiteral("nextClientButton"));
        QVERIFY(waitUntil([&] { return pageDrawn(screen) && tilesOf(screen).size() == 2; }));
        m_proxy->release();

        // Clicked one after another without waiting for a page to load, so the loads overlap. From
        // index 1 the arrows lead to 2, 1, 0 and back to 1.
        for (const char* arrow :
             {"nextClientButton", "previousClientButton", "previousClientButton", "nextClientButton"})
            clickChild(screen, QString::fromLatin1(arrow));
        QVERIFY(waitUntil([&] {
            const auto tiles = tilesOf(screen);
            return pageDrawn(screen) && tiles.size() == 2
                   && textIn(tiles.last(), QStringLiteral("usageText")).startsWith(QStringLiteral("Hours Used:"));
        }));
        QTest::qWait(500);  // room for a load that would answer its own answer
        QCOMPARE(screen->currentIndex(), 1);
        // Six page loads: the first page, then one per arrow. Only loads still current draw tiles,
        // and each drawn page asks once for its tiles' activity and once for their usage.
        QCOMPARE(m_proxy->count("GET /rest/v1/client_services"), 6);
        const int pageChecks = m_proxy->count("GET /rest/v1/client_service_locks");
        // At least two pages are drawn, the second client's after the first arrow and again at the
        // end. At most five are: six loads are made, and the held one is dropped.
        QVERIFY2(pageChecks >= 2 && pageChecks <= 5, qPrintable(QString::number(pageChecks)));
        QCOMPARE(m_proxy->countReads("GET /rest/v1/time_entries"), pageChecks);
        // The held answer for the first client came after the user left it: not drawn anywhere.
        const auto pages = screen->findChild<QWidget*>(QStringLiteral("pageController"))
                               ->findChildren<QWidget*>(QStringLiteral("clientPage"), Qt::FindDirectChildrenOnly);
        // The first client was left twice, once with its load on hold and once in passing, so its
        // page must have no heading after either load.
        QVERIFY(!pages.first()->findChild<QLabel*>(QStringLiteral("authorizationsHeading")));
        signIn(m_user);
    }
};

// The class is declared in a source file and uses Q_OBJECT, so its generated meta-object code has
// to be included here, after the class. Without it the test would not link.
TEQ_TEST_MAIN(AuthorizationProgressTest)
#include "test_authorization_progress.moc"
