#pragma once
// The application of a test program over the test server: made once, signed in as a test user,
// and the rows a test arranges with the service key.

#include "supabase/supabase_client.h"
#include "test_server.h"
#include "utils/constants.h"
#include "app/my_app.h"
#include "myWidgets/mnemonics.h"
#include "utils/rows.h"

#include <QRandomGenerator>
#include <QtTest/QTest>

// Runs one step of a test that checks as it goes, and ends the test at its first failure.
#define STEP(call)                                                                                                     \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed()) return;                                                                        \
    } while (false)

namespace teq::test {

using supabase::Row;

// The application of this test program; made on first use and kept until the process ends.
// A program that puts a FaultProxy in front of the server passes its address on the first call.
inline MyApp& testApp(const QUrl& url = {})
{
    static MyApp* app = [&] {
        supabase::ClientOptions options;
        options.url = url.isEmpty() ? server().url : url;
        options.anonKey = server().anonKey;
        auto client = std::make_unique<supabase::SupabaseClient>(options);
        awaitVoid(client->initialize());
        return new MyApp(std::move(client));
    }();
    return *app;
}

inline void signIn(const TestUser& user)
{
    testApp();
    if (supabase().auth().currentUser()) awaitVoid(supabase().auth().signOut());
    await(supabase().auth().signInWithPassword(user.email, user.password));
}

// The text a button, tab, group box or field label shows: without the '&' of its Alt+letter
// mnemonic, and "&&" as the one '&' drawn.
inline QString shownText(const QString& text)
{
    return withoutMnemonic(text);
}

// The text of a string value.
inline QString text(const Row& value)
{
    return QString::fromStdString(value.get<std::string>());
}

// The notes of rows in their order, "<none>" for a row without one.
inline QStringList notes(const Row& rows)
{
    QStringList result;
    for (const Row& row : rows) result << (row["note"].is_string() ? text(row["note"]) : QStringLiteral("<none>"));
    return result;
}

inline QString uniqueSuffix()
{
    return QString::number(QRandomGenerator::global()->generate(), 36);
}

inline qint64 idOf(const Row& inserted)
{
    const Row& row = inserted.is_array() ? inserted.at(0) : inserted;
    return row.at("id").get<qint64>();
}

inline qint64 makeClient(const QString& fullName)
{
    return idOf(insertRows(QStringLiteral("clients"), Row{{"full_name", toStd(fullName)}}));
}

inline qint64 makeService(const QString& code, const QString& name)
{
    return idOf(insertRows(QStringLiteral("services"), Row{{"service_code", toStd(code)}, {"name", toStd(name)}}));
}

inline void allowService(qint64 clientId, qint64 serviceId)
{
    insertRows(QStringLiteral("client_service_locks"), Row{{"client_id", clientId}, {"service_id", serviceId}});
}

inline void assignClient(const QString& employeeId, qint64 clientId)
{
    insertRows(QStringLiteral("employee_clients"), Row{{"employee_id", toStd(employeeId)}, {"client_id", clientId}});
}

// A stored session; answers its id.
inline QString addSession(const QString& employeeId, qint64 clientId, qint64 serviceId, const QString& start,
                          const QString& end, const Row& note = nullptr, double money = 0)
{
    const Row rows = insertRows(QStringLiteral("time_entries"), Row{{"employee_id", toStd(employeeId)},
                                                                    {"client", clientId},
                                                                    {"service", serviceId},
                                                                    {"start_ts", toStd(start)},
                                                                    {"end_ts", toStd(end)},
                                                                    {"note", note},
                                                                    {"money_spent", money}});
    const Row& row = rows.is_array() ? rows.at(0) : rows;
    return fromStd(row.at("id").get<std::string>());
}

inline qint64 makeOfficeworkType(const QString& name)
{
    return idOf(insertRows(QStringLiteral("officework_types"), Row{{"name", toStd(name)}}));
}

// A stored office work entry; `stop` and `note` may be none.
inline void addOfficework(const QString& employeeId, qint64 type, const Row& client, const QString& start,
                          const Row& stop, const Row& note)
{
    insertRows(QStringLiteral("officework_entries"), Row{{"employee_id", toStd(employeeId)},
                                                         {"officework_type", type},
                                                         {"relevant_client", client},
                                                         {"start_ts", toStd(start)},
                                                         {"stop_ts", stop},
                                                         {"note", note}});
}

// A stored drive time entry on a "yyyy-MM-dd" date (or none), `time` in decimal hours.
inline void addDriveTime(const QString& employeeId, const Row& date, const Row& time, const Row& note = nullptr)
{
    insertRows(QStringLiteral("drive_time_entries"),
               Row{{"employee_id", toStd(employeeId)}, {"date", date}, {"time", time}, {"note", note}});
}

// Sets a profile's names with the service key (either may be none).
inline void nameProfile(const QString& id, const Row& fullName, const Row& username)
{
    const auto result =
        serviceRequest("PATCH", QStringLiteral("/rest/v1/profiles?id=eq.") + id,
                       QByteArray::fromStdString(Row{{"full_name", fullName}, {"username", username}}.dump()),
                       {{"Content-Type", "application/json"}});
    if (result.status >= 300) qFatal("naming profile failed: %d %s", result.status, result.body.constData());
}

// Rows of a table read with the service key; `query` follows the '?'. Read on until an empty
// answer, however few rows the server answers at once.
inline Row serviceRows(const QString& table, const QString& query)
{
    Row rows = Row::array();
    while (true) {
        const auto result = serviceRequest("GET", QStringLiteral("/rest/v1/") + table + QLatin1Char('?') + query
                                                      + QStringLiteral("&offset=") + QString::number(rows.size()));
        if (result.status != 200)
            qFatal("reading %s failed: %d %s", qPrintable(table), result.status, result.body.constData());
        const Row page = result.json();
        if (page.empty()) return rows;
        for (const Row& row : page) rows.push_back(row);
    }
}

}  // namespace teq::test
