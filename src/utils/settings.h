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

QString configFilePath();     // <AppConfigLocation>/teq.json
QString sessionFilePath();    // <AppDataLocation>/session.json
QString debugLogFilePath();   // <AppDataLocation>/debug.log

}  // namespace teq
