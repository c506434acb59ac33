// The main of a test folder's program; see test_main.h.

#include "test_main.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEQ_CHECK_LEAKS_IN_MAIN
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define TEQ_CHECK_LEAKS_IN_MAIN
#endif
#ifdef TEQ_CHECK_LEAKS_IN_MAIN
#include <sanitizer/lsan_interface.h>
#endif

#include <QFileInfo>
#include <QTest>
#include <cstdio>
#include <map>

#ifdef TEQ_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace teq::test {

namespace {

std::map<QString, MakeTest>& registeredTests()
{
    static std::map<QString, MakeTest> tests;
    return tests;
}

int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s <test> [QtTest options]\ntests:\n", program);
    for (const auto& [name, make] : registeredTests()) std::fprintf(stderr, "  %s\n", qPrintable(name));
    return 2;
}

}  // namespace

#ifdef TEQ_TEST_WIDGETS
QPalette darkSystemPalette()
{
    const QColor window(0x2B, 0x2B, 0x2B);
    const QColor base(0x1E, 0x1E, 0x1E);
    const QColor text(0xF0, 0xF0, 0xF0);
    QPalette dark(text, window, window.lighter(150), window.darker(150), window.lighter(120), text, text, base, window);
    dark.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3A));
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::Highlight, QColor(0x3D, 0xAE, 0xE9));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    dark.setColor(QPalette::PlaceholderText, QColor(0x9E, 0x9E, 0x9E));
    dark.setColor(QPalette::ToolTipBase, base);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x70, 0x70, 0x70));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x70, 0x70, 0x70));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x70, 0x70));
    return dark;
}
#endif

bool registerTest(const char* sourceFile, MakeTest make)
{
    registeredTests()[QFileInfo(QString::fromUtf8(sourceFile)).completeBaseName()] = make;
    return true;
}

}  // namespace teq::test

int main(int argc, char** argv)
{
    using namespace teq::test;
    const auto found = argc > 1 ? registeredTests().find(QString::fromLocal8Bit(argv[1])) : registeredTests().end();
    if (found == registeredTests().end()) return usage(argv[0]);
    // From here on the program looks to Qt as the test's own program would: the test's name is argv[0].
    --argc;
    ++argv;
    TestApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
#ifdef TEQ_TEST_WIDGETS
    if (qEnvironmentVariableIsSet("TEQ_TEST_DARK_SYSTEM_PALETTE")) QApplication::setPalette(darkSystemPalette());
#endif
    const std::unique_ptr<QObject> test = found->second();
    const int failures = QTest::qExec(test.get(), argc, argv);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
#ifdef TEQ_CHECK_LEAKS_IN_MAIN
    // Leaks are looked for here, with the application alive, rather than at exit: there the
    // support code's static network managers are torn down after the application, and Qt leaves
    // parts of their connections behind in a way that depends on timing.
    __lsan_do_leak_check();
#endif
    return failures;
}
