#include "CliDesktop.h"

#include "AppState.h"

int CliDesktop::messageBox(const QString&, const QString&, int flags)
{
    // Nobody is there to agree: every question gets its negative answer.
    switch (flags & Msg::ButtonMask) {
    case Msg::YesNo: return Msg::IdNo;
    case Msg::OkCancel: return Msg::IdCancel;
    default: return Msg::IdOk;
    }
}

QString CliDesktop::inputBox(const QString&, const QString&, const QString&)
{
    // Nobody is there to type: any question for a text gets no answer.
    return QString();
}

bool CliDesktop::startProcess(const QString&, const QStringList&, QString* error)
{
    if (error)
        *error = QStringLiteral("the command-line tool starts no programs");
    return false;
}

ScopedCliDesktop::ScopedCliDesktop()
{
    // The replaced seam stays alive, owned here, so the new one can ask it for the clock.
    auto seam = std::make_unique<CliDesktop>(desktop());
    m_seam = seam.get();
    m_previous = setDesktop(std::move(seam));
}

ScopedCliDesktop::~ScopedCliDesktop()
{
    setDesktop(std::move(m_previous));
}
