// The app as a desktop program: --help and --version answered with no display at all, and the
// window's size, position and maximised state kept across a restart.

#include "test_server.h"
#include "app/my_app.h"
#include "utils/settings.h"
#include "app/single_instance.h"
#include "test_main.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// The path starts from the folder of the test executable and not from the working directory, so
// the tests can be run from anywhere as long as the build tree keeps this layout.
QString teqBinary()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../../src/teq");
}

// What a terminal with no graphical session gives the program.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too, because a test run often sets it to offscreen, and the program
    // would inherit a platform that needs no display and prove nothing.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
    return environment;
}

// Starts the application inside the test process, against the test server and with an empty
// environment. The settings path points into a temporary folder that is gone on return, so no
// settings carry over from one start to the next; the window state is kept elsewhere, at
// windowStateFilePath(). The caller owns the result, and destroying it ends that run.
std::unique_ptr<teq::MyApp> startApp()
{
    QTemporaryDir config;
    return teq::test::await(teq::startApplication({"teq", "--supabase-url", teq::test::server().url.toString(),
                                                   "--supabase-anon-key", teq::test::server().anonKey},
                                                  QProcessEnvironment(), config.filePath("teq.json")));
}

}  // namespace

// Tests the program in two ways. The command-line cases and the second-launch case run the real
// binary as a child process and read its exit code and output. The window cases start the
// application in this process with startApp() and treat destroying it and starting it again as a
// restart, with the window state file as the only link between the runs.
class DesktopTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Test mode moves the standard paths to folders of their own, so the window state of the
        // person running the tests is neither read nor removed.
        QStandardPaths::setTestModeEnabled(true);
        // The window cases destroy one main window and open another; without this, the last window
        // closing could make the test's own event loop quit.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    // Every case begins without a saved window state, as on a first run. A case that needs one
    // makes it itself.
    void init() { QFile::remove(teq::windowStateFilePath()); }

    void commandLineIsAnsweredWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected");

        // Pieces that the help must contain, in any order: options, environment variables and file
        // names. The text between them can change without touching this list.
        const QStringList help{"--supabase-url <address>",
                               "--supabase-anon-key <key>",
                               "TEQ_SUPABASE_URL",
                               "TEQ_SUPABASE_ANON_KEY",
                               "teq.json",
                               "session.json",
                               "debug.log",
                               "--version"};
        QTest::newRow("--help") << QStringList{"--help"} << help;
        QTest::newRow("-h") << QStringList{"-h"} << help;
        // The line break belongs to the expected text, so a version with something added after it
        // does not pass.
        QTest::newRow("--version") << QStringList{"--version"} << QStringList{"teq " TEQ_VERSION "\n"};
        QTest::newRow("-v") << QStringList{"-v"} << QStringList{"teq " TEQ_VERSION "\n"};
        // A request for help wins even when valid settings stand beside it; the program must not
        // go on to start.
        QTest::newRow("--help beside settings")
            << QStringList{"--supabase-url", "https://x.supabase.co", "--help"} << help;
        QTest::newRow("--help names the program") << QStringList{"--help"} << QStringList{"Usage: teq [options]"};
        QTest::newRow("--help-all") << QStringList{"--help-all"}
                                    << (help + QStringList{"-platform <name>", "-style <name>"});
        // Options that belong to Qt have to get past the program's own parser instead of being
        // refused as unknown.
        QTest::newRow("Qt's options pass") << QStringList{"-platform", "offscreen", "-style", "fusion", "--version"}
                                           << QStringList{"teq " TEQ_VERSION "\n"};
    }

    // Arguments it does not take: the usage on stderr and exit 2, never a crash for want of a display.
    void wrongArgumentsGetTheUsage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("problem");
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "Unknown option 'bogus'.";
        QTest::newRow("missing value") << QStringList{"--supabase-url"} << "Missing value after '--supabase-url'.";
        QTest::newRow("stray argument") << QStringList{"report.csv"}
                                        << "teq takes no arguments but options: report.csv";
    }

    void wrongArgumentsGetTheUsage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, problem);
        QProcess teq;
        teq.setProcessEnvironment(withoutDisplay());
        teq.start(teqBinary(), arguments);
        QVERIFY2(teq.waitForFinished(60000), "teq did not finish");
        // Checked before the exit code, since the exit code means nothing for a process that
        // crashed.
        QCOMPARE(teq.exitStatus(), QProcess::NormalExit);
        QCOMPARE(teq.exitCode(), 2);
        const QString err = QString::fromUtf8(teq.readAllStandardError());
        QVERIFY2(err.startsWith(problem), qPrintable(err));
        QVERIFY2(err.contains("Usage: teq [options]"), qPrintable(err));
        // The usage goes to stderr alone here, so a script that reads stdout gets nothing it could
        // take for a result.
        QVERIFY(teq.readAllStandardOutput().isEmpty());
    }

    void commandLineIsAnsweredWithoutADisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        QProcess teq;
        teq.setProcessEnvironment(withoutDisplay());
        teq.start(teqBinary(), arguments);
        QVERIFY2(teq.waitForFinished(60000), "teq did not finish");
        const QString out = QString::fromUtf8(teq.readAllStandardOutput());
        // When the program fails, its stderr becomes the failure message, which tells more than a
        // bare exit code.
        QVERIFY2(teq.exitStatus() == QProcess::NormalExit && teq.exitCode() == 0,
                 qPrintable(QString::fromUtf8(teq.readAllStandardError())));
        for (const QString& text : expected) QVERIFY2(out.contains(text), qPrintable(text + " not in:\n" + out));
    }

    // Both sides live in this process. The first hand-off finds nobody and returns false, which
    // tells a program to become the running one; after `first` listens on the same path, the
    // second returns true and `first` is asked to raise itself.
    void aSecondLaunchHandsOverToTheFirst()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("teq.socket");
        QVERIFY(!teq::SingleInstance::handOffToRunning(path));
        teq::SingleInstance first(path);
        QVERIFY(first.isListening());
        QSignalSpy raised(&first, &teq::SingleInstance::raiseRequested);
        QVERIFY(teq::SingleInstance::handOffToRunning(path));
        // QSignalSpy::wait() counts only a signal that arrives while it runs the event loop, which
        // is also what lets `first` handle the connection.
        QVERIFY(raised.wait(5000));
    }

    // A file at the socket's path must not count as a running program, nor keep a new instance
    // from listening there. The inner block closes the file before the path is tried.
    void aSocketLeftBehindIsTakenOver()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("teq.socket");
        {
            QFile leftover(path);  // what a TEQ that was killed may leave
            QVERIFY(leftover.open(QIODevice::WriteOnly));
        }
        QVERIFY(!teq::SingleInstance::handOffToRunning(path));
        teq::SingleInstance taking(path);
        QVERIFY(taking.isListening());
    }

    // The real program: a second start while one runs raises that one and ends at once.
    void aSecondProgramEndsAndRaisesTheFirst()
    {
        QTemporaryDir runtime;
        // A runtime directory is meant for its owner alone, so the rights are set explicitly.
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        // Nothing of the user running the tests is read or written.
        for (const char* folder : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            environment.insert(folder, runtime.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        const QStringList arguments{"--supabase-url", teq::test::server().url.toString(), "--supabase-anon-key",
                                    teq::test::server().anonKey};
        QProcess first;
        first.setProcessEnvironment(environment);
        first.start(teqBinary(), arguments);
        // The socket file shows that the first program has got as far as claiming the place.
        // Starting the second any earlier would leave it open which of them comes first.
        QVERIFY(teq::test::waitUntil([&] { return QFileInfo::exists(runtime.filePath("teq.socket")); }, 30000));
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(teqBinary(), arguments);
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.readAllStandardOutput().contains("TEQ is already running"));
        // Being raised must not end the first program, and the second must not take its place.
        QCOMPARE(first.state(), QProcess::Running);
        // Asks the program to end and waits for it before the temporary folder it uses is removed.
        first.terminate();
        QVERIFY(first.waitForFinished(30000));
    }

    void firstRunOpensCentredAtASizeThatFits()
    {
        auto app = startApp();
        QVERIFY(app);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect frame = app->window().geometry();
        QVERIFY2(
            available.contains(frame),
            qPrintable(
                QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
        // The centre of a rectangle is rounded to whole pixels, so a difference of 1 is allowed.
        QVERIFY(qAbs(frame.center().x() - available.center().x()) <= 1);
        QVERIFY(qAbs(frame.center().y() - available.center().y()) <= 1);
        QVERIFY(frame.width() >= available.width() / 2);
    }

    void geometryAndMaximisedStateSurviveARestart()
    {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // Placed off centre and at half the size, so it cannot be mistaken for the first-run
        // place. On a screen of 800 by 600 at 0,0 this is 400 by 300 at 30,40, while a centred
        // window of that size would stand at 200,150.
        const QRect chosen(available.topLeft() + QPoint(30, 40), QSize(available.width() / 2, available.height() / 2));
        {
            // The braces end each run: the app is destroyed at the closing one, and by then its
            // window state has to be saved for the next block to find.
            auto app = startApp();
            QVERIFY(app);
            app->window().setGeometry(chosen);
            // A window may take on a new geometry only after some events, so the run must not end
            // before the change has arrived.
            QVERIFY(teq::test::waitUntil([&] { return app->window().geometry() == chosen; }));
        }
        {
            auto app = startApp();
            QVERIFY(app);
            QCOMPARE(app->window().geometry(), chosen);
            QVERIFY(!app->window().isMaximized());
            app->window().showMaximized();
            // Waiting matters here as well: ending the run before the window is maximised would
            // save the plain state, and the third start would have nothing to restore.
            QVERIFY(teq::test::waitUntil([&] { return app->window().isMaximized(); }));
        }
        {
            auto app = startApp();
            QVERIFY(app);
            QVERIFY(teq::test::waitUntil([&] { return app->window().isMaximized(); }));
            // Leaving the maximised state gives back the size it had before.
            app->window().showNormal();
            // The chosen geometry has now passed through two restarts, the second of them saved
            // while the window was maximised. Had the maximised size been stored in its place, it
            // would show here.
            QVERIFY(teq::test::waitUntil([&] { return app->window().geometry() == chosen; }));
        }
    }

    void unreadableSavedStateFallsBackToTheFirstRunPlace()
    {
        QFile file(teq::windowStateFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file itself reads as proper settings and only the value of the geometry is useless,
        // so the fallback has to come from restoring it and not from a missing file.
        file.write("[mainWindow]\ngeometry=@ByteArray(not a geometry)\n");
        file.close();
        auto app = startApp();
        QVERIFY(app);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(available.contains(app->window().geometry()));
        QVERIFY(qAbs(app->window().geometry().center().x() - available.center().x()) <= 1);
    }
};

TEQ_TEST_MAIN(DesktopTest)
#include "test_desktop.moc"
