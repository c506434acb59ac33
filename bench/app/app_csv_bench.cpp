// Imports 5,000 authorizations with AuthCSVUpdateScreen and updates them with CSVUpdateScreen,
// against a running teq-server, and reports rows per second and the peak memory of the process.
//
//   app_csv_bench [--config <teq-server.json>] [--rows 5000]

#include "bench_report.h"
#include "bench_support.h"
#include "signed_in_app.h"
#include "myWidgets/csv_run_screen.h"
#include "pages/auth_csv_update_screen.h"
#include "pages/csv_update_screen.h"
#include "supabase/supabase_client.h"
#include "test_server.h"
#include "utils/constants.h"
#include "app/my_app.h"
#include "utils/rows.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace teq;
using supabase::Row;

namespace {

// Runs `path` through the screen's button, file dialog and preview; answers the seconds to the report.
double run(CsvRunScreen& screen, const QString& path)
{
    // The clock starts before the click, so the answer also covers opening the file dialog and
    // building the preview.
    QElapsedTimer timer;
    timer.start();
    screen.findChild<QPushButton*>(QStringLiteral("selectCsvFileButton"))->click();
    if (!test::waitUntil([&] { return screen.findChild<QFileDialog*>(QStringLiteral("csvFileDialog")) != nullptr; }))
        std::exit(1);
    auto* dialog = screen.findChild<QFileDialog*>(QStringLiteral("csvFileDialog"));
    // fileNameEdit and buttonBox are names inside Qt's own file dialog; a native one would not
    // have them to be found.
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
    dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Open)->click();
    // An event loop of its own, as the app runs: the tests' wait sleeps between its rounds of
    // events, which would add its naps to every request.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // The preview comes first; the run counts from the file chosen to the report, Apply at once.
        if (auto* apply = screen.findChild<QPushButton*>(QStringLiteral("applyPreviewButton"));
            apply && apply->isVisible())
            apply->click();
        // Both tests are needed: before the file is taken up the screen is idle with no report
        // yet, and a busy screen may already hold part of one. A report left from an earlier run
        // would end the loop at once, so each run needs a fresh screen.
        if (!screen.isBusy() && !screen.report().isEmpty()) loop.quit();
    });
    // Polling every 5 ms can add about that much to the result, little beside the 10 seconds that
    // 5,000 rows take at the target of 500 rows/s.
    poll.start(5);
    loop.exec();
    return timer.nsecsElapsed() / 1e9;
}

void report(const char* what, int rows, double seconds, const QString& lastLine)
{
    std::printf("%s: %d rows in %.1f s, %.1f rows/s; report ends \"%s\"\n", what, rows, seconds, rows / seconds,
                qPrintable(lastLine.trimmed()));
    teq::bench::reportFigure(std::string("authorization CSV ") + what + ", " + std::to_string(rows) + " rows",
                             {rows / seconds, "rows/s"}, ">= 500 rows/s");
}

}  // namespace

int main(int argc, char** argv)
{
    teq::bench::useOffscreenUnlessChosen();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    teq::bench::parseBenchOptions(app, parser,
                                  {{QStringLiteral("rows"), QStringLiteral("Rows of each file (5000)."),
                                    QStringLiteral("n"), QStringLiteral("5000")}});
    const int rows = parser.value(QStringLiteral("rows")).toInt();

    // A random tag in the member id, service code and pa numbers keeps this run's rows apart from
    // those an earlier run left in the server.
    const QString tag = QString::number(QRandomGenerator::global()->generate(), 36);
    const QString member = QStringLiteral("BENCH-M-") + tag;
    const QString service = QStringLiteral("BENCH-S-") + tag;
    // Every line of the import names this member id and service code, so both rows are there
    // before the file is read.
    test::insertRows(QStringLiteral("clients"), Row{{"full_name", "Bench Client"}, {"member_id", toStd(member)}});
    test::insertRows(QStringLiteral("services"), Row{{"service_code", toStd(service)}, {"name", "Bench"}});
    const test::TestUser admin = test::createUser(4, QStringLiteral("csv-bench"));

    // Removes its directory when destroyed, so it has to last until both files are read.
    QTemporaryDir dir;
    QByteArray import =
        "pa_number,member_id,service_code,approved_hours,auth_start,auth_stop,mod_1,mod_2,billing_rate\n";
    QByteArray update = "pa_number,approved_hours,auth_start,auth_stop\n";
    // Both files carry the same pa numbers, so each update line meets the authorization its import
    // line made. The new values differ in all three columns: 40 hours become 20, and the dates
    // shrink by a month at either end.
    for (int row = 0; row < rows; ++row) {
        const QByteArray pa = "BENCH-" + tag.toUtf8() + "-" + QByteArray::number(row);
        import += pa + "," + member.toUtf8() + "," + service.toUtf8() + ",40,2025-01-01,2025-12-31,U1,,75.0\n";
        update += pa + ",20,2025-02-01,2025-11-30\n";
    }
    const QString importPath = dir.filePath(QStringLiteral("import.csv"));
    const QString updatePath = dir.filePath(QStringLiteral("update.csv"));
    // Each QFile closes at the end of its round, which flushes the content before a screen reads
    // it.
    for (const auto& [path, content] : {std::pair{importPath, import}, std::pair{updatePath, update}}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        file.write(content);
    }

    const auto root = teq::bench::signedInApp(admin);

    AuthCSVUpdateScreen importScreen;
    // Shown because run() clicks Apply only when it is visible, which no widget inside a hidden
    // window is.
    importScreen.show();
    const double importSeconds = run(importScreen, importPath);
    report("import", rows, importSeconds, importScreen.report());
    CSVUpdateScreen updateScreen;
    updateScreen.show();
    const double updateSeconds = run(updateScreen, updatePath);
    report("update", rows, updateSeconds, updateScreen.report());
    // Max RSS is the highest the process has reached, so read here it covers both runs, with both
    // screens and the CSV text still in memory.
    std::printf("peak memory (max RSS): %.1f MiB\n", teq::bench::peakMemoryMiB());
    teq::bench::reportFigure("app memory after both CSV runs (peak RSS)", {teq::bench::peakMemoryMiB(), "MiB"}, "-");
    return 0;
}
