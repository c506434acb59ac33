// Start-up: the two settings, a clear message for every problem, and the first screen.

#include "myWidgets/connection_dialog.h"
#include "myWidgets/navigator.h"
#include "myWidgets/text_field.h"
#include "pages/register_page.h"
#include "pages/splash_page.h"
#include "test_server.h"
#include "utils/constants.h"
#include "utils/debug_log.h"
#include "app/my_app.h"
#include "utils/settings.h"
#include "test_main.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kKey = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJyb2xlIjoiYW5vbiJ9.c2lnbmF0dXJl");

QProcessEnvironment environment(const QString& url, const QString& key)
{
    QProcessEnvironment env;
    if (!url.isNull()) env.insert("TEQ_SUPABASE_URL", url);
    if (!key.isNull()) env.insert("TEQ_SUPABASE_ANON_KEY", key);
    return env;
}

QMessageBox* startupMessage()
{
    QMessageBox* found = nullptr;
    teq::test::waitUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == "startupError" && window->isVisible())
                found = qobject_cast<QMessageBox*>(window);
        return found != nullptr;
    });
    return found;
}

void closeStartupMessages()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == "startupError") window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

teq::ConnectionDialog* connectionDialog()
{
    teq::ConnectionDialog* found = nullptr;
    teq::test::waitUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<teq::ConnectionDialog*>(window); dialog && dialog->isVisible())
                found = dialog;
        return found != nullptr;
    });
    return found;
}

void typeInto(QWidget* dialog, const char* field, const QString& text)
{
    QLineEdit* line = dialog->findChild<teq::TextField*>(field)->lineEdit();
    line->selectAll();
    QTest::keyClicks(line, text);
}

QString labelText(QWidget* dialog, const char* name)
{
    auto* label = dialog->findChild<QLabel*>(name);
    return label && label->isVisible() ? label->text() : QString();
}

