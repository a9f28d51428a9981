#include <QFile>
#include <QRegularExpression>
#include <QtTest>

// The server steps of the README work when followed in the order they are written.
class TestReadme : public QObject
{
    Q_OBJECT

    QString m_server; // the section about a library on a PostgreSQL server

private Q_SLOTS:
    void initTestCase()
    {
        QFile readme(QStringLiteral(LUMORA_README));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        const qsizetype start = text.indexOf(QStringLiteral("## A library on a PostgreSQL server"));
        QVERIFY(start >= 0);
        m_server = text.mid(start, text.indexOf(QStringLiteral("\n## "), start + 1) - start);
    }

    // listen_addresses is read only when the server starts: a reload leaves it as it was.
    void listenAddressesIsFollowedByARestart()
    {
        const qsizetype listen = m_server.indexOf(QStringLiteral("listen_addresses"));
        QVERIFY(listen >= 0);
        const QString after = m_server.mid(listen);
        const qsizetype restart = after.indexOf(QStringLiteral("systemctl restart postgresql"));
        QVERIFY2(restart >= 0, "no restart after listen_addresses");
        QVERIFY(!after.left(restart).contains(QStringLiteral("systemctl reload")));
    }

    // init logs in to the server, so the password file comes before it.
    void passwordFileComesBeforeTheFirstCommandThatConnects()
    {
        const qsizetype pgpass = m_server.indexOf(QRegularExpression(QStringLiteral(">>? ~/\\.pgpass")));
        const qsizetype init = m_server.indexOf(QStringLiteral("lumoradb init --server"));
        const qsizetype copy = m_server.indexOf(QStringLiteral("lumoradb copy"));
        QVERIFY2(pgpass >= 0, "no step that writes ~/.pgpass");
        QVERIFY(init >= 0 && copy >= 0);
        QVERIFY(pgpass < init);
        QVERIFY(pgpass < copy);
        // The file must not be readable by others, or libpq ignores it.
        QVERIFY(m_server.mid(pgpass, 120).contains(QStringLiteral("chmod 0600 ~/.pgpass")));
    }
};

QTEST_GUILESS_MAIN(TestReadme)
#include "test_readme.moc"
