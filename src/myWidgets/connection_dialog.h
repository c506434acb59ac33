#pragma once
// Asks for the backend address and anonymous key when none is configured or the configured one
// is refused: "Test Connection" says exactly what the backend answered, "Save and Connect"
// writes them to the user's configuration file.

#include "utils/settings.h"

#include <QDialog>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

namespace supabase {
class SupabaseClient;
}

namespace teq {

class TextField;

class ConnectionDialog : public QDialog {
    Q_OBJECT
public:
    // `problem`: why it asks (shown above the fields); `url`, `anonKey`: what was found, to correct.
    ConnectionDialog(const QString& problem, const QString& url, const QString& anonKey, QString configFile,
                     QWidget* parent = nullptr);

    // The settings saved, once the dialog was accepted.
    std::optional<BackendSettings> settings() const { return m_saved; }

private:
    QCoro::Task<> test();
    QCoro::Task<> saveAndConnect();
    // The typed settings when well-formed; otherwise shows why under the fields.
    std::optional<BackendSettings> typedSettings();
    void showResult(const QString& text, bool ok);

    QString m_configFile;
    TextField* m_url = nullptr;
    TextField* m_key = nullptr;
    QLabel* m_result = nullptr;
    QPushButton* m_test = nullptr;
    QPushButton* m_save = nullptr;
    std::optional<BackendSettings> m_saved;
};

// Checks that the backend answers and accepts the anonymous key, whatever the kept session:
// throws NetworkException, or AuthException when the key is refused.
QCoro::Task<> probeBackend(supabase::SupabaseClient& client, QString anonKey);

// What the user reads when the backend at `address` refused the key, or cannot be reached.
QString refusalText(const QString& address, const QString& message);
QString unreachableText(const QString& address, const QString& message);

// Whether the backend at `settings` answers and accepts its anonymous key: nothing when it does,
// else what went wrong, as the user should read it.
QCoro::Task<QString> connectionProblem(BackendSettings settings);

}  // namespace teq
