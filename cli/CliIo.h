#pragma once

#include <QString>

#include <optional>

// The tool's contact with its caller: the standard streams and the terminal. The real one
// works on the process's streams; tests drive the tool in-process through a scripted one.
class CliIo
{
public:
    virtual ~CliIo() = default;

    virtual void out(const QString& text) = 0; // standard output, UTF-8
    virtual void err(const QString& text) = 0; // standard error, UTF-8
    // The next line of standard input without its line end; nothing at end of input.
    virtual std::optional<QString> readLine() = 0;
    // Asks at the terminal with `prompt` and reads one line without echo; nothing when
    // there is no terminal to ask at or its input ended.
    virtual std::optional<QString> readSecret(const QString& prompt) = 0;
    // True when standard error is a terminal: only then a progress line is drawn.
    virtual bool errIsTerminal() = 0;
};

// The process's own streams; secrets are read from the controlling terminal.
class TerminalIo final : public CliIo
{
public:
    void out(const QString& text) override;
    void err(const QString& text) override;
    std::optional<QString> readLine() override;
    std::optional<QString> readSecret(const QString& prompt) override;
    bool errIsTerminal() override;
};
