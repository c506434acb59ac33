// No log line or error text of the library can carry a token or key: every logging statement
// and every thrown exception is scanned for identifiers that hold one (string literals aside).

#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest/QTest>

namespace {

QString librarySourceDir()
{
    return QStringLiteral(TEQ_SUPABASE_SOURCE_DIR);
}

QString withoutStringLiterals(QString code)
{
    static const QRegularExpression literal(QStringLiteral(R"("(?:[^"\\]|\\.)*")"));
    return code.replace(literal, QStringLiteral("\"\""));
}

// Each statement that starts with a logging macro or a throw, up to its semicolon.
QStringList suspectStatements(const QString& source)
{
    static const QRegularExpression start(
        QStringLiteral(R"(\b(q(C)?(Debug|Info|Warning|Critical|Fatal)\s*\(|throw\b))"));
    QStringList statements;
    auto match = start.globalMatch(source);
    while (match.hasNext()) {
        const auto m = match.next();
        const qsizetype end = source.indexOf(QLatin1Char(';'), m.capturedStart());
        statements << source.mid(m.capturedStart(), end - m.capturedStart());
    }
    return statements;
}

}  // namespace

class NoTokenLoggingTest : public QObject {
    Q_OBJECT
private slots:
    void noLogOrErrorMentionsASecret();
};

void NoTokenLoggingTest::noLogOrErrorMentionsASecret()
{
    static const QRegularExpression secret(
        QStringLiteral(R"(\w*(token|anonkey|apikey|authorization|bearer|password|jwt)\w*)"),
        QRegularExpression::CaseInsensitiveOption);
    const QDir dir(librarySourceDir());
    const QStringList files = dir.entryList({QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files);
    QVERIFY2(files.size() > 5, qPrintable(dir.absolutePath()));
    int scanned = 0;
    for (const QString& name : files) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString code = withoutStringLiterals(QString::fromUtf8(file.readAll()));
        for (const QString& statement : suspectStatements(code)) {
            ++scanned;
            const auto hit = secret.match(statement);
            QVERIFY2(!hit.hasMatch(), qPrintable(name + QStringLiteral(": ") + statement.simplified()));
        }
    }
    QVERIFY(scanned > 10);
}

TEQ_TEST_MAIN(NoTokenLoggingTest)
#include "test_no_token_logging.moc"
