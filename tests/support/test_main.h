#pragma once
// Each test folder builds one program: a test file registers its class with TEQ_TEST_MAIN and the
// program runs the class of the file its first argument names (e.g. `app_tests test_formats`), with
// the remaining arguments for QtTest. One program per folder instead of one per file: each program
// costs a moc pass, a link and a precompiled header of its own.

#include <QObject>
#ifdef TEQ_TEST_WIDGETS
#include <QPalette>
#endif
#include <memory>

namespace teq::test {

using MakeTest = std::unique_ptr<QObject> (*)();

// Registers the test class of `sourceFile` (its __FILE__) under the file's name without extension.
bool registerTest(const char* sourceFile, MakeTest make);

#ifdef TEQ_TEST_WIDGETS
// A dark theme's palette, as a desktop set to one hands to every program. With
// TEQ_TEST_DARK_SYSTEM_PALETTE set, a widget test program starts with it (to look at screens so).
QPalette darkSystemPalette();
#endif

}  // namespace teq::test

#define TEQ_TEST_MAIN(TestClass)                                                                                       \
    namespace {                                                                                                        \
    const bool teqTestRegistered =                                                                                     \
        ::teq::test::registerTest(__FILE__, [] { return std::unique_ptr<QObject>(new TestClass); });                   \
    }
