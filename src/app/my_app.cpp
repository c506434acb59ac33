/*
 * Brings the application up and takes it down. The start-up coroutine loads settings, asks for
 * them in a dialog when they are missing or refused, and tries a new client on each round; only a
 * client that passes the probe is handed to MyApp. The constructor publishes the root and its
 * client through global pointers before it builds the window, and the destructor withdraws them
 * only after the screens and stores are gone.
 */
#include "app/my_app.h"

#include "app/window_state.h"
#include "myWidgets/connection_dialog.h"
#include "myWidgets/mnemonics.h"
#include "myWidgets/navigator.h"
#include "myWidgets/notices.h"
#include "myWidgets/open_dialog.h"
#include "myWidgets/server_unreachable_notice.h"
#include "myWidgets/teq_logo.h"
#include "myWidgets/window_shortcuts.h"
#include "pages/splash_page.h"
#include "supabase/supabase_client.h"
#include "utils/constants.h"
#include "utils/debug_log.h"
#include "utils/settings.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>

// Q_INIT_RESOURCE declares an external function, so it has to be expanded outside any namespace;
// the constructor calls this wrapper instead.
static void initAssetResources()
{
    Q_INIT_RESOURCE(assets);
}

namespace teq {

namespace {

// Not owning: set by the MyApp constructor and cleared by its destructor.
MyApp* g_app = nullptr;

const QString kWindowTitle = QStringLiteral("TEQ App Prototype");

void showStartupError(const QString& message)
{
    debugLog(message);
    // open() returns at once, so the box lives on the heap and deletes itself when closed. It has
    // no parent because it is shown before a main window exists.
    auto* box = new QMessageBox(QMessageBox::Critical, kWindowTitle, message, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("startupError"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Asks for the backend's address and key. Nothing when the user quits.
QCoro::Task<std::optional<BackendSettings>> askForConnection(QString problem, QString url, QString anonKey,
                                                             QString configFile)
{
    // The dialog lives in the coroutine frame, so it outlasts the wait below and its settings can
    // still be read afterwards.
    ConnectionDialog dialog(problem, url, anonKey, configFile);
    // Closing the dialog must not end the program before the window it leads to opens.
    const bool quitOnClose = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const int result = co_await openDialog(&dialog);
    QGuiApplication::setQuitOnLastWindowClosed(quitOnClose);
    if (result != QDialog::Accepted) {
        debugLog(QStringLiteral("Start-up: no backend chosen"));
        // The dialog closed while quitting on the last window was switched off, so the quit must
        // be asked for here. A caller that had already switched it off keeps the program running.
        if (quitOnClose) QCoreApplication::quit();
        co_return std::nullopt;
    }
    co_return dialog.settings();
}

// The tables whose rows are told apart by columns other than `id`: paged reads break ties by them.
void declareTableKeys(supabase::SupabaseClient& client)
{
    client.setTableKey(QStringLiteral("profile_privileges"), {QStringLiteral("level")});
    client.setTableKey(QStringLiteral("approved_emails"), {QStringLiteral("email")});
    client.setTableKey(QStringLiteral("client_service_locks"),
                       {QStringLiteral("client_id"), QStringLiteral("service_id")});
    client.setTableKey(QStringLiteral("employee_clients"),
                       {QStringLiteral("employee_id"), QStringLiteral("client_id")});
    client.setTableKey(QStringLiteral("client_goals"), {QStringLiteral("client_id")});
}

QString cutReadText(qint64 rowsRead, qint64 total)
{
    const QLocale locale;
    // With 1000 of 2500 rows read, the text says 1,000 of 2,500 and leaves 1,500 out; the
    // separators come from the default locale set in the MyApp constructor.
    return QStringLiteral("The server sent only %1 of %2 rows; this screen leaves the other %3 out.")
        .arg(locale.toString(rowsRead), locale.toString(total), locale.toString(total - rowsRead));
}

}  // namespace

MyApp::MyApp(std::unique_ptr<supabase::SupabaseClient> client) : m_client(std::move(client))
{
    initAssetResources();
    g_app = this;
    setSupabase(m_client.get());
    declareTableKeys(*m_client);

    // Affects only QLocale objects default-constructed later, so it comes before the widgets are
    // built.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    installMnemonics();
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        application->setPalette(appTheme().palette());
        application->setStyleSheet(appTheme().styleSheet());
        application->setWindowIcon(QIcon(kTeqLogoPath));
    }

    m_window = std::make_unique<QMainWindow>();
    m_window->setObjectName(QStringLiteral("mainWindow"));
    m_window->setWindowTitle(kWindowTitle);
    m_window->setStyleSheet(QStringLiteral("#mainWindow { background: white; color: black; }"));
    restoreWindowState(*m_window);
    m_navigator = new Navigator;
    // The window takes ownership of the navigator, so m_navigator is valid only while m_window
    // exists.
    m_window->setCentralWidget(m_navigator);
    new ServerUnreachableNotice(m_window.get(), m_client->transport());
    installWindowShortcuts(*m_window, *m_navigator, m_client->transport().serviceUrl(QString()));
    QWidget* window = m_window.get();
    // The window is the connection's context object: when it is destroyed the connection goes too,
    // and the lambda cannot run with a dangling pointer.
    connect(
        m_client.get(), &supabase::SupabaseClient::readCut, window,
        [window](const QString&, qint64 rowsRead, qint64 total) { showNotice(window, cutReadText(rowsRead, total)); });
}

MyApp::~MyApp()
{
    if (m_window->windowHandle()) saveWindowState(*m_window);  // only a window that was shown
    // Screens go first (they may use stores), then the stores newest first, then the client.
    m_window.reset();
    releaseStores();
    // If another MyApp has registered itself since, its global pointers are left alone. Otherwise
    // they are cleared before the client they refer to is destroyed.
    if (g_app == this) {
        g_app = nullptr;
        setSupabase(nullptr);
    }
    m_client.reset();
}

void MyApp::start()
{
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
    // The assertion disappears in builds with QT_NO_DEBUG, so code that may run before start-up
    // ends or after shutdown asks hasMyApp() first.
    Q_ASSERT_X(g_app, "teq::myApp", "the application root is made at start-up");
    return *g_app;
}

bool hasMyApp()
{
    return g_app != nullptr;
}

// The parameters are taken by value because the coroutine suspends: references could outlive the
// caller's objects.
QCoro::Task<std::unique_ptr<MyApp>> startApplication(QStringList arguments, QProcessEnvironment environment,
                                                     QString configFile)
{
    installMnemonics();  // the connection dialog may come first
    const SettingsResult loaded = loadSettings(arguments, environment, configFile);
    std::optional<BackendSettings> settings = loaded.settings;
    QString problem = loaded.problem;
    QString typedUrl = loaded.url;
    QString typedKey = loaded.anonKey;
    // Creates the session file's directory, parents included, before a client is given that path.
    QDir().mkpath(QFileInfo(sessionFilePath()).absolutePath());
    // Until the backend takes a key: missing or malformed settings, and a refused key, are asked
    // for again; a backend that cannot be reached ends start-up with its message.
    while (true) {
        if (!settings) {
            settings = co_await askForConnection(problem, typedUrl, typedKey, configFile);
            if (!settings) co_return std::unique_ptr<MyApp>();
        }
        supabase::ClientOptions options;
        options.url = settings->url;
        options.anonKey = settings->anonKey;
        options.sessionFile = sessionFilePath();
        auto client = std::make_unique<supabase::SupabaseClient>(options);

        // toDisplayString leaves out a password in the URL, so messages and the log do not show
        // it.
        const QString address = settings->url.toDisplayString();
        QString refusal;
        try {
            co_await client->initialize();
            co_await probeBackend(*client, options.anonKey);
        } catch (const supabase::NetworkException& error) {
            showStartupError(
                unreachableText(address, error.message)
                + QStringLiteral("\n\nCheck the network connection and the backend address, then start TEQ again."));
            co_return std::unique_ptr<MyApp>();
        } catch (const supabase::Exception& error) {
            // A coroutine cannot co_await inside a catch handler, so the refusal is only recorded
            // here and the dialog opens on the next round. An empty refusal after the handlers
            // means the probe passed.
            refusal = refusalText(address, error.message);
        } catch (const std::exception& error) {
            showStartupError(QStringLiteral("TEQ cannot start: %1").arg(errorText(error)));
            co_return std::unique_ptr<MyApp>();
        }
        if (!refusal.isEmpty()) {
            debugLog(refusal);
            problem = refusal;
            typedUrl = settings->url.toString();
            typedKey = settings->anonKey;
            // Empty settings send the next round to the dialog, prefilled with the refused address
            // and key and showing the refusal as the problem.
            settings.reset();
            continue;
        }
        debugLog(QStringLiteral("Connected to the backend at %1").arg(address));
        // Ownership of the probed client moves into MyApp; the clients of refused rounds were
        // destroyed when their round ended.
        auto app = std::make_unique<MyApp>(std::move(client));
        app->start();
        co_return app;
    }
}

}  // namespace teq
