/*
 * Starts the program in a fixed order: process-wide names, command-line answers, the hand-over to
 * a running instance, the log, then the application itself. run() fills g_root once start-up has
 * succeeded, and main() reads it after the event loop to choose the exit code.
 */
#include "app/my_app.h"
#include "app/single_instance.h"
#include "utils/async.h"
#include "utils/debug_log.h"
#include "utils/heap_settings.h"
#include "utils/settings.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <memory>

namespace {

std::unique_ptr<teq::MyApp> g_root;

// Takes the list by value: the coroutine's own copy outlives the temporary passed by main(). If
// startApplication() throws, g_root stays null.
QCoro::Task<> run(QStringList arguments)
{
    g_root = co_await teq::startApplication(std::move(arguments), QProcessEnvironment::systemEnvironment(),
                                            teq::configFilePath());
}

QStringList argumentsOf(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

}  // namespace

int main(int argc, char* argv[])
{
    teq::useCompactHeap();
    QApplication::setApplicationName(QStringLiteral("teq"));
    QApplication::setOrganizationName(QStringLiteral("TEQ"));
    QApplication::setApplicationVersion(QStringLiteral(TEQ_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("teq"));  // matches the installed teq.desktop

    // Answered before QApplication exists, which needs a display.
    if (const auto answer = teq::commandLineAnswer(argumentsOf(argc, argv))) {
        FILE* stream = answer->exitCode == 0 ? stdout : stderr;
        QTextStream(stream) << answer->text;
        return answer->exitCode;
    }

    QApplication application(argc, argv);
    const QString instanceSocket = teq::instanceSocketPath();
    // Comes before the SingleInstance below, which would take the socket from a running TEQ, and
    // before the log is set up.
    if (teq::SingleInstance::handOffToRunning(instanceSocket)) {
        QTextStream(stdout) << "TEQ is already running: its window was brought to the front.\n";
        return 0;
    }
    teq::SingleInstance instance(instanceSocket);
    QObject::connect(&instance, &teq::SingleInstance::raiseRequested, &application, &teq::raiseApplicationWindow);
    QDir().mkpath(QFileInfo(teq::debugLogFilePath()).absolutePath());
    teq::setDebugLogFile(teq::debugLogFilePath());
    teq::routeLibraryMessagesToDebugLog();

    // A start-up problem leaves only its message window, and closing it ends the program.
    teq::launch(run(QApplication::arguments()), QStringLiteral("Start-up"));
    const int exitCode = application.exec();
    const bool started = g_root != nullptr;
    // The windows must go while QApplication still exists; a global would be destroyed after it.
    // `started` is read first, because reset() clears the pointer.
    g_root.reset();
    return started ? exitCode : 1;
}
