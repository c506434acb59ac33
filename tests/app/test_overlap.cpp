// The session overlap check against stored sessions of a real teq-server: the decision table
// (same employee, same client, exempt codes) and the boundaries of the time window.
#include "myWidgets/time_entry_overlap.h"
#include "supabase/supabase_client.h"
#include "utils/constants.h"
#include "utils/formats.h"
#include "test_server.h"
#include "test_main.h"

#include <QRandomGenerator>
#include <QtTest/QTest>
#include <memory>

using teq::test::await;
using Row = nlohmann::ordered_json;

namespace {

// Checks the overlap decision once per table row against sessions stored on a test server.
// initTestCase creates two employees, two clients and two services and signs in as m_me.
// decision_data lists the cases, and for each one decision stores a single session, then asks
// whether a new block of m_me for m_client from 10:00 to 11:00 collides with it. The enums
// describe the stored session relative to that block, so the table needs no database ids. No case
// removes its row, so decision moves to a new day each time.
enum class Owner { Me, Colleague };
enum class Client { Same, Other };
// None means no service id at all: a JSON null in the stored row, an empty optional for the new
// block. The table expects it to act like Plain, so a missing service exempts nothing.
enum class Service { Plain, Exempt, None };

}  // namespace

// addColumn and QFETCH carry the values by meta type. The macro has to stand at global scope,
// hence after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Owner)
Q_DECLARE_METATYPE(Client)
Q_DECLARE_METATYPE(Service)
Q_DECLARE_METATYPE(std::optional<int>)

class TestOverlap : public QObject {
    Q_OBJECT

private:
    teq::test::TestUser m_me;
    teq::test::TestUser m_colleague;
    // Client of the new block in every check; m_otherClient appears only in stored sessions.
    qint64 m_client = 0;
    qint64 m_otherClient = 0;
    qint64 m_plainService = 0;
    qint64 m_exemptService = 0;
    // Owned here, while setSupabase gets only the raw pointer, so it has to live as long as the
    // checks run.
    std::unique_ptr<supabase::SupabaseClient> m_app;
    QDate m_day{2024, 1, 1};  // every case on its own day, so cases never see each other's rows

    // Service::None falls through to the plain id, so callers must handle None before they call
    // this.
    qint64 serviceId(Service service) const { return service == Service::Exempt ? m_exemptService : m_plainService; }

private slots:
    void initTestCase()
    {
        m_me = teq::test::createUser(1, "overlap-me");
        m_colleague = teq::test::createUser(1, "overlap-colleague");
        const Row clients = teq::test::insertRows(
            "clients", Row::array({{{"full_name", "Overlap Client"}}, {{"full_name", "Overlap Other"}}}));
        m_client = clients[0]["id"].get<qint64>();
        m_otherClient = clients[1]["id"].get<qint64>();
        // Both clients are mine, so every stored session below is visible to me.
        teq::test::insertRows(
            "employee_clients",
            Row::array({{{"employee_id", m_me.id.toStdString()}, {"client_id", m_client}},
                        {{"employee_id", m_me.id.toStdString()}, {"client_id", m_otherClient}},
                        {{"employee_id", m_colleague.id.toStdString()}, {"client_id", m_client}},
                        {{"employee_id", m_colleague.id.toStdString()}, {"client_id", m_otherClient}}}));
        // The random suffix keeps the code unique across runs on the same database; a fixed one
        // would clash with the row of an earlier run, since service_code is the conflict key of
        // the upsert below.
        m_plainService =
            teq::test::insertRows(
                "services",
                Row::array({{{"service_code", "T1019-" + std::to_string(QRandomGenerator::global()->generate64())},
                             {"name", "Personal care"}}}))[0]["id"]
                .get<qint64>();
        // Only one service may have the exempt code: the one stored, or a new one.
        const auto exempt =
            teq::test::serviceRequest("POST", "/rest/v1/services?on_conflict=service_code",
                                      R"([{"service_code":"S5110","name":"Family training"}])",
                                      {{"Prefer", "resolution=merge-duplicates,return=representation"}});
        // The upsert may answer with either status, depending on whether the row was already
        // there; return=representation delivers its id in both cases.
        QVERIFY2(exempt.status == 200 || exempt.status == 201, exempt.body.constData());
        m_exemptService = exempt.json()[0]["id"].get<qint64>();

        m_app = std::make_unique<supabase::SupabaseClient>(
            supabase::ClientOptions{teq::test::server().url, teq::test::server().anonKey, {}, {}});
        teq::setSupabase(m_app.get());
        // The checks go through this client, so they read stored sessions with the rights of m_me,
        // not of the colleague.
        await(m_app->auth().signInWithPassword(m_me.email, m_me.password));
    }