struct CounterStore {
    int changes = 0;
};

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void cleanup() { closeStartupMessages(); }

    void settingsComeFromCommandLineEnvironmentOrFile_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("envUrl");
        QTest::addColumn<QString>("fileJson");
        QTest::addColumn<QString>("expectedUrl");

        const QString fileJson =
            QString("{\"supabase_url\": \"https://file.example.com\", \"supabase_anon_key\": \"%1\"}").arg(kKey);
        QTest::newRow("file alone") << QStringList{"teq"} << QString() << fileJson << "https://file.example.com";
        QTest::newRow("environment over file")
            << QStringList{"teq"} << "https://env.example.com" << fileJson << "https://env.example.com";
        QTest::newRow("command line over both") << QStringList{"teq", "--supabase-url", "https://cli.example.com"}
                                                << "https://env.example.com" << fileJson << "https://cli.example.com";
        QTest::newRow("plain http on this machine") << QStringList{"teq", "--supabase-url=http://127.0.0.1:54321"}
                                                    << QString() << fileJson << "http://127.0.0.1:54321";
    }

    void settingsComeFromCommandLineEnvironmentOrFile()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, envUrl);
        QFETCH(QString, fileJson);
        QFETCH(QString, expectedUrl);
        QTemporaryDir dir;
        const QString file = dir.filePath("teq.json");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(fileJson.toUtf8());
        out.close();

        const teq::SettingsResult result = teq::loadSettings(arguments, environment(envUrl, QString()), file);
        QVERIFY2(result.settings, qPrintable(result.error));
        QCOMPARE(result.settings->url, QUrl(expectedUrl));
        QCOMPARE(result.settings->anonKey, kKey);
    }

    void badSettingsAreExplained_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("envUrl");
        QTest::addColumn<QString>("envKey");
        QTest::addColumn<QString>("fileText");
        QTest::addColumn<QString>("message");

        QTest::newRow("nothing anywhere")
            << QStringList{"teq"} << QString() << QString() << QString() << "The backend address is missing.";
        QTest::newRow("key missing") << QStringList{"teq"} << "https://x.supabase.co" << QString() << QString()
                                     << "The backend anonymous key is missing.";
        QTest::newRow("malformed file") << QStringList{"teq"} << QString() << QString() << "{not json"
                                        << "is not a JSON object";
        QTest::newRow("key of the wrong type in the file")
            << QStringList{"teq"} << QString() << QString() << R"({"supabase_anon_key": 5})"
            << "must be a text";
        QTest::newRow("not an address") << QStringList{"teq"} << "not a url" << kKey << QString()
                                        << "is not a web address";
        QTest::newRow("plain http to another machine")
            << QStringList{"teq"} << "http://backend.example.com" << kKey << QString() << "must use https";
        QTest::newRow("key that is not a JWT") << QStringList{"teq"} << "https://x.supabase.co"
                                               << "secret" << QString() << "is not a JWT";
        QTest::newRow("unknown option") << QStringList{"teq", "--supabase-key", "x"} << QString() << QString()
                                        << QString() << "Unknown option";
    }

    void badSettingsAreExplained()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, envUrl);
        QFETCH(QString, envKey);
        QFETCH(QString, fileText);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString file = dir.filePath("teq.json");
        if (!fileText.isNull()) {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(fileText.toUtf8());
        }
        const teq::SettingsResult result = teq::loadSettings(arguments, environment(envUrl, envKey), file);
        QVERIFY(!result.settings);
        QVERIFY2(result.error.contains(message), qPrintable(result.error));
        // Every message says how to supply the settings.
        QVERIFY(result.error.contains("TEQ_SUPABASE_URL"));
        QVERIFY(result.error.contains("--supabase-anon-key"));
    }

    // With nothing configured the app asks, tests what is typed, writes the user's file and starts;
    // the next start reads that file and asks nothing.
    void missingSettingsAreAskedForAndKept()
    {
        QTemporaryDir dir;
        const QString configFile = dir.filePath("config/teq.json");
        auto starting = teq::startApplication({"teq"}, QProcessEnvironment(), configFile);
        teq::ConnectionDialog* dialog = connectionDialog();
        QVERIFY(dialog);
        QVERIFY2(labelText(dialog, "connectionProblem").contains("The backend address is missing."),
                 qPrintable(labelText(dialog, "connectionProblem")));
        QCOMPARE(dialog->focusWidget(), dialog->findChild<teq::TextField*>("backendAddressField")->lineEdit());

        typeInto(dialog, "backendAddressField", "http://example.com");
        typeInto(dialog, "anonKeyField", teq::test::server().anonKey);
        QTest::mouseClick(dialog->findChild<QPushButton*>("testConnectionButton"), Qt::LeftButton);
        QVERIFY2(labelText(dialog, "connectionResult").contains("must use https"),
                 qPrintable(labelText(dialog, "connectionResult")));

        typeInto(dialog, "backendAddressField", "http://127.0.0.1:1");
        QTest::mouseClick(dialog->findChild<QPushButton*>("testConnectionButton"), Qt::LeftButton);
        QVERIFY(teq::test::waitUntil([&] {
            return labelText(dialog, "connectionResult").contains("cannot reach the backend at http://127.0.0.1:1");
        }));
        QVERIFY(!QFileInfo::exists(configFile));

        typeInto(dialog, "backendAddressField", teq::test::server().url.toString());
        QTest::mouseClick(dialog->findChild<QPushButton*>("testConnectionButton"), Qt::LeftButton);
        QVERIFY(teq::test::waitUntil([&] { return labelText(dialog, "connectionResult").startsWith("Connected"); }));
        QTest::keyClick(dialog->findChild<teq::TextField*>("anonKeyField")->lineEdit(), Qt::Key_Return);

        auto app = teq::test::await(std::move(starting));
        QVERIFY(app);
        QVERIFY(app->window().isVisible());
        QCOMPARE(QFileInfo(configFile).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        app.reset();

        const teq::SettingsResult again =
            teq::loadSettings({"teq"}, QProcessEnvironment(), configFile, dir.filePath("none.json"));
        QVERIFY(again.settings);
        QCOMPARE(again.settings->url, teq::test::server().url);
        QCOMPARE(again.settings->anonKey, teq::test::server().anonKey);
    }

    void quittingTheConnectionDialogStartsNothing()
    {
        QTemporaryDir dir;
        auto starting = teq::startApplication({"teq"}, QProcessEnvironment(), dir.filePath("teq.json"));
        teq::ConnectionDialog* dialog = connectionDialog();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->findChild<QPushButton*>("quitButton"), Qt::LeftButton);
        QVERIFY(!teq::test::await(std::move(starting)));
        QVERIFY(!teq::hasMyApp());
        QVERIFY(!QFileInfo::exists(dir.filePath("teq.json")));
    }

    // The user's file wins field by field over the one for every user of the machine.
    void systemWideSettingsYieldToTheUsersOwn()
    {
        QTemporaryDir dir;
        QFile system(dir.filePath("system.json"));
        QVERIFY(system.open(QIODevice::WriteOnly));
        system.write("{\"supabase_url\": \"https://office.example.com\", \"supabase_anon_key\": \"" + kKey.toUtf8()
                     + "\"}");
        system.close();
        const teq::SettingsResult fromSystem =
            teq::loadSettings({"teq"}, QProcessEnvironment(), dir.filePath("user.json"), system.fileName());
        QVERIFY(fromSystem.settings);
        QCOMPARE(fromSystem.settings->url, QUrl("https://office.example.com"));

        QFile user(dir.filePath("user.json"));
        QVERIFY(user.open(QIODevice::WriteOnly));
        user.write("{\"supabase_url\": \"https://mine.example.com\"}");
        user.close();
        const teq::SettingsResult merged =
            teq::loadSettings({"teq"}, QProcessEnvironment(), user.fileName(), system.fileName());
        QVERIFY(merged.settings);
        QCOMPARE(merged.settings->url, QUrl("https://mine.example.com"));
        QCOMPARE(merged.settings->anonKey, kKey);
    }

    void unreachableBackendShowsAMessageWindow()
    {
        QTemporaryDir dir;
        auto app = teq::test::await(
            teq::startApplication({"teq"}, environment("http://127.0.0.1:1", kKey), dir.filePath("teq.json")));
        QVERIFY(!app);
        QMessageBox* message = startupMessage();
        QVERIFY(message);
        QVERIFY2(message->text().contains("cannot reach the backend at http://127.0.0.1:1"),
                 qPrintable(message->text()));
    }

    // A key the backend refuses is asked for again, with the backend's answer.
    void refusedKeyIsAskedForAgain()
    {
        QTemporaryDir dir;
        QString wrongKey = teq::test::server().anonKey;
        wrongKey.chop(4);
        wrongKey += "AAAA";
        auto starting = teq::startApplication({"teq"}, environment(teq::test::server().url.toString(), wrongKey),
                                              dir.filePath("teq.json"));
        teq::ConnectionDialog* dialog = connectionDialog();
        QVERIFY(dialog);
        QVERIFY2(labelText(dialog, "connectionProblem").contains("refused"),
                 qPrintable(labelText(dialog, "connectionProblem")));
        QCOMPARE(dialog->findChild<teq::TextField*>("backendAddressField")->text(), teq::test::server().url.toString());
        typeInto(dialog, "anonKeyField", teq::test::server().anonKey);
        QTest::mouseClick(dialog->findChild<QPushButton*>("saveConnectionButton"), Qt::LeftButton);
        auto app = teq::test::await(std::move(starting));
        QVERIFY(app);
    }

    void firstRunLandsOnRegistrationWithNoWayBack()
    {
        QFile::remove(teq::sessionFilePath());
        QTemporaryDir dir;
        auto app = teq::test::await(teq::startApplication({"teq", "--supabase-url", teq::test::server().url.toString(),
                                                           "--supabase-anon-key", teq::test::server().anonKey},
                                                          QProcessEnvironment(), dir.filePath("teq.json")));
        QVERIFY(app);
        QCOMPARE(app->window().windowTitle(), QString("TEQ App Prototype"));
        QCOMPARE(QLocale().name(), QString("en_US"));
        QVERIFY(app->window().isVisible());
        teq::Navigator& navigator = teq::navigator();
        QVERIFY(qobject_cast<teq::SplashPage*>(navigator.top()) || qobject_cast<teq::RegisterPage*>(navigator.top()));

        QVERIFY(teq::test::waitUntil([&] { return qobject_cast<teq::RegisterPage*>(navigator.top()) != nullptr; }));
        QCOMPARE(navigator.depth(), 1);
        QVERIFY(!navigator.canPop());
        QCOMPARE(&teq::myApp(), app.get());
        QCOMPARE(&teq::supabase(), &app->client());
    }

    void debugLogMasksTokensAndKeepsAFile()
    {
        QTemporaryDir dir;
        teq::setDebugLogFile(dir.filePath("debug.log"));
        const QString token = teq::test::server().anonKey;
        teq::debugLog("Refreshing with " + token + " now");
        QCOMPARE(teq::debugLogLines().last(), QString("Refreshing with [token] now"));
        QFile file(dir.filePath("debug.log"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QVERIFY(written.contains("Refreshing with [token] now"));
        QVERIFY(!written.contains(token.left(40).toUtf8()));
    }

    void debugLogIsPrivateAndRotates()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("debug.log");
        {
            // Left by an earlier version, readable by everyone and already full.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(3 * 1024 * 1024, 'x'));
            old.setPermissions(old.permissions() | QFile::ReadGroup | QFile::ReadOther);
        }
        teq::setDebugLogFile(path);
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        QVERIFY(QFileInfo(path).size() < 1024);
        QCOMPARE(QFileInfo(path + ".1").size(), 3 * 1024 * 1024);

        // Filling it moves it aside again; only the last three are kept.
        const QString line(1000, QLatin1Char('y'));
        for (int round = 0; round < 4; ++round)
            for (int i = 0; i < 2200; ++i) teq::debugLog(line);
        QVERIFY(QFileInfo::exists(path + ".3"));
        QVERIFY(!QFileInfo::exists(path + ".4"));
        QVERIFY(QFileInfo(path).size() <= 2 * 1024 * 1024 + 2048);
        for (const QString& file : {path, path + ".1"})
            QCOMPARE(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        teq::setDebugLogFile(dir.filePath("elsewhere.log"));
    }

    void storesAreMadeOnceAndReleasedWithTheApp()
    {
        QTemporaryDir dir;
        auto app = teq::test::await(
            teq::startApplication({"teq"}, environment(teq::test::server().url.toString(), teq::test::server().anonKey),
                                  dir.filePath("teq.json")));
        QVERIFY(app);
        CounterStore& first = teq::myApp().store<CounterStore>();
        first.changes = 3;
        CounterStore& second = teq::myApp().store<CounterStore>();
        QCOMPARE(&first, &second);
        QCOMPARE(second.changes, 3);
        app.reset();
        QVERIFY(!teq::hasMyApp());
        QVERIFY(!teq::hasSupabase());
    }
};

TEQ_TEST_MAIN(StartupTest)
#include "test_startup.moc"
