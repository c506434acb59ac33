#include "utils/debug_log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>
#include <QRegularExpression>
#include <QTextStream>
#include <cstdio>
#include <memory>

namespace teq {

namespace {

constexpr int kKeptLines = 2000;
// The file is started afresh past this size; the last few are kept beside it (debug.log.1 …).
constexpr qint64 kMaxFileBytes = 2 * 1024 * 1024;
constexpr int kKeptFiles = 3;

struct LogState {
    std::unique_ptr<QFile> file;
    QString path;
    QStringList lines;
};

// Only its owner may read it: it names the people and clients of the agency.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

std::unique_ptr<QFile> openLogFile(const QString& path, QString* error = nullptr)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text, kOwnerOnly)) {
        if (error) *error = file->errorString();
        return nullptr;
    }
    file->setPermissions(kOwnerOnly);  // a file left by an earlier version may be readable by others
    return file;
}

// debug.log → debug.log.1 → … → debug.log.<kKeptFiles>, the oldest dropped.
void rotate(const QString& path)
{
    QFile::remove(path + QStringLiteral(".%1").arg(kKeptFiles));
    for (int i = kKeptFiles - 1; i >= 1; --i)
        QFile::rename(path + QStringLiteral(".%1").arg(i), path + QStringLiteral(".%1").arg(i + 1));
    QFile::rename(path, path + QStringLiteral(".1"));
}

// Built on first use, so logging does not depend on the order in which static objects are set up.
LogState& state()
{
    static LogState log;
    return log;
}

// Access tokens and keys are JWTs: three base64url parts, the first two starting with "eyJ".
QString withoutTokens(const QString& line)
{
    static const QRegularExpression jwt(QStringLiteral(R"(eyJ[A-Za-z0-9_-]*\.eyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]*)"));
    QString masked = line;
    masked.replace(jwt, QStringLiteral("[token]"));
    return masked;
}

}  // namespace

void debugLog(const QString& line)
{
    const QString safe = withoutTokens(line);
    const QByteArray utf8 = safe.toUtf8();
    std::fprintf(stderr, "%s\n", utf8.constData());
    std::fflush(stderr);

    LogState& log = state();
    if (log.file) {
        const QString stamped = QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + safe;
        log.file->write(stamped.toUtf8() + '\n');
        log.file->flush();
        if (log.file->size() > kMaxFileBytes) {
            log.file.reset();
            rotate(log.path);
            log.file = openLogFile(log.path);
        }
    }
    log.lines.append(safe);
    if (log.lines.size() > kKeptLines) log.lines.removeFirst();
}

void setDebugLogFile(const QString& path)
{
    if (QFileInfo(path).size() > kMaxFileBytes) rotate(path);
    QString error;
    auto file = openLogFile(path, &error);
    if (!file) {
        debugLog(QStringLiteral("Debug log file %1 cannot be written: %2").arg(path, error));
        return;
    }
    state().file = std::move(file);
    state().path = path;
}

namespace {
QtMessageHandler g_previousHandler = nullptr;

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && qstrcmp(context.category, "teq.supabase") == 0) {
        debugLog(message);
        return;
    }
    if (g_previousHandler) g_previousHandler(type, context, message);
}
}  // namespace

void routeLibraryMessagesToDebugLog()
{
    QtMessageHandler previous = qInstallMessageHandler(messageHandler);
    // On a second call the previous handler is messageHandler itself; storing it would make it
    // call itself without end for messages of other categories.
    if (previous != messageHandler) g_previousHandler = previous;
}

QStringList debugLogLines()
{
    return state().lines;
}

void clearDebugLogLines()
{
    state().lines.clear();
}

}  // namespace teq
