// The dashboard's "Authorizations needing attention" against the test server with a pinned
// clock: which of a supervisor's authorizations it lists, in what order and with which line, and
// that an entry opens the authorization progress at its client.

#include "screen_fixture.h"
#include "myWidgets/authorizations_attention_card.h"
#include "myWidgets/card.h"
#include "pages/authorization_progress_screen.h"
#include "pages/dashboard_page.h"
#include "utils/clock.h"
#include "test_main.h"

#include <QLabel>

using namespace teq;
using namespace teq::test;

namespace {

// A Friday. The periods run from Feb 1; the last four weeks are Feb 8 to Mar 7.
const QDateTime kNow(QDate(2025, 3, 7), QTime(10, 0));

// Returns each visible entry as its heading, a line break and its summary, in the order
// findChildren yields them. Visibility is judged relative to the card, so a hidden ancestor of the
// card does not empty the list.
QStringList shownEntries(AuthorizationsAttentionCard* card)
{
    QStringList texts;
    for (Card* entry : card->findChildren<Card*>(QStringLiteral("attentionEntry")))
        if (entry->isVisibleTo(card))
            texts << entry->findChild<QLabel*>(QStringLiteral("attentionHeading"))->text() + QStringLiteral("\n")
                         + entry->findChild<QLabel*>(QStringLiteral("attentionSummary"))->text();
    return texts;
}

}  // namespace

// The slots share a pinned clock and one suffix, both set in initTestCase before any test runs.
// The helpers append the suffix to the names and PA numbers they store, and the expected headings
// are rebuilt from it.
class DashboardAttentionTest : public QObject {
    Q_OBJECT

    QString m_suffix;

    // With a null assignedTo the client is created but assigned to nobody.
    qint64 client(const QString& name, const TestUser* assignedTo)
    {
        const qint64 id = makeClient(name + QStringLiteral(" ") + m_suffix);
        if (assignedTo) assignClient(assignedTo->id, id);
        return id;
    }

    // The first argument gets a fresh suffix of its own, so two services with the same initial
    // still differ there. The name carries only the shared suffix, because the expected headings
    // must reproduce it.
    qint64 service(const QString& name)
    {
        return makeService(name.left(1) + m_suffix + uniqueSuffix(), name + QStringLiteral(" ") + m_suffix);
    }

    void authorization(qint64 clientId, qint64 serviceId, double approved, const QString& start, const QString& stop,
                       const QString& pa)
    {
        insertRows(QStringLiteral("client_services"), Row{{"client_id", clientId},
                                                          {"service_id", serviceId},
                                                          {"approved_hours", approved},
                                                          {"auth_start", toStd(start)},
                                                          {"auth_stop", toStd(stop)},
                                                          {"pa_number", toStd(pa + QStringLiteral("-") + m_suffix)}});
    }

    // Four weekly sessions in the last four weeks, `hours` each.
    void weekly(const TestUser& user, qint64 clientId, qint64 serviceId, int hours)
    {
        // Each session starts at 08:00 and ends at 8 + hours, padded to two digits: 7 hours ends
        // at T15:00:00. More than 15 hours would give an hour past 23.
        for (const QString& day : {QStringLiteral("2025-02-10"), QStringLiteral("2025-02-17"),
                                   QStringLiteral("2025-02-24"), QStringLiteral("2025-03-03")})
            addSession(user.id, clientId, serviceId, day + QStringLiteral("T08:00:00"),
                       day + QStringLiteral("T%1:00:00").arg(8 + hours, 2, 10, QChar(u'0')));
    }

private slots:
    void initTestCase()
    {
        Clock::pin(kNow);
        m_suffix = uniqueSuffix();
    }

    void cleanupTestCase() { Clock::unpin(); }

