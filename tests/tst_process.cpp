// A program's process as setUpProcess leaves it, each case in a child of its own: closed
// standard descriptors held, signals ignored at the start left ignored, and a write past
// the file-size limit failing rather than ending the process.
#include "platform/filewrite.h"
#include "platform/process.h"
#include "platform/systemerror.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class TestProcess : public QObject
{
    Q_OBJECT

private slots:
    void closedDescriptorHeld_data();
    void closedDescriptorHeld();
    void signalAsAtStart_data();
    void signalAsAtStart();
    void writePastFileSizeLimitFails();

private:
    QTemporaryDir m_dir;
};

namespace {

// The wait status of a child that runs work and exits with what it returns.
int inChild(const std::function<int()> &work)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(work());
    int status = -1;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return status;
}

bool exitedWith(int status, int code)
{
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

} // namespace

void TestProcess::closedDescriptorHeld_data()
{
    QTest::addColumn<int>("closed"); // -1: none
    QTest::newRow("none") << -1;
    QTest::newRow("standard input") << 0;
    QTest::newRow("standard output") << 1;
    QTest::newRow("standard error") << 2;
}

// A closed one is held read-only, so that a write to it fails and no file opened later
// takes its number; an open one stays the file it was.
void TestProcess::closedDescriptorHeld()
{
    QFETCH(int, closed);
    const int status = inChild([closed] {
        struct stat before[3], after;
        for (int fd = 0; fd <= 2; ++fd)
            if (fd != closed && ::fstat(fd, &before[fd]) != 0)
                return 10 + fd;
        if (closed >= 0)
            ::close(closed);
        setUpProcess();
        for (int fd = 0; fd <= 2; ++fd) {
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags == -1 || ::fstat(fd, &after) != 0)
                return 20 + fd;
            if (fd == closed && ((flags & O_ACCMODE) != O_RDONLY || ::write(fd, "x", 1) != -1))
                return 30 + fd;
            if (fd != closed &&
                (after.st_dev != before[fd].st_dev || after.st_ino != before[fd].st_ino))
                return 40 + fd;
        }
        const int next = ::open("/dev/null", O_RDONLY);
        return next > 2 ? 0 : 50;
    });
    QVERIFY2(exitedWith(status, 0), qPrintable(QString::number(status, 16)));
}

void TestProcess::signalAsAtStart_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("ignored"); // when the process started, as under nohup
    for (const auto &[name, number] : {std::pair{"SIGINT", SIGINT}, std::pair{"SIGTERM", SIGTERM},
                                       std::pair{"SIGHUP", SIGHUP}}) {
        QTest::addRow("%s at its default", name) << number << false;
        QTest::addRow("%s ignored", name) << number << true;
    }
}

// A signal at its default still ends the program, with its status; one ignored stays so.
void TestProcess::signalAsAtStart()
{
    QFETCH(int, number);
    QFETCH(bool, ignored);
    const int status = inChild([number, ignored] {
        std::signal(number, ignored ? SIG_IGN : SIG_DFL);
        setUpProcess();
        std::raise(number);
        return 0;
    });
    if (ignored) {
        QVERIFY2(exitedWith(status, 0), qPrintable(QString::number(status, 16)));
    } else {
        QVERIFY2(status != -1 && WIFSIGNALED(status), qPrintable(QString::number(status, 16)));
        QCOMPARE(WTERMSIG(status), number);
    }
}

// Past the limit, writeReport says why, as on a full disk, and the program goes on.
void TestProcess::writePastFileSizeLimitFails()
{
    QVERIFY(m_dir.isValid());
    const QByteArray path = QFile::encodeName(m_dir.filePath("report"));
    const int status = inChild([path] {
        setUpProcess();
        rlimit small{};
        if (getrlimit(RLIMIT_FSIZE, &small) != 0)
            return 10;
        small.rlim_cur = 64;
        if (setrlimit(RLIMIT_FSIZE, &small) != 0)
            return 11;
        const Outcome written = writeReport(path, QByteArray(4096, 'x'));
        if (written.ok())
            return 12;
        return written.error == systemErrorText(EFBIG) ? 0 : 13;
    });
    QVERIFY2(exitedWith(status, 0), qPrintable(QString::number(status, 16)));
    QVERIFY(!QFile::exists(QFile::decodeName(path)));
}

QTEST_GUILESS_MAIN(TestProcess)
#include "tst_process.moc"
