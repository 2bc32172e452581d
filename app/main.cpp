#include "app/command_line.h"

#include <QGuiApplication>
#include <QStringList>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// The tool's whole report is its exit status and its files, so Qt's own
// diagnostics (missing runtime directory, font and plugin warnings) are dropped.
void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

// Decoder libraries write some errors straight to the standard streams
// (libpng prints "libpng error: ..." for a truncated file), past any Qt
// message handler, so both streams go to the null device.
void silenceStandardStreams()
{
#ifndef Q_OS_WIN
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0)
        return;
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO)
        ::close(null);
#endif
}

QStringList argumentList(int argc, char **argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

int main(int argc, char **argv)
{
    silenceStandardStreams();
    qInstallMessageHandler(dropMessage);

    // Without a display, "offscreen" still draws text through fontconfig;
    // "xcb" would abort when DISPLAY names a display that cannot be reached.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // The application object only gets the program name: Qt would otherwise
    // take arguments such as "-platform" or "-reverse" out of the list, and
    // the command line must see exactly what it was given.
    const QStringList arguments = argumentList(argc, argv);
    int qtArgc = 1;
    char fallbackName[] = "vantrel";
    char *qtArgv[] = {argc > 0 ? argv[0] : fallbackName, nullptr};
    QGuiApplication application(qtArgc, qtArgv);

    return parseAndRun(arguments);
}
