// The main of every folder's test executable: runs the one test its first argument names.
#include "support/TestMain.h"

#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

std::map<std::string, testing::TestEntry> &registeredTests()
{
    static std::map<std::string, testing::TestEntry> tests;
    return tests;
}

QString runningTestName;

// "…/tests/store/tst_groups.cpp" → "groups", the name CTest knows the test by.
std::string testNameOf(const char *sourceFile)
{
    QString name = QFileInfo(QString::fromUtf8(sourceFile)).completeBaseName();
    if (name.startsWith(QLatin1String("tst_")))
        name.remove(0, 4);
    return name.toStdString();
}

int usage(const char *program)
{
    std::fprintf(stderr, "usage: %s TEST [QtTest options]\ntests:", program);
    for (const auto &[name, entry] : registeredTests())
        std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
}

} // namespace

bool testing::registerTest(const char *sourceFile, TestEntry entry)
{
    const auto [where, added] = registeredTests().emplace(testNameOf(sourceFile), entry);
    if (!added) {
        std::fprintf(stderr, "two tests are named %s\n", where->first.c_str());
        std::abort();
    }
    return true;
}

QString testing::currentTestName()
{
    return runningTestName;
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage(argv[0]);
    const auto test = registeredTests().find(argv[1]);
    if (test == registeredTests().end())
        return usage(argv[0]);
    runningTestName = QString::fromUtf8(argv[1]);
    // The test sees its options only, as if it were an executable of its own.
    std::vector<char *> arguments{argv[0]};
    arguments.insert(arguments.end(), argv + 2, argv + argc);
    arguments.push_back(nullptr);
    int count = int(arguments.size()) - 1;
    return test->second(count, arguments.data());
}
