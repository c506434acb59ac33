#pragma once
// The root of the application: the main window with its navigator, the backend client and the
// stores every screen shares.

#include "utils/app_stores.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <memory>
#include <qcoro/qcorotask.h>

class QMainWindow;

namespace supabase {
class SupabaseClient;
}

namespace teq {

class Navigator;

class MyApp : public QObject, public AppStores {
    Q_OBJECT
public:
    // Becomes myApp() and makes `client` the supabase() of every screen. The client should be
    // initialised already (start-up awaits initialize() before this).
    explicit MyApp(std::unique_ptr<supabase::SupabaseClient> client);
    ~MyApp() override;

    // Shows the window ("TEQ App Prototype") with SplashPage as its first screen.
    void start();

    QMainWindow& window();
    Navigator& navigator();
    supabase::SupabaseClient& client();

private:
    std::unique_ptr<supabase::SupabaseClient> m_client;
    std::unique_ptr<QMainWindow> m_window;
    Navigator* m_navigator = nullptr;
};

MyApp& myApp();
bool hasMyApp();

// Start-up: settings, backend client, session restore, a probe of the backend, then MyApp with
// the splash screen. A problem is shown in a message window (object name "startupError") and
// written to stderr; the result is then nullptr and the application should quit when that
// window closes (it quits by itself: quitOnLastWindowClosed).
QCoro::Task<std::unique_ptr<MyApp>> startApplication(QStringList arguments, QProcessEnvironment environment,
                                                     QString configFile);

}  // namespace teq
