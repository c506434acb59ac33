// A whole first run: registration lands in the chat, and the next run (a new client over the
// same session file) opens the dashboard without asking for credentials.

#include "screen_fixture.h"
#include "pages/chat_page.h"
#include "pages/dashboard_page.h"
#include "pages/register_page.h"
#include "utils/settings.h"
#include "test_main.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace teq;
using namespace teq::test;

namespace {

// Runs the application twice in one process over the same files, to show that registering signs
// the user in and that the session outlives the run. startRun passes the test server by
// command-line options, with an empty environment and a settings file in the given directory, and
// hands the running app to the caller. The test registers in the first run, destroys it, starts
// the second and expects the same user on the dashboard.
std::unique_ptr<MyApp> startRun(const QTemporaryDir& dir)
{
    return await(
        startApplication({"teq", "--supabase-url", server().url.toString(), "--supabase-anon-key", server().anonKey},
                         QProcessEnvironment(), dir.filePath("teq.json")));
}

}  // namespace

class RegisterSessionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Switches QStandardPaths to its test locations, and has to come before the session file's
        // path is first asked for.
        QStandardPaths::setTestModeEnabled(true);
        // Without this, closing the first run's last window could quit the application before the
        // second run starts.
        QApplication::setQuitOnLastWindowClosed(false);
        // A session left by an earlier execution would sign the first run in and bypass the
        // registration page.
        QFile::remove(sessionFilePath());
    }

    void registrationLandsInTheChatAndTheNextRunOnTheDashboard()
    {
        // Declared before both runs, so the directory stays until they have used it.
        QTemporaryDir dir;
        const QString email = uniqueEmail("newcomer");
        approveEmail(email);

        auto firstRun = startRun(dir);
        QVERIFY(firstRun);
        auto* page = waitForTop<RegisterPage>();
        QVERIFY(page);
        typeInto(fieldOf(page, "emailField"), email);
        typeInto(fieldOf(page, "passwordField"), "first-run-secret");
        typeInto(fieldOf(page, "usernameField"), "new_comer");
        clickChild(page, "registerButton");

        QVERIFY(waitForTop<ChatPage>());
        // Depth 1 means the chat took the place of the registration page, so there is no way back
        // to it.
        QCOMPARE(navigator().depth(), 1);
        const auto user = teq::supabase().auth().currentUser();
        QVERIFY(user);
        const auto profile = serviceRequest("GET", "/rest/v1/profiles?select=username&id=eq." + user->id).json();
        QCOMPARE(fromStd(profile.at(0).at("username").get<std::string>()), QString("new_comer"));
        const QString userId = user->id;
        // Ends the first run before the second begins, so what the second knows of the user comes
        // from storage.
        firstRun.reset();

        auto secondRun = startRun(dir);
        QVERIFY(secondRun);
        QVERIFY(waitForTop<DashboardPage>());
        QCOMPARE(navigator().depth(), 1);
        QVERIFY(teq::supabase().auth().currentUser());
        QCOMPARE(teq::supabase().auth().currentUser()->id, userId);
        secondRun.reset();
        QFile::remove(sessionFilePath());
    }
};

TEQ_TEST_MAIN(RegisterSessionTest)
#include "test_register_session.moc"