    // The new block always runs 10:00-11:00; the stored session is given in minutes from 10:00.
    void decision_data()
    {
        QTest::addColumn<Owner>("owner");
        QTest::addColumn<Client>("client");
        QTest::addColumn<Service>("storedService");
        QTest::addColumn<int>("storedStart");
        QTest::addColumn<std::optional<int>>("storedEnd");
        QTest::addColumn<Service>("newService");
        QTest::addColumn<bool>("editingStored");
        QTest::addColumn<bool>("conflict");

        const auto me = Owner::Me;
        const auto colleague = Owner::Colleague;
        const auto same = Client::Same;
        const auto other = Client::Other;
        const auto plain = Service::Plain;
        const auto exempt = Service::Exempt;
        const std::optional<int> noEnd;
        // A data row must match the column types exactly, so a bare int would not fit the optional
        // column; noEnd is typed for the same reason.
        auto end = [](int minutes) { return std::optional<int>(minutes); };

        // Boundaries of the window (own sessions).
        QTest::newRow("ends exactly at the new start")
            << me << same << plain << -60 << end(0) << plain << false << false;
        // The window is half open: a stored 11:00-12:00 only touches the new block, just as
        // 09:00-10:00 does in the row above.
        QTest::newRow("starts exactly at the new end")
            << me << same << plain << 60 << end(120) << plain << false << false;
        QTest::newRow("inside") << me << same << plain << 15 << end(45) << plain << false << true;
        // Stored 09:00-12:00 has neither its start nor its end inside the window, so a check of
        // the end points alone would miss it.
        QTest::newRow("around") << me << same << plain << -60 << end(120) << plain << false << true;
        QTest::newRow("identical") << me << same << plain << 0 << end(60) << plain << false << true;
        QTest::newRow("overlaps the start") << me << same << plain << -30 << end(30) << plain << false << true;
        QTest::newRow("overlaps the end") << me << same << plain << 30 << end(90) << plain << false << true;
        // Stored 09:00-10:01, the smallest overlap in whole minutes and the counterpart of the row
        // that ends at 10:00.
        QTest::newRow("one minute over the start") << me << same << plain << -60 << end(1) << plain << false << true;
        // Without an end, the start alone decides: 10:30 lies in the window and conflicts.
        QTest::newRow("no end, starts inside") << me << same << plain << 30 << noEnd << plain << false << true;
        QTest::newRow("no end, starts at the new start") << me << same << plain << 0 << noEnd << plain << false << true;
        // Started 09:30 and still without an end: no stored time falls into the window, so it does
        // not count, even though the session may still be running.
        QTest::newRow("no end, starts before") << me << same << plain << -30 << noEnd << plain << false << false;
        QTest::newRow("no end, starts at the new end") << me << same << plain << 60 << noEnd << plain << false << false;

        // Decision table.
        QTest::newRow("same employee, both exempt") << me << same << exempt << 15 << end(45) << exempt << false << true;
        QTest::newRow("same employee, other client") << me << other << plain << 15 << end(45) << plain << false << true;
        // One employee cannot be in two places, so neither another client nor an exempt code lifts
        // the conflict.
        QTest::newRow("same employee, other client, new exempt")
            << me << other << plain << 15 << end(45) << exempt << false << true;
        QTest::newRow("colleague, same client")
            << colleague << same << plain << 15 << end(45) << plain << false << true;
        // Between different employees an exempt code on either side is enough to allow the
        // overlap; this row has it on the new block, the next on the stored session.
        QTest::newRow("colleague, same client, new exempt")
            << colleague << same << plain << 15 << end(45) << exempt << false << false;
        QTest::newRow("colleague, same client, stored exempt")
            << colleague << same << exempt << 15 << end(45) << plain << false << false;
        QTest::newRow("colleague, same client, stored without service")
            << colleague << same << Service::None << 15 << end(45) << plain << false << true;
        QTest::newRow("colleague, same client, new block without service")
            << colleague << same << plain << 15 << end(45) << Service::None << false << true;
        // Different employee and different client: nothing is shared, so the same 10:15-10:45 is
        // no conflict.
        QTest::newRow("colleague, other client")
            << colleague << other << plain << 15 << end(45) << plain << false << false;

        // The stored version of the edited session.
        QTest::newRow("edited session skipped") << me << same << plain << 0 << end(60) << plain << true << false;
        // Covers the whole block for the same client, which would conflict if its id were not
        // excluded; the exclusion therefore goes by session id, whoever the employee is.
        QTest::newRow("colleague's edited session skipped")
            << colleague << same << plain << 0 << end(60) << plain << true << false;
    }

