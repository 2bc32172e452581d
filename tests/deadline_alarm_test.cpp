// The deadline alarm ends a process that is stuck wherever it is, with the
// prepared report written as every other file is, and does nothing once it
// is disarmed.

#include "test_support.h"

#include "common/atomic_write.h"
#include "app/deadline_alarm.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray kReport = "{\"report\": \"deadline\"}\n";

enum class Stuck { Spinning, WaitingOnALock, BlockedInARead, Disarmed };

// What the child does after arming the alarm. Only async-signal-safe calls:
// the test process has threads, and the child is a copy of one of them.
[[noreturn]] void getStuck(Stuck how)
{
    switch (how) {
    case Stuck::Spinning:
        for (volatile unsigned long i = 0;; i = i + 1) {
        }
    case Stuck::WaitingOnALock: {
        static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
        pthread_mutex_lock(&lock);
        pthread_mutex_lock(&lock); // a normal mutex locked twice waits for ever
        break;
    }
    case Stuck::BlockedInARead: {
        int ends[2];
        if (::pipe(ends) == 0) {
            char byte;
            while (::read(ends[0], &byte, 1) != 0) {
            }
        }
        break;
    }
    case Stuck::Disarmed:
        break;
    }
    ::_exit(44);
}

struct ChildEnd
{
    bool exited = false;
    int status = -1;
    qint64 elapsedMs = 0;
};

ChildEnd runStuckChild(Stuck how, const PreparedWrite &report, quint32 deadlineMs)
{
    QElapsedTimer timer;
    timer.start();
    const pid_t child = ::fork();
    if (child == 0) {
        {
            const DeadlineAlarm alarm(Deadline(deadlineMs), report);
            if (!alarm.isArmed())
                ::_exit(43);
            if (how != Stuck::Disarmed)
                getStuck(how);
            const timespec wellBeforeTheDeadline{0, 100 * 1000 * 1000};
            ::nanosleep(&wellBeforeTheDeadline, nullptr);
        }
        const timespec pastTheDeadline{0, 600 * 1000 * 1000};
        ::nanosleep(&pastTheDeadline, nullptr);
        ::_exit(42);
    }
    ChildEnd end;
    if (child < 0)
        return end;
    // Generous: the deadline is a fraction of a second; a stuck child is killed.
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (timer.elapsed() > 10000) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        const timespec poll{0, 10 * 1000 * 1000};
        ::nanosleep(&poll, nullptr);
    }
    end.elapsedMs = timer.elapsed();
    end.exited = WIFEXITED(status);
    end.status = end.exited ? WEXITSTATUS(status) : -1;
    return end;
}

TEST(DeadlineAlarm, EndsAStuckProcessWithThePreparedReport)
{
    struct Case
    {
        const char *what;
        Stuck how;
        int status;
        bool written;
    };
    const Case cases[] = {
        {"spinning", Stuck::Spinning, 0, true},
        {"waiting on a lock", Stuck::WaitingOnALock, 0, true},
        {"blocked in a read", Stuck::BlockedInARead, 0, true},
        {"disarmed before the deadline", Stuck::Disarmed, 42, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(writeFileBytes(dir.filePath("r.json"), "old"));
        const int dirFd = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(dirFd, 0);
        const QByteArray name = "r.json";
        const ChildEnd end = runStuckChild(c.how, prepareWrite(dirFd, name, kReport), 300);
        ::close(dirFd);
        EXPECT_TRUE(end.exited) << "the child was killed: the alarm did not end it";
        EXPECT_EQ(end.status, c.status);
        EXPECT_LT(end.elapsedMs, 5000);
        EXPECT_EQ(readFileBytes(dir.filePath("r.json")), c.written ? kReport : QByteArray("old"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"r.json"})
            << "a temporary was left";
    }
}

} // namespace
