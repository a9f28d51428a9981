#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString AppId = QStringLiteral("org.example.lumora");

struct Run
{
    int code = -1;
    QString output; // standard output and error together
};

Run run(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(240000))
        return {-1, QStringLiteral("%1 did not finish: %2").arg(program, p.errorString())};
    const QString out = QString::fromUtf8(p.readAll());
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, out};
}

// The keys of the [Desktop Entry] group of a desktop file.
QHash<QString, QString> desktopEntry(const QString& file)
{
    QHash<QString, QString> keys;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return keys;
    bool inGroup = false;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line == QLatin1String("[Desktop Entry]");
        const int eq = line.indexOf(QLatin1Char('='));
        if (inGroup && eq > 0)
            keys.insert(line.left(eq), line.mid(eq + 1));
    }
    return keys;
}

} // namespace

// Installs the build into a temporary root as a package would, and looks at the result the way
// the desktop does.
class TestInstall : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QString usr(const QString& path) const { return m_root.filePath(QStringLiteral("usr/") + path); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DESTDIR"), m_root.path());
        const Run install = run(QStringLiteral(LUMORA_CMAKE),
                                {QStringLiteral("--install"), QStringLiteral(LUMORA_BUILD_DIR),
                                 QStringLiteral("--prefix"), QStringLiteral("/usr")},
                                env);
        QVERIFY2(install.code == 0, qPrintable(install.output));
    }

    void programsAreInTheSearchPath()
    {
        for (const QString& program : {QStringLiteral("bin/lumora"), QStringLiteral("bin/lumoradb")}) {
            const QFileInfo info(usr(program));
            QVERIFY2(info.isFile() && info.isExecutable(), qPrintable(info.filePath()));
        }
        const Run help = run(usr(QStringLiteral("bin/lumoradb")), {QStringLiteral("--help")});
        QCOMPARE(help.code, 0);
        QVERIFY2(help.output.startsWith(QStringLiteral("Usage: lumoradb")), qPrintable(help.output));
        // Nothing of the build's own (tests, benchmarks, static libraries) comes along.
        QCOMPARE(QDir(usr(QStringLiteral("bin"))).entryList(QDir::Files),
                 QStringList({QStringLiteral("lumora"), QStringLiteral("lumoradb")}));
        QVERIFY(!QFileInfo::exists(usr(QStringLiteral("lib"))));
        QVERIFY(!QFileInfo::exists(usr(QStringLiteral("include"))));
    }

    // The menu finds the entry, starts its program and shows its icon in both languages.
    void desktopEntryStartsTheInstalledProgram()
    {
        const QString file = usr(QStringLiteral("share/applications/") + AppId + QStringLiteral(".desktop"));
        QVERIFY(QFileInfo::exists(file));
        const Run validate = run(QStringLiteral("desktop-file-validate"), {file});
        QVERIFY2(validate.code == 0 && validate.output.trimmed().isEmpty(), qPrintable(validate.output));

        const auto keys = desktopEntry(file);
        QCOMPARE(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(keys.value(QStringLiteral("Name")), QStringLiteral("Lumora"));
        QVERIFY(keys.value(QStringLiteral("Name[zh_CN]")).contains(QStringLiteral("积件")));
        QVERIFY(keys.value(QStringLiteral("Categories"))
                    .split(QLatin1Char(';'))
                    .contains(QStringLiteral("Education")));
        QCOMPARE(keys.value(QStringLiteral("Terminal")), QStringLiteral("false"));
        const QString exec = keys.value(QStringLiteral("Exec")).section(QLatin1Char(' '), 0, 0);
        QVERIFY2(QFileInfo(usr(QStringLiteral("bin/") + exec)).isExecutable(), qPrintable(exec));
        QCOMPARE(keys.value(QStringLiteral("Icon")), AppId);
    }

    void iconIsInTheHicolorTheme()
    {
        const QString theme = usr(QStringLiteral("share/icons/hicolor/"));
        QFile svg(theme + QStringLiteral("scalable/apps/") + AppId + QStringLiteral(".svg"));
        QVERIFY(svg.open(QIODevice::ReadOnly));
        QVERIFY(svg.readAll().contains("<svg"));
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const QString png =
                theme + QStringLiteral("%1x%1/apps/").arg(size) + AppId + QStringLiteral(".png");
            const QImage image(png);
            QVERIFY2(!image.isNull(), qPrintable(png));
            QCOMPARE(image.size(), QSize(size, size));
        }
    }

    void metainfoNamesTheDesktopEntry()
    {
        const QString file = usr(QStringLiteral("share/metainfo/") + AppId + QStringLiteral(".metainfo.xml"));
        const Run validate = run(QStringLiteral("appstreamcli"),
                                 {QStringLiteral("validate"), QStringLiteral("--no-net"), file});
        QVERIFY2(validate.code == 0, qPrintable(validate.output));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString xml = QString::fromUtf8(f.readAll());
        QVERIFY(xml.contains(QStringLiteral("<id>") + AppId + QStringLiteral("</id>")));
        const auto launchable =
            QRegularExpression(QStringLiteral("<launchable type=\"desktop-id\">([^<]+)</launchable>"))
                .match(xml);
        QVERIFY(launchable.hasMatch());
        QVERIFY(QFileInfo::exists(usr(QStringLiteral("share/applications/")) + launchable.captured(1)));
    }

    void manualPageOfTheTool()
    {
        const Run page = run(QStringLiteral("gzip"),
                             {QStringLiteral("-dc"), usr(QStringLiteral("share/man/man1/lumoradb.1.gz"))});
        QCOMPARE(page.code, 0);
        QVERIFY(page.output.startsWith(QStringLiteral(".TH LUMORADB 1")));
        QVERIFY(page.output.contains(QStringLiteral("init")));
    }

    // The Debian package holds the installed files and depends on what Qt loads at run time,
    // beside the libraries that the programs link.
    void debianPackage()
    {
        QTemporaryDir out;
        const Run pack =
            run(QStringLiteral(LUMORA_CPACK),
                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out.path(),
                 QStringLiteral("--config"), QStringLiteral(LUMORA_BUILD_DIR "/CPackConfig.cmake")});
        QVERIFY2(pack.code == 0, qPrintable(pack.output));
        const QStringList debs = QDir(out.path()).entryList({QStringLiteral("lumora_*.deb")}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        const QString deb = out.filePath(debs.first());

        const Run depends =
            run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
        QCOMPARE(depends.code, 0);
        QStringList names;
        for (const QString& d : depends.output.split(QLatin1Char(',')))
            names << d.trimmed().section(QLatin1Char(' '), 0, 0);
        for (const char* needed :
             {"libqt6sql6-sqlite", "libqt6sql6-psql", "qt6-qpa-plugins", "qt6-translations-l10n", "fonts-noto-cjk",
              "gstreamer1.0-plugins-good", "libqt6widgets6", "libqt6multimedia6", "libssl3", "libsqlite3-0"})
            QVERIFY2(names.contains(QLatin1String(needed)),
                     qPrintable(QStringLiteral("%1 in %2").arg(QLatin1String(needed), depends.output)));

        const Run contents = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
        QCOMPARE(contents.code, 0);
        for (const QString& path :
             {QStringLiteral("./usr/bin/lumora"), QStringLiteral("./usr/bin/lumoradb"),
              QStringLiteral("./usr/share/applications/") + AppId + QStringLiteral(".desktop"),
              QStringLiteral("./usr/share/icons/hicolor/48x48/apps/") + AppId + QStringLiteral(".png"),
              QStringLiteral("./usr/share/metainfo/") + AppId + QStringLiteral(".metainfo.xml"),
              QStringLiteral("./usr/share/man/man1/lumoradb.1.gz")})
            QVERIFY2(contents.output.contains(QLatin1Char(' ') + path + QLatin1Char('\n')), qPrintable(path));
    }
};

QTEST_MAIN(TestInstall)
#include "test_install.moc"
