#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <utility>

// A database or file-system failure that no rule of the command handles. It stops the command;
// the shared guard shows its message to the user.
class LumoraError : public std::exception
{
public:
    explicit LumoraError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
