// korimbel_fuzz: mutation fuzzing of what crosses the process boundary between the application and
// the engine.
//
//   korimbel_fuzz TARGET [--seed N] [--runs N] [--seconds S] [--corpus DIR] [--artifacts DIR]
//
// Targets:
//   models    every wire model's decoder and the engine-error check, fed damaged JSON
//   replies   EngineClient's operations against a local server that sends damaged replies
//   requests  the stand-in engine, on a throwaway library, fed damaged requests over a socket
//   record-requests --artifacts DIR   writes the request of every engine operation to DIR (seeds)
//
// Every corpus input runs first, unchanged; then mutated ones until --runs inputs or --seconds
// have passed (0 or -1: no limit of that kind). KORIMBEL_FUZZ_RUNS, KORIMBEL_FUZZ_SECONDS and
// KORIMBEL_FUZZ_SEED override the options, so a test's short run can be made long:
//
//   KORIMBEL_FUZZ_SECONDS=0 KORIMBEL_FUZZ_RUNS=1000000 ctest -R fuzz_models
//
// An input that faults, crashes or hangs is written to the artifact folder (one that ends the
// process in any other way is left there as "current-TARGET"); add it to the
// target's corpus (tests/fuzz/corpus/TARGET) once fixed, so it stays a regression case.
// Exit code: 0 clean, 1 a fault, 2 bad usage or set-up, 3 a hang; a sanitizer report ends the
// process with the sanitizer's own code.

#include "FuzzDriver.h"
#include "ModelTarget.h"
#include "ReplyTarget.h"
#include "RequestTarget.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("target"), QStringLiteral("models, replies or requests"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the mutations."), QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Inputs to run, corpus included."), QStringLiteral("N"), QStringLiteral("-1"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Time to run."), QStringLiteral("S"), QStringLiteral("5"));
    const QCommandLineOption corpus(QStringLiteral("corpus"), QStringLiteral("Folder of seed inputs."), QStringLiteral("DIR"));
    const QCommandLineOption artifacts(QStringLiteral("artifacts"), QStringLiteral("Folder for faulting inputs."), QStringLiteral("DIR"), QStringLiteral("."));
    parser.addOptions({seed, runs, seconds, corpus, artifacts});
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    FuzzOptions options;
    options.target = parser.positionalArguments().constFirst();
    options.seed = parser.value(seed).toULongLong();
    options.runs = parser.value(runs).toLongLong();
    options.seconds = parser.value(seconds).toDouble();
    options.artifactDir = parser.value(artifacts);
    options.corpusDir = parser.isSet(corpus) ? parser.value(corpus)
                                             : QStringLiteral(KORIMBEL_FUZZ_CORPUS_DIR "/") + options.target;

    std::unique_ptr<FuzzTarget> target;
    if (options.target == u"models") {
        target = std::make_unique<ModelTarget>();
    } else if (options.target == u"record-requests") {
        return ReplyTarget().recordRequests(parser.value(artifacts));
    } else if (options.target == u"replies") {
        target = std::make_unique<ReplyTarget>();
        options.maxLength = 1 << 18;
    } else if (options.target == u"requests") {
        target = std::make_unique<RequestTarget>();
        options.maxLength = 1 << 16;
    } else {
        std::fprintf(stderr, "korimbel_fuzz: no target \"%s\"\n", qPrintable(options.target));
        return 2;
    }
    return FuzzDriver(std::move(options), std::move(target)).run();
}
