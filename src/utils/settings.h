#pragma once
// The two deployment settings (backend address, anonymous key) and where local files live.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace teq {

struct BackendSettings {
    QUrl url;
    QString anonKey;
};

struct SettingsResult {
    std::optional<BackendSettings> settings;  // set when both are present and well-formed
    QString error;  // otherwise: what is wrong and how to supply it
    QString problem;  // the same without the how-to, for the connection dialog
    QString url;  // what was found, as written, to offer for correcting
    QString anonKey;
};

QString systemConfigFilePath();

// Each setting from, first found: the command line (--supabase-url, --supabase-anon-key), the
// environment (TEQ_SUPABASE_URL, TEQ_SUPABASE_ANON_KEY), the user's JSON file `configFile`
// ({"supabase_url": ..., "supabase_anon_key": ...}), the system-wide one `systemConfigFile`
// (an office that installs TEQ for everyone). `arguments` includes the program name.
SettingsResult loadSettings(const QStringList& arguments, const QProcessEnvironment& environment,
                            const QString& configFile, const QString& systemConfigFile = systemConfigFilePath());

// The two settings as typed: both present, an https address (http only on this machine), a key
// shaped like a JWT.
SettingsResult checkBackendSettings(const QString& url, const QString& anonKey);

// Writes both settings to the user's configuration file, readable by the user only. Returns what
// went wrong, or nothing.
QString writeUserConfig(const QString& configFile, const BackendSettings& settings);

struct CommandLineAnswer {
    QString text;
    int exitCode = 0;  // 2 for arguments the program does not take; the text then goes to stderr
};

// What `teq --help`, `--help-all` or `--version` prints, or the usage for arguments it does not
// take; nothing when the arguments start the app. Reads no setting and needs no display, so it
// runs before any window exists.
std::optional<CommandLineAnswer> commandLineAnswer(const QStringList& arguments);

QString configFilePath();  // <AppConfigLocation>/teq.json
QString systemConfigFilePath();  // <system config dir, /etc/xdg>/TEQ/teq.json
QString windowStateFilePath();  // <AppConfigLocation>/window.conf
QString reportsStateFilePath();  // <AppConfigLocation>/reports.conf: ranges the reports remember
QString sessionFilePath();  // <AppDataLocation>/session.json
QString debugLogFilePath();  // <AppDataLocation>/debug.log

}  // namespace teq
