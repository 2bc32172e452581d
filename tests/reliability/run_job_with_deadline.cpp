// Runs one job as the tool does, but with the deadline given on the command
// line, so that a test can see what happens when a stage outlives it
// without waiting 20 s. Unlike the tool it leaves Qt's thread pool as Qt
// sets it (see app/qt_pool_threads.h), so that under a process limit the
// job can be made to wait inside Qt past its deadline.
//   vantrel-run-job-with-deadline DEADLINE_MS INPUT OUTPUT OUTPUT_DIR

#include "app/run_job.h"

#include <QGuiApplication>

#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 5)
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    const quint32 deadlineMs = quint32(std::strtoul(argv[1], nullptr, 10));
    return runJob(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]), allScopes(),
                  deadlineMs);
}
