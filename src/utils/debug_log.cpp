/*
 * Writes each log line to stderr, to a file once one is set, and to a bounded list in memory.
 * debugLog masks the line once, before the first of these outputs, so all three get the same
 * masked text. Qt messages of one category reach it through messageHandler; the others go to the
 * handler installed before.
 */
#include "utils/debug_log.h"

#include <QDateTime>
#include <QFile>
#include <QtGlobal>
#include <QRegularExpression>
#include <QTextStream>
#include <cstdio>
#include <memory>

namespace teq {

namespace {

constexpr int kKeptLines = 2000;

struct LogState {
    std::unique_ptr<QFile> file;
    QStringList lines;
};

// Built on first use, so logging does not depend on the order in which static objects are set up.
LogState& state()
{
    static LogState log;
    return log;
}

// Access tokens and keys are JWTs: three base64url parts, the first two starting with "eyJ".
QString withoutTokens(const QString& line)
{
    static const QRegularExpression jwt(
        QStringLiteral(R"(eyJ[A-Za-z0-9_-]*\.eyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]*)"));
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
        const QString stamped =
            QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + safe;
        log.file->write(stamped.toUtf8() + '\n');
        // Flushed line by line, so that the file is up to date even if the program ends abruptly.
        log.file->flush();
    }
    log.lines.append(safe);
    if (log.lines.size() > kKeptLines) log.lines.removeFirst();
}

void setDebugLogFile(const QString& path)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        debugLog(QStringLiteral("Debug log file %1 cannot be written: %2")
                     .arg(path, file->errorString()));
        // The file set earlier, if there is one, stays in use.
        return;
    }
    state().file = std::move(file);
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