    void decision()
    {
        QFETCH(Owner, owner);
        QFETCH(Client, client);
        QFETCH(Service, storedService);
        QFETCH(int, storedStart);
        QFETCH(std::optional<int>, storedEnd);
        QFETCH(Service, newService);
        QFETCH(bool, editingStored);
        QFETCH(bool, conflict);

        // Advances before use, so the first case runs on 2 January 2024. Without it, a session
        // left by an earlier case could turn an expected false into true.
        m_day = m_day.addDays(1);
        const QDateTime start(m_day, QTime(10, 0));
        const QDateTime end = start.addSecs(3600);

        // Row() is a JSON null, which stores a missing service or end as null. Offsets are minutes
        // from 10:00: -60 becomes -3600 seconds, thus 09:00.
        Row stored = {
            {"employee_id", (owner == Owner::Me ? m_me : m_colleague).id.toStdString()},
            {"client", client == Client::Same ? m_client : m_otherClient},
            {"service", storedService == Service::None ? Row() : Row(serviceId(storedService))},
            {"start_ts", teq::toIsoText(start.addSecs(storedStart * 60)).toStdString()},
            {"end_ts", storedEnd ? Row(teq::toIsoText(start.addSecs(*storedEnd * 60)).toStdString()) : Row()}};
        const Row inserted = teq::test::insertRows("time_entries", stored);
        const QString storedId = QString::fromStdString(inserted[0]["id"].get<std::string>());

        const auto excluded = editingStored ? std::optional<QString>(storedId) : std::nullopt;
        // None is tested first because serviceId would turn it into the plain service.
        const auto newServiceId =
            newService == Service::None ? std::nullopt : std::optional<qint64>(serviceId(newService));
        QCOMPARE(await(teq::_hasTimeEntryOverlap(start, end, m_me.id, m_client, excluded, newServiceId)), conflict);
    }

    // A service id that cannot be found must surface as an exception, not as a quiet "no overlap"
    // that would let the block through.
    void unknownServiceFails()
    {
        // Lies before every day that decision uses, so no stored session of this test can
        // influence the outcome.
        const QDateTime start(QDate(2023, 6, 1), QTime(10, 0));
        QVERIFY_THROWS_EXCEPTION(
            supabase::PostgrestException,
            await(teq::_hasTimeEntryOverlap(start, start.addSecs(3600), m_me.id, m_client, std::nullopt, qint64(-1))));
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included after the
// class.
TEQ_TEST_MAIN(TestOverlap)
#include "test_overlap.moc"
