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
    std::optional<BackendSettings> settings;   // set when both are present and well-formed
    QString error;                              // otherwise: what is wrong and how to supply it
};

// Each setting from, first found: the command line (--supabase-url, --supabase-anon-key), the
// environment (TEQ_SUPABASE_URL, TEQ_SUPABASE_ANON_KEY), the JSON file `configFile`
// ({"supabase_url": ..., "supabase_anon_key": ...}). `arguments` includes the program name.
SettingsResult loadSettings(const QStringList& arguments, const QProcessEnvironment& environment,
                            const QString& configFile);

struct CommandLineAnswer {
    QString text;
    int exitCode = 0;  // 2 for arguments the program does not take; the text then goes to stderr
};

// What `teq --help`, `--help-all` or `--version` prints, or the usage for arguments it does not
// take; nothing when the arguments start the app. Reads no setting and needs no display, so it
// runs before any window exists.
std::optional<CommandLineAnswer> commandLineAnswer(const QStringList& arguments);

QString configFilePath();     // <AppConfigLocation>/teq.json
QString windowStateFilePath();  // <AppConfigLocation>/window.conf
QString sessionFilePath();    // <AppDataLocation>/session.json
QString debugLogFilePath();   // <AppDataLocation>/debug.log

}  // namespace teq
