/*
 * Finds the backend address and key, checks them, and answers the command lines that end the
 * program before any window opens. Loading overlays the sources from weakest to strongest on one
 * pair of raw texts, then passes the pair to the same check that serves typed-in settings.
 * Failures come back as texts inside the results, not as exceptions. The option, variable and
 * field names are shared by the parsers, the file reader and writer, and the help, so these agree.
 * The path functions at the end depend on the application's names being set first.
 */
#include "utils/settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStandardPaths>
#include <nlohmann/json.hpp>

namespace teq {

namespace {

// Written without dashes, as QCommandLineParser expects; the texts for the user put "--" in front
// themselves.
const QString kUrlOption = QStringLiteral("supabase-url");
const QString kKeyOption = QStringLiteral("supabase-anon-key");
const QString kUrlVariable = QStringLiteral("TEQ_SUPABASE_URL");
const QString kKeyVariable = QStringLiteral("TEQ_SUPABASE_ANON_KEY");
// Plain C strings because they serve as nlohmann::json keys; texts shown to the user convert them
// with fromLatin1.
const char* const kUrlField = "supabase_url";
const char* const kKeyField = "supabase_anon_key";

// The texts gathered so far, unchecked. Each source overwrites only the fields it supplies, so the
// address may come from one source and the key from another.
struct RawSettings {
    QString url;
    QString anonKey;
};

QString howToSupply(const QString& configFile)
{
    // All values go into a single arg() call, which replaces the markers in one pass, so a "%1"
    // occurring in the file path is not taken for a marker.
    return QStringLiteral("Supply the backend address and anonymous key in one of these ways:\n"
                          "  - command line: --%1 <address> --%2 <key>\n"
                          "  - environment: %3 and %4\n"
                          "  - configuration file %5:\n"
                          "    {\"%6\": \"https://<project>.supabase.co\", \"%7\": \"<key>\"}")
        .arg(kUrlOption, kKeyOption, kUrlVariable, kKeyVariable, QDir::toNativeSeparators(configFile),
             QString::fromLatin1(kUrlField), QString::fromLatin1(kKeyField));
}

// Reads the file when it exists; an unreadable or malformed file is an error, a missing one is not.
std::optional<QString> readConfigFile(const QString& path, RawSettings& settings)
{
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The configuration file %1 cannot be read: %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    // With exceptions switched off, malformed text gives a discarded value instead of throwing.
    // Valid JSON that is not a map, such as [1], is refused by the same test.
    const auto json = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return QStringLiteral("The configuration file %1 is not a JSON object.").arg(QDir::toNativeSeparators(path));
    // An absent field keeps what an earlier file supplied, while a present one replaces it, even
    // with an empty text. A null or a number is an error. The address may already be stored when
    // the key is refused, so the caller must drop `settings` on error.
    for (auto [field, target] : {std::pair{kUrlField, &settings.url}, std::pair{kKeyField, &settings.anonKey}}) {
        if (!json.contains(field)) continue;
        if (!json[field].is_string())
            return QStringLiteral("In the configuration file %1, \"%2\" must be a text.")
                .arg(QDir::toNativeSeparators(path), QString::fromLatin1(field));
        *target = QString::fromStdString(json[field].get<std::string>()).trimmed();
    }
    return std::nullopt;
}

bool isLoopback(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Passwords and tokens travel over this address, so plain http is accepted only on this machine.
QString urlProblem(const QUrl& url, const QString& text)
{
    // Text without a scheme, such as example.com, parses as a relative path with no host, so it is
    // refused here and not by the scheme tests below.
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("The backend address \"%1\" is not a web address.").arg(text);
    if (url.scheme() == QStringLiteral("https")) return {};
    if (url.scheme() == QStringLiteral("http") && isLoopback(url.host())) return {};
    if (url.scheme() == QStringLiteral("http"))
        return QStringLiteral("The backend address \"%1\" must use https (plain http is accepted "
                              "only for a backend on this machine).")
            .arg(text);
    return QStringLiteral("The backend address \"%1\" must start with https://.").arg(text);
}

void addSettingOptions(QCommandLineParser& parser)
{
    // The third part names the value, and that is what makes the option take one; without it the
    // parser would treat the option as a flag.
    parser.addOption({kUrlOption, QStringLiteral("Backend address."), QStringLiteral("address")});
    parser.addOption({kKeyOption, QStringLiteral("Backend anonymous key."), QStringLiteral("key")});
}

// Qt's own options, which QApplication takes off the command line later: each accepted as it is,
// with a value where it takes one.
const QStringList kQtOptionsWithValue{QStringLiteral("platform"),
                                      QStringLiteral("platformpluginpath"),
                                      QStringLiteral("platformtheme"),
                                      QStringLiteral("plugin"),
                                      QStringLiteral("qwindowgeometry"),
                                      QStringLiteral("qwindowicon"),
                                      QStringLiteral("qwindowtitle"),
                                      QStringLiteral("style"),
                                      QStringLiteral("stylesheet"),
                                      QStringLiteral("session"),
                                      QStringLiteral("display"),
                                      QStringLiteral("geometry"),
                                      QStringLiteral("title"),
                                      QStringLiteral("name"),
                                      QStringLiteral("qmljsdebugger"),
                                      QStringLiteral("fn"),
                                      QStringLiteral("font"),
                                      QStringLiteral("bg"),
                                      QStringLiteral("background"),
                                      QStringLiteral("fg"),
                                      QStringLiteral("foreground"),
                                      QStringLiteral("btn"),
                                      QStringLiteral("button"),
                                      QStringLiteral("im"),
                                      QStringLiteral("inputstyle"),
                                      QStringLiteral("visual"),
                                      QStringLiteral("ncols")};
const QStringList kQtFlags{QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
                           QStringLiteral("dograb"),  QStringLiteral("sync"),        QStringLiteral("cmap")};

void addQtOptions(QCommandLineParser& parser)
{
    for (const QString& name : kQtOptionsWithValue) {
        // The value name makes the parser consume the next word: in "-platform xcb", xcb would
        // otherwise count as a positional argument, which commandLineAnswer refuses.
        QCommandLineOption option(name, QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const QString& name : kQtFlags) {
        QCommandLineOption option(name);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// Before QApplication exists the parser does not know the program's name.
QString withProgramName(QString text)
{
    // Only the first word after "Usage: " at the very start is replaced, so the rest of the line
    // stays. A text that opens differently is returned unchanged.
    static const QRegularExpression usage(QStringLiteral("^Usage: \\S+"));
    return text.replace(usage, QStringLiteral("Usage: teq"));
}

// Written by hand because the options are registered as hidden and so do not appear in the
// parser's own help. An option added here must also be in the lists above, or the parser refuses
// it.
QString qtOptionsText()
{
    return QStringLiteral("\nQt's options:\n"
                          "  -platform <name>           the platform plugin (xcb, wayland, offscreen, ...)\n"
                          "  -platformtheme <name>      the platform theme\n"
                          "  -style <name>              the widget style\n"
                          "  -stylesheet <file>         a style sheet for the whole application\n"
                          "  -reverse                   right-to-left layout\n"
                          "  -qwindowgeometry <geom>    the first window's geometry\n"
                          "  -qwindowtitle <title>      the first window's title\n"
                          "  -display <name>            the X display (xcb)\n"
                          "See Qt's QGuiApplication and QApplication documentation for the others.\n");
}

QString helpText(const QCommandLineParser& parser)
{
    // The first arg() call fills %1 to %8 together; %9 is the only marker left for the second
    // call. A further value needs the numbering checked again.
    return withProgramName(parser.helpText())
           + QStringLiteral("\nEach setting is taken from the first of: the option above, the environment\n"
                            "(%1, %2), the configuration file\n"
                            "  %3\n"
                            "  {\"%4\": \"https://<project>.supabase.co\", \"%5\": \"<key>\"}\n"
                            "then the same file for every user of this machine:\n"
                            "  %9\n"
                            "Without them TEQ asks for both and writes the first file.\n"
                            "\nFiles:\n"
                            "  session (kept sign-in): %6\n"
                            "  debug log:              %7\n"
                            "  window size, position:  %8\n"
                            "\nQt's own options (-platform, -style, ...) are accepted too (--help-all lists them).\n")
                 .arg(kUrlVariable, kKeyVariable, QDir::toNativeSeparators(configFilePath()),
                      QString::fromLatin1(kUrlField), QString::fromLatin1(kKeyField),
                      QDir::toNativeSeparators(sessionFilePath()), QDir::toNativeSeparators(debugLogFilePath()),
                      QDir::toNativeSeparators(windowStateFilePath()))
                 .arg(QDir::toNativeSeparators(systemConfigFilePath()));
}

bool looksLikeJwt(const QString& key)
{
    static const QRegularExpression jwt(QStringLiteral(R"(^[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+$)"));
    return jwt.match(key).hasMatch();
}

}  // namespace

// Gathers all problems, one per line, so that both settings can be corrected in one go. The texts
// are not trimmed here; loadSettings does that before calling. On success `settings` is set and
// `problem` stays empty; otherwise it is the other way round.
SettingsResult checkBackendSettings(const QString& urlText, const QString& anonKey)
{
    QStringList problems;
    if (urlText.isEmpty()) problems << QStringLiteral("The backend address is missing.");
    if (anonKey.isEmpty()) problems << QStringLiteral("The backend anonymous key is missing.");
    // Strict mode refuses a malformed address, where the default tolerant mode would try to repair
    // it. An empty text is reported as missing only, since the check below skips it.
    const QUrl url(urlText, QUrl::StrictMode);
    if (!urlText.isEmpty()) {
        const QString problem = urlProblem(url, urlText);
        if (!problem.isEmpty()) problems << problem;
    }
    if (!anonKey.isEmpty() && !looksLikeJwt(anonKey))
        problems << QStringLiteral("The backend anonymous key is not a JWT (three parts joined by dots).");
    SettingsResult result;
    result.url = urlText;
    result.anonKey = anonKey;
    if (problems.isEmpty())
        result.settings = BackendSettings{url, anonKey};
    else
        result.problem = problems.join(QLatin1Char('\n'));
    return result;
}

SettingsResult loadSettings(const QStringList& arguments, const QProcessEnvironment& environment,
                            const QString& configFile, const QString& systemConfigFile)
{
    QCommandLineParser parser;
    addSettingOptions(parser);
    // parse() reports a failure to the caller, whereas process() would print it and end the
    // program. This parser knows only the two settings, so Qt's own options must already be off
    // the list: "-platform" would be refused as unknown.
    if (!parser.parse(arguments)) {
        SettingsResult refused;
        refused.problem = parser.errorText();
        refused.error = refused.problem + QStringLiteral("\n\n") + howToSupply(configFile);
        return refused;
    }

    // The system-wide file first, so that the user's own takes precedence field by field.
    RawSettings raw;
    for (const QString& file : {systemConfigFile, configFile}) {
        // A broken file ends loading even when the environment or the command line would supply
        // both settings. The refused result leaves `url` and `anonKey` empty, whatever an earlier
        // file held.
        if (auto problem = readConfigFile(file, raw)) {
            SettingsResult refused;
            refused.problem = *problem;
            refused.error = *problem + QStringLiteral("\n\n") + howToSupply(configFile);
            return refused;
        }
    }
    // Tests presence, not content: a variable set to an empty text still replaces the file's
    // value, and the setting is then reported as missing unless the command line gives it.
    if (environment.contains(kUrlVariable)) raw.url = environment.value(kUrlVariable).trimmed();
    if (environment.contains(kKeyVariable)) raw.anonKey = environment.value(kKeyVariable).trimmed();
    // Applied last, so the command line wins. With the address in both files and in
    // --supabase-url, the option's value is the one left in `raw`.
    if (parser.isSet(kUrlOption)) raw.url = parser.value(kUrlOption).trimmed();
    if (parser.isSet(kKeyOption)) raw.anonKey = parser.value(kKeyOption).trimmed();

    SettingsResult result = checkBackendSettings(raw.url, raw.anonKey);
    if (!result.settings) result.error = result.problem + QStringLiteral("\n\n") + howToSupply(configFile);
    return result;
}

QString writeUserConfig(const QString& configFile, const BackendSettings& settings)
{
    // The folder may not exist on a first run, and QSaveFile does not create it. A failure here
    // shows up when the file is opened.
    QDir().mkpath(QFileInfo(configFile).absolutePath());
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure before
    // that leaves the previous configuration as it was.
    QSaveFile file(configFile);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("%1 cannot be written: %2").arg(QDir::toNativeSeparators(configFile), file.errorString());
    nlohmann::ordered_json json;
    json[kUrlField] = settings.url.toString().toStdString();
    json[kKeyField] = settings.anonKey.toStdString();
    file.write(QByteArray::fromStdString(json.dump(2)) + '\n');
    // Set before commit, so that the file holding the key already has owner-only access when it
    // takes its final name.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A failed write is remembered by QSaveFile and makes commit() return false, so the result of
    // write() needs no check of its own.
    if (!file.commit())
        return QStringLiteral("%1 cannot be written: %2").arg(QDir::toNativeSeparators(configFile), file.errorString());
    return {};
}

// Order decides the answer: help and version are looked at before the parse result, so "teq --help
// --bogus" prints the help with exit code 0, while "teq --bogus" gives the error, the help and
// exit code 2. An empty result means that the program should start.
std::optional<CommandLineAnswer> commandLineAnswer(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("TEQ: service sessions, office work, drive time and team chat of the agency, "
                       "kept in its Supabase backend."));
    // Qt's options are single-dash words (-platform xcb); ours are long, so both read as long.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    addSettingOptions(parser);
    addQtOptions(parser);
    const bool parsed = parser.parse(arguments);
    if (parser.isSet(help)) return CommandLineAnswer{helpText(parser)};
    // addHelpOption() adds --help-all as well, which lists Qt's options.
    if (parser.isSet(QStringLiteral("help-all"))) return CommandLineAnswer{helpText(parser) + qtOptionsText()};
    if (parser.isSet(version))
        return CommandLineAnswer{QStringLiteral("teq %1\n").arg(QCoreApplication::applicationVersion())};
    if (!parsed) return CommandLineAnswer{parser.errorText() + QStringLiteral("\n\n") + helpText(parser), 2};
    // A stray word is not a parse error to QCommandLineParser, so it has to be refused separately.
    if (!parser.positionalArguments().isEmpty())
        return CommandLineAnswer{QStringLiteral("teq takes no arguments but options: %1\n\n")
                                         .arg(parser.positionalArguments().join(QLatin1Char(' ')))
                                     + helpText(parser),
                                 2};
    return std::nullopt;
}

// The folder follows the organization and application names set on QCoreApplication. They must be
// set before the first call, and before commandLineAnswer too, whose help shows these paths. Only
// the path is computed; nothing is created.
QString configFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/teq.json");
}

QString systemConfigFilePath()
{
    // The user's own folder comes first; the rest are the system's (XDG_CONFIG_DIRS, /etc/xdg).
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    // Earlier folders win when several hold the file. Starting at 1 keeps the user's own folder
    // from being taken for a system-wide one.
    for (qsizetype i = 1; i < folders.size(); ++i) {
        const QString file = folders[i] + QStringLiteral("/TEQ/teq.json");
        if (QFileInfo::exists(file)) return file;
    }
    // Returned even when no such file exists: the help needs a path to show, and readConfigFile
    // passes over a missing file.
    return QStringLiteral("/etc/xdg/TEQ/teq.json");
}

QString windowStateFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/window.conf");
}

QString reportsStateFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/reports.conf");
}

// Kept in the application's data folder, apart from the configuration folder that holds teq.json;
// on Linux these are usually under ~/.local/share and ~/.config.
QString sessionFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/session.json");
}

QString debugLogFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/debug.log");
}

}  // namespace teq
