#pragma once

#include "CliIo.h"

#include <QQueue>
#include <QString>
#include <QStringList>

// The tool's streams in memory: standard input and the terminal are primed by the test.
class ScriptedIo final : public CliIo
{
public:
    QString stdoutText;
    QString stderrText;
    QQueue<QString> stdinLines;
    QQueue<QString> terminalLines;
    bool hasTerminal = true;
    bool stderrTerminal = false;
    QStringList prompts;

    void out(const QString& text) override { stdoutText += text; }
    void err(const QString& text) override { stderrText += text; }
    std::optional<QString> readLine() override
    {
        if (stdinLines.isEmpty())
            return std::nullopt;
        return stdinLines.dequeue();
    }
    std::optional<QString> readSecret(const QString& prompt) override
    {
        prompts << prompt;
        if (!hasTerminal || terminalLines.isEmpty())
            return std::nullopt;
        return terminalLines.dequeue();
    }
    bool errIsTerminal() override { return stderrTerminal; }
    QStringList outLines() const { return stdoutText.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};
