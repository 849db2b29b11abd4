#pragma once

#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <functional>

class LibraryStore;

// The store operations that connect the windows to a library: the launch bootstrap, opening a
// library, retrying a failed connection, saving a copy and naming a library. The windows call them
// through these functions rather than on the store directly, so that widget tests can stand in for
// the engine connection and watch what the windows ask for.
struct LibraryConnection {
    std::function<QCoro::Task<>()> bootstrap;
    std::function<QCoro::Task<>(QUrl)> openLibrary;
    std::function<QCoro::Task<>()> retryConnection;
    std::function<QCoro::Task<bool>(QUrl)> saveLibraryAs;
    std::function<QCoro::Task<>(QString)> renameLibrary;

    // The operations as the store provides them.
    static LibraryConnection forStore(LibraryStore *store);
};

// Runs an operation to its end with nobody waiting for it. Failures are swallowed: the store reports
// them through its status and message line.
QCoro::Task<> runDetached(std::function<QCoro::Task<>()> operation);
