// Screens whose loads failed come back: once the backend answers again after it could not be
// reached, the screen on top loads again by itself (and a screen beneath it once it shows again);
// F5 reruns every load of a list screen, the badge level as well as the list. The app talks to
// the test server through a proxy that can refuse connections or fail chosen requests.

#include "screen_fixture.h"
#include "fault_proxy.h"
#include "myWidgets/row_table_view.h"
#include "pages/drive_time_entry_table_screen.h"
#include "pages/service_types_screen.h"
#include "pages/time_entry_table_screen.h"
#include "utils/clock.h"
#include "test_main.h"

#include <QStackedWidget>
#include <QTabBar>

using namespace teq;
using namespace teq::test;

namespace {

enum class ScreenKind { Sessions, DriveTime, ServiceTypes };

struct ScreenCase {
    QWidget* (*make)();
    QString table;
    QList<QByteArray> requests;  // the screen's loads, as request lines start
    bool tabs;  // the list's tabs follow the badge level
};

ScreenCase screenCase(ScreenKind kind)
{
    switch (kind) {
    case ScreenKind::Sessions:
        return {[]() -> QWidget* { return new TimeEntryTableScreen; },
                QStringLiteral("timeEntryTable"),
                {"GET /rest/v1/profiles", "GET /rest/v1/time_entries"},
                true};
    case ScreenKind::DriveTime:
        return {[]() -> QWidget* { return new DriveTimeEntryTableScreen; },
                QStringLiteral("driveTimeEntryTable"),
                {"GET /rest/v1/profiles", "GET /rest/v1/drive_time_entries"},
                true};
    case ScreenKind::ServiceTypes:
        return {[]() -> QWidget* { return new ServiceTypesScreen; },
                QStringLiteral("serviceTypesTable"),
                {"GET /rest/v1/services"},
                false};
    }
    return {};
}

QStringList tabTexts(QWidget* screen)
{
    QStringList texts;
    if (auto* tabs = screen->findChild<QTabBar*>(QStringLiteral("tabBar")))
        for (int index = 0; index < tabs->count(); ++index) texts << shownText(tabs->tabText(index));
    return texts;
}

}  // namespace

Q_DECLARE_METATYPE(ScreenKind)

class ScreenLoadsTest : public QObject {
    Q_OBJECT

    FaultProxy* m_proxy = nullptr;
    TestUser m_user;

    static bool unreachableNoticeShown()
    {
        auto* notice = testApp().window().findChild<QLabel*>(QStringLiteral("serverUnreachableNotice"));
        return notice && notice->isVisible();
    }

    // The screen shows its list with rows, and a level-2 user's tabs where the screen has tabs.
    static bool loaded(QWidget* screen, const ScreenCase& kind)
    {
        auto* table = screen->findChild<RowTableView*>(kind.table);
        if (!table || !table->isVisible() || table->model()->rowCount() == 0) return false;
        return !kind.tabs || tabTexts(screen).contains(QStringLiteral("Office Work"));
    }

    static void addScreenCases()
    {
        QTest::addColumn<ScreenKind>("kind");
        QTest::newRow("My Time Entries") << ScreenKind::Sessions;
        QTest::newRow("Drive Time Entries") << ScreenKind::DriveTime;
        QTest::newRow("Service Types") << ScreenKind::ServiceTypes;
    }

private slots:
    void initTestCase()
    {
        Clock::pin(QDateTime(QDate(2025, 3, 20), QTime(12, 0)));
        m_proxy = new FaultProxy;
        testApp(m_proxy->url());
        testApp().window().resize(900, 700);
        m_user = createUser(2, QStringLiteral("reloads"));
        const QString suffix = uniqueSuffix();
        const qint64 client = makeClient(QStringLiteral("Rhea Reload ") + suffix);
        const qint64 service = makeService(QStringLiteral("R") + suffix, QStringLiteral("Respite ") + suffix);
        assignClient(m_user.id, client);
        addSession(m_user.id, client, service, QStringLiteral("2025-03-03T09:00:00"),
                   QStringLiteral("2025-03-03T10:00:00"), "reloaded");
        addDriveTime(m_user.id, "2025-03-03", 1.5, "to the clinic");
        signIn(m_user);
    }

    void cleanup()
    {
        m_proxy->setRefusing(false);
        m_proxy->rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
        QVERIFY(waitUntil([] { return !unreachableNoticeShown(); }));
    }

    void cleanupTestCase() { Clock::unpin(); }

    void comesBackWithTheServer_data() { addScreenCases(); }

    // Opened while the server is down, the screen shows no list (or a level-1 user's tabs); once
    // the server is back it loads everything by itself, with nothing pressed.
    void comesBackWithTheServer()
    {
        QFETCH(ScreenKind, kind);
        const ScreenCase screenKind = screenCase(kind);
        m_proxy->setRefusing(true);
        QWidget* screen = showScreen(screenKind.make());
        QVERIFY(waitUntil([] { return unreachableNoticeShown(); }));
        QTest::qWait(300);
        QVERIFY(!loaded(screen, screenKind));

        m_proxy->setRefusing(false);
        QVERIFY2(waitUntil([&] { return loaded(screen, screenKind); }, 15000), qPrintable(tabTexts(screen).join(", ")));
        QVERIFY(!unreachableNoticeShown());
    }

    void f5RerunsEveryLoad_data() { addScreenCases(); }

    // The server answers, but the screen's reads fail: nothing comes back by itself, and F5 reruns
    // the badge level as well as the list.
    void f5RerunsEveryLoad()
    {
        QFETCH(ScreenKind, kind);
        const ScreenCase screenKind = screenCase(kind);
        m_proxy->forgetRequests();
        m_proxy->rule = [requests = screenKind.requests](const QByteArray& line) {
            for (const QByteArray& request : requests)
                if (line.startsWith(request)) return FaultProxy::Action::Fail;
            return FaultProxy::Action::Pass;
        };
        QWidget* screen = showScreen(screenKind.make());
        QVERIFY(waitUntil([&] {
            for (const QByteArray& request : screenKind.requests)
                if (m_proxy->count(request) == 0) return false;
            return true;
        }));
        QTest::qWait(300);
        QVERIFY(!loaded(screen, screenKind));

        m_proxy->rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
        testApp().window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&testApp().window()));
        QTest::keyClick(&testApp().window(), Qt::Key_F5);
        QVERIFY2(waitUntil([&] { return loaded(screen, screenKind); }), qPrintable(tabTexts(screen).join(", ")));
    }

    // The list that failed beneath another screen loads when it is shown again.
    void aScreenBeneathLoadsWhenShownAgain()
    {
        const ScreenCase sessions = screenCase(ScreenKind::Sessions);
        const ScreenCase services = screenCase(ScreenKind::ServiceTypes);
        m_proxy->setRefusing(true);
        QWidget* beneath = showScreen(sessions.make());
        QVERIFY(waitUntil([] { return unreachableNoticeShown(); }));
        QWidget* top = services.make();
        navigator().push(top);
        QTest::qWait(300);

        m_proxy->setRefusing(false);
        QVERIFY(waitUntil([&] { return loaded(top, services); }, 15000));
        QVERIFY(navigator().pop());
        QVERIFY(waitUntil([&] { return loaded(beneath, sessions); }));
    }
};

TEQ_TEST_MAIN(ScreenLoadsTest)
#include "test_screen_loads.moc"
