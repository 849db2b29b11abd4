#pragma once

// Every tests/<folder> builds one executable holding all of the folder's QtTest classes; its first
// argument names the test to run (the file name without "tst_" and ".cpp"), the rest go to QtTest.
// One executable per folder keeps the number of (sanitizer) links small; one CTest test per file
// keeps the tests apart.
//
// A test file ends with KORIMBEL_TEST_MAIN(Class) or KORIMBEL_TEST_GUILESS_MAIN(Class) where a
// stand-alone test would use QTEST_MAIN or QTEST_GUILESS_MAIN (those define a main, which no longer
// links), or registers a main of its own with KORIMBEL_TEST_ENTRY(function). The folder's files
// are compiled together, so their file-local helpers need names of their own.

#include <QtTest>

namespace testing {

using TestEntry = int (*)(int argc, char **argv);

// Registers the test of a source file under that file's name; called before main.
bool registerTest(const char *sourceFile, TestEntry entry);

// The name the running test was started under, for a test that starts itself again.
QString currentTestName();

} // namespace testing

// Runs the class as QTEST_MAIN would, with the application that the executable's Qt modules call for.
#define KORIMBEL_TEST_WRAPPER(TestObject, ...)                                                     \
    namespace {                                                                                    \
    int runTest##TestObject(int argc, char **argv)                                                 \
    {                                                                                              \
        __VA_ARGS__                                                                                \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }                                                                                              \
    [[maybe_unused]] const bool registered##TestObject = testing::registerTest(__FILE__, runTest##TestObject); \
    }

#if defined(QT_WIDGETS_LIB)
#include <QApplication>
#define KORIMBEL_TEST_APPLICATION QApplication
#elif defined(QT_GUI_LIB)
#include <QGuiApplication>
#define KORIMBEL_TEST_APPLICATION QGuiApplication
#else
#define KORIMBEL_TEST_APPLICATION QCoreApplication
#endif

#define KORIMBEL_TEST_SETUP(Application)                                                           \
    Application app(argc, argv);                                                                   \
    app.setAttribute(Qt::AA_Use96Dpi, true);

#define KORIMBEL_TEST_MAIN(TestObject) KORIMBEL_TEST_WRAPPER(TestObject, KORIMBEL_TEST_SETUP(KORIMBEL_TEST_APPLICATION))
#define KORIMBEL_TEST_GUILESS_MAIN(TestObject) KORIMBEL_TEST_WRAPPER(TestObject, KORIMBEL_TEST_SETUP(QCoreApplication))

// For a test with a main of its own: `int function(int argc, char **argv)`.
#define KORIMBEL_TEST_ENTRY(function)                                                              \
    namespace {                                                                                    \
    [[maybe_unused]] const bool registered##function = testing::registerTest(__FILE__, function);  \
    }