    void listsWhatNeedsAttention()
    {
        const TestUser supervisor = createUser(3, QStringLiteral("attentive"));
        const qint64 ann = client(QStringLiteral("Ann"), &supervisor);
        const qint64 bob = client(QStringLiteral("Bob"), &supervisor);
        const qint64 cy = client(QStringLiteral("Cy"), &supervisor);
        // Dee is assigned to nobody, so D1 must stay off the list although nothing is recorded
        // against it, just as with A2, which is listed.
        const qint64 notMine = client(QStringLiteral("Dee"), nullptr);
        const qint64 respite = service(QStringLiteral("Respite"));
        const qint64 dayCare = service(QStringLiteral("Day Care"));

        // 8 hours a week uses the 8 left by Mar 14.
        authorization(ann, respite, 40, QStringLiteral("2025-02-01"), QStringLiteral("2025-03-31"),
                      QStringLiteral("A1"));
        // Four sessions of 8 hours use 32 of the 40. The 8 left last one more week from Mar 7, to
        // Mar 14, which is 17 days before Mar 31.
        weekly(supervisor, ann, respite, 8);
        // Nothing recorded: all of it would go unused.
        authorization(ann, dayCare, 40, QStringLiteral("2025-02-01"), QStringLiteral("2025-03-31"),
                      QStringLiteral("A2"));
        // Over: not current any more, however much was left.
        authorization(ann, dayCare, 40, QStringLiteral("2025-01-01"), QStringLiteral("2025-01-31"),
                      QStringLiteral("A3"));
        // A day's hour for the 24 days left uses the 24 left: on pace.
        authorization(bob, respite, 52, QStringLiteral("2025-02-01"), QStringLiteral("2025-03-31"),
                      QStringLiteral("B1"));
        // 28 hours in 28 days is one a day, and 52 - 28 leaves 24 for the 24 days to Mar 31.
        weekly(supervisor, bob, respite, 7);
        // Ends in six weekdays with 5 of 40 (an eighth) forecast unused.
        authorization(bob, dayCare, 40, QStringLiteral("2025-02-01"), QStringLiteral("2025-03-14"),
                      QStringLiteral("B2"));
        // 40 - 28 leaves 12, and one hour a day until Mar 14 uses 7 of them, so 5 remain.
        weekly(supervisor, bob, dayCare, 7);
        // 8 of 60 unused, less than a fifth, with weeks to go: fine.
        authorization(cy, respite, 60, QStringLiteral("2025-02-01"), QStringLiteral("2025-03-31"),
                      QStringLiteral("C1"));
        // 60 - 28 leaves 32, of which 24 are used by Mar 31. The share unused, 8 of 60, is
        // slightly above B2's eighth, so it is the distant end date that keeps this one off the
        // list.
        weekly(supervisor, cy, respite, 7);
        // Another supervisor's client.
        authorization(notMine, respite, 40, QStringLiteral("2025-02-01"), QStringLiteral("2025-03-31"),
                      QStringLiteral("D1"));

        signIn(supervisor);
        auto* page = showScreen(new DashboardPage);
        AuthorizationsAttentionCard* card = nullptr;
        // The card is looked up again on every poll, since it may not exist yet when the page is
        // first shown.
        QVERIFY(waitUntil([&] {
            card = page->findChild<AuthorizationsAttentionCard*>();
            return card && card->isLoaded();
        }));
        // Ends in a line break so that heading plus summary has the same shape as a string from
        // shownEntries.
        const auto heading = [&](const QString& clientName, const QString& serviceName, const QString& pa) {
            return clientName + QStringLiteral(" ") + m_suffix + QStringLiteral(" · ") + serviceName
                   + QStringLiteral(" ") + m_suffix + QStringLiteral(" (PA ") + pa + QStringLiteral("-") + m_suffix
                   + QStringLiteral(")\n");
        };
        // A2 comes before A1 although A1 was inserted first, so the order is not that of
        // insertion. Within Ann's entries Day Care precedes Respite.
        const QStringList expected{
            heading(QStringLiteral("Ann"), QStringLiteral("Day Care"), QStringLiteral("A2"))
                + QStringLiteral("On pace to leave 40.00 hrs unused"),
            heading(QStringLiteral("Ann"), QStringLiteral("Respite"), QStringLiteral("A1"))
                + QStringLiteral("On pace to use it all by Mar 14, 2025, 17 days before the end"),
            heading(QStringLiteral("Bob"), QStringLiteral("Day Care"), QStringLiteral("B2"))
                + QStringLiteral("On pace to leave 5.00 hrs unused"),
        };
        // Waiting on the count alone lets the comparison below report which text differs, where
        // waiting on the whole list would only time out.
        QVERIFY(waitUntil([&] { return shownEntries(card).size() == expected.size(); }));
        QCOMPARE(shownEntries(card), expected);
        testApp().window().resize(1280, 900);
        saveScreenshot(QStringLiteral("dashboard_attention"));
        testApp().window().resize(560, 900);
        saveScreenshot(QStringLiteral("dashboard_attention_narrow"));

        // Index 2 is B2, the third expected entry; a change to the expected order has to be
        // carried over here.
        Card* bobsEntry = card->findChildren<Card*>(QStringLiteral("attentionEntry")).at(2);
        QTest::mouseClick(bobsEntry, Qt::LeftButton);
        AuthorizationProgressScreen* progress = nullptr;
        // The cast gives null while the dashboard is still on top. Waiting for pageController as
        // well keeps the index from being read before the screen has built its pages.
        QVERIFY(waitUntil([&] {
            progress = qobject_cast<AuthorizationProgressScreen*>(navigator().top());
            return progress && progress->findChild<QWidget*>(QStringLiteral("pageController"));
        }));
        // Its clients in name order: Ann, Bob, Cy.
        QCOMPARE(progress->currentIndex(), 1);
    }

    void belowLevelThreeThereIsNoCard()
    {
        signIn(createUser(2, QStringLiteral("unattended")));
        auto* page = showScreen(new DashboardPage);
        // The wait for another card comes first, because on a page still being filled the absence
        // check below would pass without proving anything.
        QVERIFY(waitUntil([&] { return page->findChild<QWidget*>(QStringLiteral("timeEntriesCard")) != nullptr; }));
        QVERIFY(!page->findChild<AuthorizationsAttentionCard*>());
    }
};

TEQ_TEST_MAIN(DashboardAttentionTest)
#include "test_dashboard_attention.moc"
