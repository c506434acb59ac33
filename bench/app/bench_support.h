#pragma once
// What the app benchmarks share: an offscreen start, the --config option naming the teq-server to
// use, the --latency option putting a delay between the app and it, and the peak memory of the process.

#include <QByteArray>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace teq::bench {

// Before the QApplication: draw offscreen unless a platform was chosen.
inline void useOffscreenUnlessChosen()
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Milliseconds each way between the app and the server (--latency); 0: none.
inline int latencyMs = 0;

inline void addServerOption(QCommandLineParser& parser)
{
    parser.addOption(
        {QStringLiteral("config"), QStringLiteral("teq-server.json of the server to use."), QStringLiteral("path")});
    parser.addOption({QStringLiteral("latency"),
                      QStringLiteral("Delay added to every byte each way between the app and the server (0)."),
                      QStringLiteral("ms"), QStringLiteral("0")});
}

// After parsing: the tests' server support reads the server from this variable.
inline void useServerOption(const QCommandLineParser& parser)
{
    if (parser.isSet(QStringLiteral("config")))
        qputenv("TEQ_TEST_SERVER_CONFIG", parser.value(QStringLiteral("config")).toLocal8Bit());
    latencyMs = std::max(0, parser.value(QStringLiteral("latency")).toInt());
}

// Help, the server options and `options`, parsed from the command line, the server put to use.
inline void parseBenchOptions(QCoreApplication& app, QCommandLineParser& parser,
                              const QList<QCommandLineOption>& options)
{
    parser.addHelpOption();
    addServerOption(parser);
    parser.addOptions(options);
    parser.process(app);
    useServerOption(parser);
}

// A service code of its own for this run: codes are unique, and a server may outlive a run.
inline std::string uniqueServiceCode(const char* prefix)
{
    return prefix + ("-" + QString::number(QRandomGenerator::global()->generate64(), 36).toStdString());
}

inline double peakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// The memory the process holds now (resident set), from /proc.
inline double currentMemoryMiB()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

}  // namespace teq::bench
