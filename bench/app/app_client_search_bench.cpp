// Types into the two client searches, the clients screen's "Search Clients" and the client view
// panel's "Search clients...", with many clients listed, and reports the time from a key to the
// drawn list, per key (the mean over a typed word and its erasure).
//
//   app_client_search_bench [--config <teq-server.json>] [--clients N]
//
// The clients are arranged in the server whose json is given (default: $TEQ_TEST_SERVER_CONFIG),
// all assigned to a new supervisor made for this run.

#include "bench_report.h"
#include "bench_support.h"
#include "signed_in_app.h"
#include "myWidgets/navigator.h"
#include "myWidgets/screen_scaffold.h"
#include "myWidgets/text_field.h"
#include "pages/client_view_screen.h"
#include "pages/edit_clients_screen.h"
#include "test_server.h"
#include "utils/rows.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>

using namespace teq;
using supabase::Row;

namespace {

constexpr int kBatch = 1000;

void arrangeClients(const QString& supervisorId, const QString& tag, int count)
{
    for (int done = 0; done < count; done += kBatch) {
        Row clients = Row::array();
        for (int index = done; index < std::min(count, done + kBatch); ++index)
            clients.push_back({{"full_name", toStd(QStringLiteral("Bench %1 Client%2").arg(tag).arg(index))}});
        Row links = Row::array();
        for (const Row& client : test::insertRows(QStringLiteral("clients"), clients))
            links.push_back({{"employee_id", toStd(supervisorId)}, {"client_id", client.at("id")}});
        test::insertRows(QStringLiteral("employee_clients"), links);
    }
}

// Mean milliseconds from a key in `field` to the window drawn again, over typing `word` and
// erasing it key by key.
double perKey(QMainWindow& window, QLineEdit* field, const QString& word)
{
    QElapsedTimer timer;
    qint64 total = 0;
    int keys = 0;
    const auto key = [&](auto change) {
        timer.restart();
        change();
        // Through an event loop, so that what the key posted (deleteLater() included) is handled.
        QEventLoop settle;
        QTimer::singleShot(0, &settle, &QEventLoop::quit);
        settle.exec();
        window.grab();
        total += timer.nsecsElapsed();
        ++keys;
    };
    for (const QChar letter : word) key([&] { field->insert(QString(letter)); });
    while (!field->text().isEmpty()) key([&] { field->backspace(); });
    return total / 1e6 / keys;
}

void report(const char* what, int clients, double ms)
{
    std::printf("%s: %.1f ms per key\n", what, ms);
    teq::bench::reportFigure(std::string(what) + ", per key with " + std::to_string(clients) + " clients", {ms, "ms"},
                             "<= 50 ms");
}

}  // namespace

int main(int argc, char** argv)
{
    teq::bench::useOffscreenUnlessChosen();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    teq::bench::parseBenchOptions(app, parser,
                                  {{QStringLiteral("clients"), QStringLiteral("Clients listed (1500)."),
                                    QStringLiteral("n"), QStringLiteral("1500")}});
    const int clients = parser.value(QStringLiteral("clients")).toInt();

    const test::TestUser supervisor = test::createUser(3, QStringLiteral("searchbench"));
    const QString tag = QString::number(QDateTime::currentMSecsSinceEpoch(), 36);
    arrangeClients(supervisor.id, tag, clients);
    const auto root = teq::bench::signedInApp(supervisor);
    QMainWindow& window = root->window();
    window.resize(1000, 800);
    window.show();
    const QString word = QStringLiteral("bench %1 client1").arg(tag);

    auto* clientsScreen = new EditClientsScreen;
    navigator().replaceAll(clientsScreen);
    if (!test::waitUntil([&] { return !clientsScreen->isLoading(); }, 300000)) return 1;
    QLineEdit* field = clientsScreen->findChild<TextField*>(QStringLiteral("searchClientsField"))->lineEdit();
    report("clients screen search", clients, perKey(window, field, word));

    auto* view = new ClientViewScreen;
    navigator().replaceAll(view);
    if (!test::waitUntil([&] { return !view->isLoading() && view->isEndDrawerOpen(); }, 300000)) return 1;
    field = view->endDrawer()->findChild<TextField*>(QStringLiteral("clientSearchField"))->lineEdit();
    report("client view panel search", clients, perKey(window, field, word));
    return 0;
}
