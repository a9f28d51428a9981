#pragma once

#include "CliIo.h"

#include <QString>

namespace lumoradb {

// The progress line on standard error, drawn only when that is a terminal.
class ProgressLine
{
public:
    explicit ProgressLine(CliIo& io) : m_io(io), m_enabled(io.errIsTerminal()) {}
    ~ProgressLine() { clear(); }
    void show(const QString& text)
    {
        if (!m_enabled)
            return;
        m_io.err(QStringLiteral("\r\033[K") + text);
        m_shown = true;
    }
    void clear()
    {
        if (m_shown)
            m_io.err(QStringLiteral("\r\033[K"));
        m_shown = false;
    }

private:
    CliIo& m_io;
    bool m_enabled;
    bool m_shown = false;
};

} // namespace lumoradb
