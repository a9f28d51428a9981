/*
 * Connects the tool with the process's standard streams and its controlling terminal. Text goes
 * out as UTF-8 and is flushed at each call. A secret is read from /dev/tty, which leaves standard
 * input free for piped data; while it is typed, two globals keep the terminal state for the signal
 * handler.
 */
#include "CliIo.h"

#include <QByteArray>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal state to put back when an interrupt arrives while echo is off.
int g_ttyFd = -1;
struct termios g_savedTty;

void restoreTtyAndReraise(int sig)
{
    if (g_ttyFd >= 0)
        tcsetattr(g_ttyFd, TCSAFLUSH, &g_savedTty);
    // The default action must be back before the raise, or the signal would only reach this
    // handler again.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void writeAll(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// An empty line gives an empty array, while end of input before any byte gives nothing; a last
// line without a line end still counts.
std::optional<QByteArray> readLineFrom(FILE* stream)
{
    QByteArray line;
    int c;
    bool any = false;
    while ((c = std::fgetc(stream)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.append(char(c));
    }
    if (!any)
        return std::nullopt;
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

void TerminalIo::out(const QString& text)
{
    writeAll(stdout, text);
}

void TerminalIo::err(const QString& text)
{
    writeAll(stderr, text);
}

std::optional<QString> TerminalIo::readLine()
{
    const auto line = readLineFrom(stdin);
    if (!line)
        return std::nullopt;
    return QString::fromUtf8(*line);
}

std::optional<QString> TerminalIo::readSecret(const QString& prompt)
{
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    FILE* tty = ::fdopen(fd, "r+");
    if (!tty) {
        ::close(fd);
        return std::nullopt;
    }
    // Echo goes off before the prompt shows: whatever is typed after it is never echoed.
    struct termios saved;
    const bool haveAttrs = tcgetattr(fd, &saved) == 0;
    void (*previousInt)(int) = SIG_DFL;
    void (*previousTerm)(int) = SIG_DFL;
    if (haveAttrs) {
        // The state is stored before the descriptor and both before the handlers, since the
        // handler restores as soon as g_ttyFd is 0 or more.
        g_savedTty = saved;
        g_ttyFd = fd;
        previousInt = std::signal(SIGINT, restoreTtyAndReraise);
        previousTerm = std::signal(SIGTERM, restoreTtyAndReraise);
        struct termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // ECHONL still echoes the Enter key, so the next output starts on a new line.
        quiet.c_lflag |= ECHONL;
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    writeAll(tty, prompt);
    const auto line = readLineFrom(tty);
    if (haveAttrs) {
        tcsetattr(fd, TCSAFLUSH, &saved);
        g_ttyFd = -1;
        std::signal(SIGINT, previousInt);
        std::signal(SIGTERM, previousTerm);
    } else {
        writeAll(tty, QStringLiteral("\n"));
    }
    std::fclose(tty);
    if (!line)
        return std::nullopt;
    return QString::fromUtf8(*line);
}

bool TerminalIo::errIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}
