// Reading a large reply body into row maps: the client library's reader (supabase::parseCompact)
// against nlohmann's own parse of the same text into the same row type, best of several rounds.
// The body has the shape of "My Time Entries": sessions with their client and service embedded.
//
//   json_body_bench [--rows 10000] [--rounds 7]

#include "bench_report.h"
#include "supabase/json_body.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// Builds the whole body in memory before any timing starts. An explicit array as the starting
// value means zero rows still dump as [] and not as null.
std::string sessionsBody(int rows)
{
    supabase::Row list = supabase::Row::array();
    for (int index = 0; index < rows; ++index) {
        // The day is 10 + index % 18, so it stays between 10 and 27 and needs no zero padding:
        // index 35 gives 35 % 18 = 17, hence 2024-03-27.
        list.push_back({{"id", 100000 + index},
                        {"employee_id", "6f1c2a9e-8d4b-4f7a-9c3e-2b5d7e9f1a3c"},
                        {"client", 42},
                        {"service", 7},
                        {"start_ts", "2024-03-" + std::to_string(10 + index % 18) + "T09:00:00+00:00"},
                        {"end_ts", "2024-03-" + std::to_string(10 + index % 18) + "T10:00:00+00:00"},
                        {"note", "Session note number " + std::to_string(index)},
                        {"miles_w_client", index % 20},
                        {"money_spent", 0},
                        {"created_at", "2026-12-15T19:08:03.123456+00:00"},
                        {"billed", false},
                        {"authorization_id", nullptr},
                        {"client", {{"full_name", "Bench Client"}}},
                        {"service", {{"name", "Bench"}}}});
    }
    return list.dump();
}

// The best of `rounds` runs of `read` over `text`, in milliseconds.
double bestOf(int rounds, const std::function<std::size_t()>& read, std::size_t expected)
{
    // Callers pass at least one round; with none the result would be 0.
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const std::size_t rows = read();
        // The readers below return only a row count, so the parsed rows are a temporary that is
        // destroyed before read() returns. The time covers freeing the rows as well as building
        // them.
        const double ms = timer.nsecsElapsed() / 1e6;
        // A reader that lost rows would look fast, so a wrong count ends the process with status 1
        // before any figure is printed.
        if (rows != expected) {
            std::fprintf(stderr, "read %zu rows, not %zu\n", rows, expected);
            std::exit(1);
        }
        // The first round sets the best outright, since the initial 0 would win every std::min.
        best = round == 0 ? ms : std::min(best, ms);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("rows"), QStringLiteral("Rows in the body (10000)."), QStringLiteral("n"),
                      QStringLiteral("10000")});
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Rounds of each reader (7)."), QStringLiteral("n"),
                      QStringLiteral("7")});
    parser.process(app);
    const int rows = parser.value(QStringLiteral("rows")).toInt();
    // Text that is no number converts to 0, which is raised to one round here.
    const int rounds = std::max(1, parser.value(QStringLiteral("rounds")).toInt());

    const std::string body = sessionsBody(rows);
    // Both readers get the same bytes through these pointers, so body must stay alive and
    // unchanged until the last round ends.
    const char* begin = body.data();
    const char* end = begin + body.size();
    const double compact = bestOf(
        rounds, [&] { return supabase::parseCompact(begin, end)->size(); }, rows);
    const double library = bestOf(
        rounds, [&] { return supabase::Row::parse(begin, end).size(); }, rows);
    std::printf("%d rows, %.1f MB: parseCompact %.1f ms, nlohmann::ordered_json::parse %.1f ms (best of %d)\n", rows,
                body.size() / 1048576.0, compact, library, rounds);
    // The printed ratio is parseCompact's time over nlohmann's, so lower is better: 30 ms against
    // 60 ms prints 0.50x.
    teq::bench::reportFigure("reading " + std::to_string(rows) + " sessions into row maps", {compact, "ms"},
                             "nlohmann's parse", {library, "ms"}, "<= 1x");
    return 0;
}
