// Whether the backend can be reached: a refused or silent connection marks it unreachable once,
// however many requests fail that way; any answer, an error status included, marks it reachable.

#include "fault_proxy.h"
#include "supabase/server_reachability.h"
#include "supabase/supabase_client.h"
#include "test_server.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest/QTest>

using namespace teq::test;

namespace {

// The anon key comes from the running test server, so a request sent through a proxy is still
// accepted by the backend behind it.
supabase::ClientOptions optionsFor(const QUrl& url, int timeoutMs = 30000)
{
    supabase::ClientOptions options;
    options.url = url;
    options.anonKey = server().anonKey;
    options.requestTimeoutMs = timeoutMs;
    return options;
}

// A spy entry holds the arguments of one emission, and the first is the new state. Going down and
// coming back once reads {false, true}.
QList<bool> changes(const QSignalSpy& spy)
{
    QList<bool> out;
    for (const auto& arguments : spy) out << arguments.at(0).toBool();
    return out;
}

}  // namespace

class ServerReachabilityTest : public QObject {
    Q_OBJECT

private slots:
    void refusedUntilAnyAnswer()
    {
        FaultProxy proxy;
        supabase::SupabaseClient client(optionsFor(proxy.url()));
        // Attached before the first request, so the spy counts changes from the initial reachable
        // state.
        supabase::ServerReachability& reachability = supabase::ServerReachability::of(client.transport());
        QSignalSpy spy(&reachability, &supabase::ServerReachability::reachableChanged);
        QVERIFY(reachability.isReachable());

        // The proxy keeps its port while refusing, so the same client can reach it again later
        // without a new URL.
        proxy.setRefusing(true);
        QVERIFY_THROWS_EXCEPTION(supabase::NetworkException,
                                 await(client.from(QStringLiteral("clients")).select().execute()));
        QVERIFY(!reachability.isReachable());
        // Sign-in fails through a different API of the same client while the state is already
        // false, so it must not add a second entry to the spy.
        QVERIFY_THROWS_EXCEPTION(
            supabase::NetworkException,
            await(client.auth().signInWithPassword(QStringLiteral("a@teq.test"), QStringLiteral("password"))));
        QCOMPARE(changes(spy), QList<bool>{false});

        // A refusal by the server is still an answer from it.
        proxy.setRefusing(false);
        // PostgrestException instead of NetworkException shows that an answer came back, here an
        // error status for a missing table.
        QVERIFY_THROWS_EXCEPTION(supabase::PostgrestException,
                                 await(client.from(QStringLiteral("no_such_table")).select().execute()));
        QVERIFY(reachability.isReachable());
        QCOMPARE(changes(spy), (QList<bool>{false, true}));
    }

    void silentServerIsUnreachable()
    {
        // Nothing arrives and nothing is cut, so only the client's 300 ms timeout can end the
        // request. With the default of 30000 ms the test would wait half a minute.
        QTcpServer silent;  // accepts connections and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        supabase::SupabaseClient client(
            optionsFor(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())), 300));
        QVERIFY_THROWS_EXCEPTION(supabase::NetworkException,
                                 await(client.from(QStringLiteral("clients")).select().execute()));
        QVERIFY(!supabase::ServerReachability::of(client.transport()).isReachable());
    }
};

TEQ_TEST_MAIN(ServerReachabilityTest)
#include "test_server_reachability.moc"
