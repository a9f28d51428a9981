#include "WriteTransaction.h"

#include "clsCurrentDb.h"
#include "AppState.h"

namespace {
QString savepointName(int level)
{
    return QStringLiteral("lumora_step_%1").arg(level);
}
} // namespace

WriteTransaction::WriteTransaction(clsCurrentDb& db, WriteScope scope)
    : m_db(db), m_level(db.m_writeDepth + 1), m_outerScope(db.m_writeScope)
{
    if (m_level == 1) {
        m_db.beginWrite(scope);
    } else {
        // Sent with the step's first statement: a step that sends none costs no round trip.
        m_db.sendLater(QStringLiteral("SAVEPOINT ") + savepointName(m_level));
        if (scope == WriteScope::Library && m_outerScope != WriteScope::Library) {
            try {
                m_db.widenWrite();
            } catch (const LumoraError&) {
                // The outer step goes on as it was.
                try {
                    m_db.control(QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepointName(m_level));
                    m_db.control(QStringLiteral("RELEASE SAVEPOINT ") + savepointName(m_level));
                } catch (const LumoraError&) {
                }
                throw;
            }
        }
    }
    m_db.m_writeDepth = m_level;
}

WriteTransaction::~WriteTransaction()
{
    if (m_done)
        return;
    // A failure of the rollback itself leaves nothing to do: the engine drops an unfinished
    // transaction when the connection closes.
    try {
        if (m_level == 1) {
            m_db.rollbackWrite();
        } else if (!m_db.takeBack(QStringLiteral("SAVEPOINT ") + savepointName(m_level))) {
            // At once: the rollback gives up what the step took (the keys of its items).
            m_db.control(QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepointName(m_level));
            m_db.sendLater(QStringLiteral("RELEASE SAVEPOINT ") + savepointName(m_level));
        }
    } catch (const LumoraError&) {
    }
    m_db.m_writeDepth = m_level - 1;
    if (m_level > 1)
        m_db.m_writeScope = m_outerScope; // the rollback gave the wider lock back
}

void WriteTransaction::commit(const StepLanded& landed)
{
    if (m_done || m_db.m_writeDepth != m_level)
        throw LumoraError(QStringLiteral("写入事务的提交顺序有误。"));
    if (m_level == 1)
        m_db.commitWrite(landed);
    else if (!m_db.takeBack(QStringLiteral("SAVEPOINT ") + savepointName(m_level)))
        // Its failure (the connection lost) would fail the outer step's next statement anyway.
        m_db.sendLater(QStringLiteral("RELEASE SAVEPOINT ") + savepointName(m_level));
    m_done = true;
    m_db.m_writeDepth = m_level - 1;
}
