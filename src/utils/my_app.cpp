/*
 * Brings the program up and holds what lives as long as it does. startApplication reads the
 * settings, prepares the client, probes the backend and only then builds the MyApp, which takes
 * over the client, publishes itself and the client through global pointers, and makes the window.
 * A failure on the way shows a message box and answers a null pointer instead of an application.
 * The destructor takes things down in the reverse direction, because screens and stores may still
 * use the client while they go.
 */
#include "utils/my_app.h"

#include "myWidgets/navigator.h"
#include "myWidgets/server_unreachable_notice.h"
#include "pages/splash_page.h"
#include "supabase/supabase_client.h"
#include "utils/constants.h"
#include "utils/debug_log.h"
#include "utils/settings.h"
#include "utils/window_state.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>

// Stays outside the namespace: Q_INIT_RESOURCE declares a global function, and inside teq the name
// would refer to one that does not exist.
static void initAssetResources()
{
    Q_INIT_RESOURCE(assets);
}

namespace teq {

namespace {

// Not an owner: the constructor sets it and the destructor clears it.
MyApp* g_app = nullptr;

const QString kWindowTitle = QStringLiteral("TEQ App Prototype");

void showStartupError(const QString& message)
{
    debugLog(message);
    auto* box = new QMessageBox(QMessageBox::Critical, kWindowTitle, message, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("startupError"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the caller goes on while the box is still on screen; the box
    // deletes itself when closed.
    box->open();
}

// Checks that the backend answers and accepts the anonymous key, whatever the kept session.
QCoro::Task<> probeBackend(supabase::SupabaseClient& client, QString anonKey)
{
    supabase::HttpRequest probe;
    probe.url = client.transport().serviceUrl(QStringLiteral("rest/v1/profiles"));
    probe.url.setQuery(QStringLiteral("select=id&limit=1"));
    // The anonymous key is sent explicitly, so the answer judges that key and not the token of a
    // signed-in user.
    probe.headers.append({"Authorization", "Bearer " + anonKey.toUtf8()});
    const supabase::HttpReply reply = co_await client.transport().send(probe);
    // Only these two statuses can mean a refused key; with any other the backend has answered,
    // which is enough here.
    if (reply.status != 401 && reply.status != 403) co_return;
    // The database refusing the anonymous role a table still means the key itself was taken.
    const supabase::Row body = supabase::decodeBody(reply.body);
    if (body.is_object() && body.value("code", std::string()) == "42501") co_return;
    throw supabase::AuthException(body.is_object() ? QString::fromStdString(body.value("message", std::string()))
                                                   : QString(),
                                  QString(), reply.status);
}

}  // namespace

MyApp::MyApp(std::unique_ptr<supabase::SupabaseClient> client) : m_client(std::move(client))
{
    // Must come before the window icon is loaded from the resources below.
    initAssetResources();
    g_app = this;
    // Published before any widget is made, so that code run by their constructors can already
    // reach the client.
    setSupabase(m_client.get());

    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        application->setStyleSheet(appTheme().styleSheet());
        application->setWindowIcon(QIcon(QStringLiteral(":/assets/images/TEQ_logo_noBG.png")));
    }

    m_window = std::make_unique<QMainWindow>();
    m_window->setObjectName(QStringLiteral("mainWindow"));
    m_window->setWindowTitle(kWindowTitle);
    // The selector names the window itself, so the white background is not passed on to the
    // widgets inside it.
    m_window->setStyleSheet(QStringLiteral("#mainWindow { background: white; }"));
    restoreWindowState(*m_window);
    m_navigator = new Navigator;
    // The window owns the navigator from here on; m_navigator is usable only as long as m_window
    // exists.
    m_window->setCentralWidget(m_navigator);
    new ServerUnreachableNotice(m_window.get(), m_client->transport());
}

MyApp::~MyApp()
{
    if (m_window->windowHandle()) saveWindowState(*m_window);   // only a window that was shown
    // Screens go first (they may use stores), then the stores newest first, then the client.
    m_window.reset();
    while (!m_stores.empty()) m_stores.pop_back();
    // If another MyApp has been made since, the globals belong to that one and are left alone.
    if (g_app == this) {
        g_app = nullptr;
        setSupabase(nullptr);
    }
    // Comes after the global pointer is cleared, so supabase() is never left pointing at a
    // destroyed client.
    m_client.reset();
}

void MyApp::start()
{
    // The first page is in place before the window shows, so the window does not appear empty.
    m_navigator->replaceAll(new SplashPage);
    m_window->show();
}

QMainWindow& MyApp::window()
{
    return *m_window;
}

Navigator& MyApp::navigator()
{
    return *m_navigator;
}

supabase::SupabaseClient& MyApp::client()
{
    return *m_client;
}

MyApp& myApp()
{
    // The assertion is gone in release builds, so code that may run without an application has to
    // ask hasMyApp() first.
    Q_ASSERT_X(g_app, "teq::myApp", "the application root is made at start-up");
    return *g_app;
}

bool hasMyApp()
{
    return g_app != nullptr;
}

// The parameters are taken by value because the coroutine is suspended at its awaits and may
// outlast the caller's arguments.
QCoro::Task<std::unique_ptr<MyApp>> startApplication(QStringList arguments, QProcessEnvironment environment,
                                                     QString configFile)
{
    const SettingsResult settings = loadSettings(arguments, environment, configFile);
    if (!settings.settings) {
        showStartupError(QStringLiteral("TEQ cannot start.\n\n") + settings.error);
        co_return std::unique_ptr<MyApp>();
    }

    // Makes the session file's folder, with any missing parents, before the client is given the
    // path.
    QDir().mkpath(QFileInfo(sessionFilePath()).absolutePath());
    supabase::ClientOptions options;
    options.url = settings.settings->url;
    options.anonKey = settings.settings->anonKey;
    options.sessionFile = sessionFilePath();
    auto client = std::make_unique<supabase::SupabaseClient>(options);

    const QString address = settings.settings->url.toDisplayString();
    // The handlers go from narrow to wide: a network failure advises checking the connection,
    // another backend error the key, and anything else shows just its text.
    try {
        co_await client->initialize();
        co_await probeBackend(*client, options.anonKey);
    } catch (const supabase::NetworkException& error) {
        showStartupError(QStringLiteral("TEQ cannot reach the backend at %1.\n\n%2\n\n"
                                        "Check the network connection and the backend address, then start TEQ again.")
                             .arg(address, error.message));
        co_return std::unique_ptr<MyApp>();
    } catch (const supabase::Exception& error) {
        showStartupError(QStringLiteral("The backend at %1 refused the connection: %2\n\n"
                                        "Check the backend anonymous key, then start TEQ again.")
                             .arg(address, error.message.isEmpty() ? QStringLiteral("the anonymous key was not accepted")
                                                                   : error.message));
        co_return std::unique_ptr<MyApp>();
    } catch (const std::exception& error) {
        showStartupError(QStringLiteral("TEQ cannot start: %1").arg(errorText(error)));
        co_return std::unique_ptr<MyApp>();
    }

    debugLog(QStringLiteral("Connected to the backend at %1").arg(address));
    // The client moves into the application only after both checks passed; on the failure paths it
    // is destroyed with this coroutine.
    auto app = std::make_unique<MyApp>(std::move(client));
    app->start();
    co_return app;
}

}  // namespace teq
