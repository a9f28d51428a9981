#include "CliDesktop.h"

#include "AppState.h"

namespace {
const QString kDuplicateQuestion = QStringLiteral("库里已经有同名文件 ");
} // namespace

void CliDesktop::beginFile()
{
    m_duplicateAsked = false;
    m_overwrite = false;
    m_notices.clear();
}

int CliDesktop::messageBox(const QString&, const QString& text, int flags)
{
    if (text.startsWith(kDuplicateQuestion)) {
        m_duplicateAsked = true;
        m_overwrite = m_policy == DuplicatePolicy::Overwrite;
        return m_overwrite ? Msg::IdYes : Msg::IdNo;
    }
    m_notices << text;
    // Nobody is there to agree: every other question gets its negative answer.
    switch (flags & Msg::ButtonMask) {
    case Msg::YesNo: return Msg::IdNo;
    case Msg::OkCancel: return Msg::IdCancel;
    default: return Msg::IdOk;
    }
}

QString CliDesktop::inputBox(const QString&, const QString&, const QString&)
{
    // A new name is given by the import itself (ImportBatch::OnDuplicate::Rename): any question
    // for a text gets no answer.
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
