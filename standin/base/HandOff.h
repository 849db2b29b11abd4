#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QObject>
#include <QPromise>

#include <memory>
#include <type_traits>
#include <utility>

// Hands a future's result to `then` on `context`'s thread, once, whichever thread finishes it and
// whenever. Use it in place of QFuture::then: Qt 6.4's then() can drop or repeat a continuation
// attached while another thread finishes the future (a request never answered, or a crash on a
// promise already moved out). A watcher made on the context's thread sees a future finished
// before or after it was attached alike. A future canceled without a result cancels the returned
// one and `then` never runs. `context` must outlive the future.
template <typename T, typename Then>
auto handOff(QFuture<T> future, QObject *context, Then then) -> QFuture<std::invoke_result_t<Then, T>>
{
    using Result = std::invoke_result_t<Then, T>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> handed = promise->future();
    promise->start();
    QMetaObject::invokeMethod(context, [future = std::move(future), context, then = std::move(then), promise]() mutable {
        auto *watcher = new QFutureWatcher<T>(context);
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                         [watcher, then = std::move(then), promise]() mutable {
                             watcher->deleteLater();
                             if (watcher->future().resultCount() == 0) {
                                 promise->future().cancel();
                             } else if constexpr (std::is_void_v<Result>) {
                                 then(watcher->future().result());
                             } else {
                                 promise->addResult(then(watcher->future().result()));
                             }
                             promise->finish();
                         });
        watcher->setFuture(future);
    });
    return handed;
}
