#include "app/tool_main.h"

#include "common/native_file_name.h"
#include "app/command_line.h"
#include "app/process_environment.h"
#include "app/qt_pool_threads.h"
#include "app/run_resources.h"
#include "common/thread_budget.h"

#include <QGuiApplication>
#include <QStringList>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The tool's whole report is its exit status and its files, so Qt's own
// diagnostics (missing runtime directory, font and plugin warnings) are dropped.
void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

// Decoder libraries write some errors straight to the standard streams
// (libpng prints "libpng error: ..." for a truncated file), past any Qt
// message handler, so both streams go to the null device; standard output
// stays only for the answer to --version or --help, which starts no decoder.
void silenceStandardStreams(bool keepStandardOutput)
{
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0)
        return;
    if (!keepStandardOutput)
        ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO)
        ::close(null);
}

// What the process was asked about itself, when this tool answers it.
InformationRequest answeredRequest(int argc, char **argv)
{
    return kThisTool.answersInformationRequests ? informationRequest(argc, argv) : InformationRequest::None;
}

// A file that grows past RLIMIT_FSIZE, or a closed pipe, would end the
// process by a signal; as ignored signals they make the write fail, and a
// failed write is exit status 1.
void ignoreWriteSignals()
{
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

// The tool never shows a window, so it runs on the offscreen platform with
// Qt's own theme, where every run draws the same pictures; whatever the
// environment asked for (a desktop's platform or theme, warnings made fatal)
// went with the other QT_ variables before any library started.
void settleQtEnvironment()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Runs from the executable's pre-initialisation array, which the dynamic
// loader calls before the constructors of any library: Qt reads some of
// its variables there (QT_HASH_SEED, which it reports on the standard
// error stream, and QT_NO_CPU_FEATURE), and GLib and libgomp print there
// when asked by theirs. A restart with a cleaned environment would come too
// late for what the first start has already printed. The entries are taken
// out of the array that environ points to, so getenv() never sees them.
void settleBeforeLibraries(int argc, char **argv, char **environment)
{
    silenceStandardStreams(answeredRequest(argc, argv) != InformationRequest::None);
    dropVariablesThatChangeARun(environment);
}

[[maybe_unused]] __attribute__((section(".preinit_array"), used)) void (*const kSettleBeforeLibraries)(
    int, char **, char **) = settleBeforeLibraries;

// Names are byte strings: one that is not valid UTF-8 must still open the
// file it names.
QStringList argumentList(int argc, char **argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments << decodeFileNameArgument(QByteArray(argv[i]));
    return arguments;
}

} // namespace

int toolMain(int argc, char **argv)
{
    ignoreWriteSignals();
    if (const InformationRequest request = answeredRequest(argc, argv); request != InformationRequest::None)
        return answerInformationRequest(QString::fromUtf8(kThisTool.name), kThisTool.formats, request);
    qInstallMessageHandler(dropMessage);
    settleQtEnvironment();
    if (!reserveDescriptors(descriptorsForARun()) || !reserveAddressSpace(addressSpaceForARun())
        || !settleFontConfiguration())
        return 1;
    // The run's one thread budget, decided here before anything else runs.
    const int processors = allowedProcessors();
    const QtPoolThreads poolThreads = startQtPoolThreads(processors);
    if (!poolThreads.canDraw())
        return 1;
    const ThreadBudget threads{processors, poolThreads.known ? poolThreads.running : 0};

    // The application object only gets the program name: Qt would otherwise
    // take arguments such as "-platform" or "-reverse" out of the list, and
    // the command line must see exactly what it was given.
    const QStringList arguments = argumentList(argc, argv);
    int qtArgc = 1;
    char fallbackName[] = "vantrel";
    char *qtArgv[] = {argc > 0 ? argv[0] : fallbackName, nullptr};
    QGuiApplication application(qtArgc, qtArgv);

    const int status = parseAndRun(arguments, kThisTool.outputs, threads);
    if (!poolThreads.mayShutDownQt())
        ::_exit(status);
    return status;
}
