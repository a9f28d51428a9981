/*
 * Sends a document's bytes to the helper program through its standard input and turns the way the
 * helper ends into an ExtractionResult. The three entry points form a chain: a path is opened as a
 * descriptor, the descriptor is checked and read into memory, and the bytes go to the child. The
 * child works in its own process group and scratch folder, and the call blocks until it has ended
 * by itself or was killed on cancel or timeout.
 */
#include "ExtractionProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitMemory = false; // the sanitizer reserves more address space than any limit
#else
constexpr bool kLimitMemory = true;
#endif
// The cast comes first so that the product is computed as rlim_t: 4294967296 does not fit a 32-bit
// int.
constexpr rlim_t kMaxAddressSpace = rlim_t(4) * 1024 * 1024 * 1024;

ExtractionResult failed(ExtractOutcome outcome, const QString& problem)
{
    ExtractionResult r;
    r.outcome = outcome;
    r.problem = problem;
    return r;
}

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

QString ExtractorProgram()
{
    const QDir here(QCoreApplication::applicationDirPath());
    // Beside the program, where it is installed (also below a moved prefix), and in a build
    // tree beside the tests' folder.
    for (const QString& candidate : {here.filePath(QStringLiteral("lumora-extract")),
                                     QStringLiteral(LUMORA_LIBEXEC_DIR "/lumora-extract"),
                                     here.filePath(QStringLiteral("../libexec/lumora/lumora-extract")),
                                     here.filePath(QStringLiteral("../bin/lumora-extract"))})
        if (QFileInfo(candidate).isExecutable())
            return QDir::cleanPath(candidate);
    return {};
}

ExtractionResult ExtractInChild(const QByteArray& bytes, const QString& fileName, const ExtractLimits& limits)
{
    if (bytes.size() > limits.maxBytes)
        return failed(ExtractOutcome::TooLarge, QStringLiteral("文件大于 %1 MB,不读取其内容").arg(limits.maxBytes >> 20));
    const QString program = limits.program.isEmpty() ? ExtractorProgram() : limits.program;
    if (program.isEmpty())
        return failed(ExtractOutcome::Failed, QStringLiteral("找不到读取文档内容的程序 lumora-extract"));
    // The scratch folder is made and removed here: a child that is ended cannot clean up.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return failed(ExtractOutcome::Failed, QStringLiteral("不能建立临时文件夹: %1").arg(scratch.errorString()));

    // Declared after the scratch folder and so destroyed before it: the process is gone when its
    // working folder is removed.
    QProcess child;
    child.setWorkingDirectory(scratch.path());
    // This runs in the child between fork and exec, where little more than plain system calls is
    // allowed. The group and the limit survive exec and pass to processes the helper starts.
    child.setChildProcessModifier([] {
        // A group of its own, so that a converter it starts is ended with it.
        ::setpgid(0, 0);
        if (kLimitMemory) {
            const rlimit memory{kMaxAddressSpace, kMaxAddressSpace};
            ::setrlimit(RLIMIT_AS, &memory);
        }
    });
    child.start(program, {QFileInfo(fileName).suffix(), QString::number(limits.maxChars)});
    if (!child.waitForStarted())
        return failed(ExtractOutcome::Failed, QStringLiteral("不能启动 %1: %2").arg(program, child.errorString()));
    // After a successful start the modifier has run too, so this process id is also the group id,
    // and kill with its negative reaches the whole group.
    const qint64 group = child.processId();
    // The bytes are queued here and sent during the waits below; the channel closes after the last
    // of them, which gives the helper its end of input.
    child.write(bytes);
    child.closeWriteChannel();
    // In short steps, so that a cancel is seen soon.
    QDeadlineTimer deadline(limits.timeoutMs);
    bool finished = false;
    // A wait lasts 100 ms or what is left of the deadline, but at least 1 ms: with 30 ms left it
    // is 30. A negative argument would wait without end.
    while (!finished && !deadline.hasExpired() && !(limits.cancel && *limits.cancel))
        finished = child.waitForFinished(int(std::min<qint64>(100, std::max<qint64>(1, deadline.remainingTime()))));
    if (!finished && limits.cancel && *limits.cancel) {
        ::kill(pid_t(-group), SIGKILL);
        child.waitForFinished(-1);
        return failed(ExtractOutcome::Cancelled, QStringLiteral("已取消"));
    }
    if (!finished) {
        ::kill(pid_t(-group), SIGKILL);
        child.waitForFinished(-1);
        return failed(ExtractOutcome::TimedOut,
                      QStringLiteral("读取内容超过 %1 秒,已停止").arg((limits.timeoutMs + 999) / 1000));
    }
    ::kill(pid_t(-group), SIGKILL); // whatever the helper left running
    const QString problem = QString::fromUtf8(child.readAllStandardError()).trimmed();
    if (child.exitStatus() != QProcess::NormalExit)
        return failed(ExtractOutcome::Failed, QStringLiteral("读取内容的程序异常终止"));
    switch (child.exitCode()) {
    case 0: {
        ExtractionResult r;
        r.text = QString::fromUtf8(child.readAllStandardOutput());
        return r;
    }
    case kExtractUnsupported:
        return failed(ExtractOutcome::Unsupported, problem);
    case kExtractBroken:
        return failed(ExtractOutcome::Broken, problem);
    default:
        return failed(ExtractOutcome::Failed,
                      problem.isEmpty() ? QStringLiteral("读取内容的程序出错(%1)").arg(child.exitCode()) : problem);
    }
}

ExtractionResult ExtractOpenFileInChild(int fd, const QString& shownPath, const QString& fileName,
                                        const ExtractLimits& limits)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return failed(ExtractOutcome::Failed, QStringLiteral("%1 不是普通文件").arg(shownPath));
    if (st.st_size > limits.maxBytes)
        return failed(ExtractOutcome::TooLarge, QStringLiteral("文件大于 %1 MB,不读取其内容").arg(limits.maxBytes >> 20));
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return failed(ExtractOutcome::Failed, QStringLiteral("%1: %2").arg(shownPath, file.errorString()));
    // One byte more than the limit is asked for, so that a file that grew after fstat is still
    // refused: ExtractInChild then sees a size above maxBytes and answers TooLarge.
    const QByteArray bytes = file.read(limits.maxBytes + 1);
    return ExtractInChild(bytes, fileName, limits);
}

ExtractionResult ExtractFileInChild(const QString& path, const QString& fileName, const ExtractLimits& limits)
{
    const QString shown = QDir::toNativeSeparators(path);
    // O_NOFOLLOW makes a symbolic link fail here, O_NONBLOCK keeps a named pipe without a writer
    // from blocking the open before the regular-file check can refuse it, and O_CLOEXEC keeps the
    // descriptor out of the helper.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failed(ExtractOutcome::Failed, QStringLiteral("不能打开 %1: %2").arg(shown, systemError(errno)));
    const ExtractionResult r = ExtractOpenFileInChild(fd, shown, fileName, limits);
    ::close(fd);
    return r;
}
