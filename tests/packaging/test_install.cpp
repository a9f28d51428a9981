/*
 * Installs the build once with cmake --install into a temporary root, then checks the resulting
 * tree with the tools a Linux desktop or distribution would use. initTestCase fills the tree, and
 * the tests after it find their files through usr(). External programs, the installed ones
 * included, are started through run(), which folds a failed start, a crash and a timeout into the
 * code -1. debianPackage stands apart: it packs the build directory again with CPack and looks
 * into the package instead of the tree.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The desktop file, the icons and the metainfo file are all named after this id, and the Icon key
// has to equal it.
const QString AppId = QStringLiteral("org.example.lumora");

struct Run
{
    // Stays -1 when there is no valid exit code, so a comparison with 0 also fails for a program
    // that is not installed.
    int code = -1;
    QString output; // standard output and error together
};

Run run(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    // One readAll then returns both channels, so a test that wants clean output also notices
    // anything written to standard error.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    // The limit is four minutes. A program that could not be started gets here too, at once, and
    // errorString tells the two cases apart. One that is still running is killed when p is
    // destroyed.
    if (!p.waitForFinished(240000))
        return {-1, QStringLiteral("%1 did not finish: %2").arg(program, p.errorString())};
    const QString out = QString::fromUtf8(p.readAll());
    // exitCode means nothing after a crash, so a crash is reported as -1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, out};
}

// The keys of the [Desktop Entry] group of a desktop file.
QHash<QString, QString> desktopEntry(const QString& file)
{
    QHash<QString, QString> keys;
    QFile f(file);
    // An unreadable file gives an empty hash, and the comparisons of the caller then fail on empty
    // values.
    if (!f.open(QIODevice::ReadOnly))
        return keys;
    bool inGroup = false;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        // Any group header switches the state, so keys of a later group, such as the Name of an
        // extra action, cannot overwrite those of the main one. A line like Name[zh_CN]=x does not
        // start with the bracket and is read as a key.
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line == QLatin1String("[Desktop Entry]");
        // The first equals sign splits the line, so a value may contain more of them: Exec=a b=c
        // gives the key Exec and the value "a b=c". An index of -1 (no sign) or 0 (no key) skips
        // the line.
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
    // Joins DESTDIR and the prefix /usr as the installation does: bin/lumora becomes
    // usr/bin/lumora below the temporary root.
    QString usr(const QString& path) const { return m_root.filePath(QStringLiteral("usr/") + path); }

private Q_SLOTS:
    // Qt Test calls this before the tests and runs none of them if it fails, so they can rely on a
    // complete tree.
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // CMake puts DESTDIR in front of the prefix. Without it the command below would write into
        // the real /usr of the machine.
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
        // The output has to begin with the usage line, so a warning printed ahead of it fails as
        // well.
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
        // The validator can exit with 0 and still print warnings or hints, so its output has to be
        // empty too.
        const Run validate = run(QStringLiteral("desktop-file-validate"), {file});
        QVERIFY2(validate.code == 0 && validate.output.trimmed().isEmpty(), qPrintable(validate.output));

        const auto keys = desktopEntry(file);
        QCOMPARE(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(keys.value(QStringLiteral("Name")), QStringLiteral("Lumora"));
        QVERIFY(keys.value(QStringLiteral("Name[zh_CN]")).contains(QStringLiteral("积件")));
        // The value is a list with semicolons. Splitting it compares whole entries, so a longer
        // category that merely contains the word does not count.
        QVERIFY(keys.value(QStringLiteral("Categories"))
                    .split(QLatin1Char(';'))
                    .contains(QStringLiteral("Education")));
        QCOMPARE(keys.value(QStringLiteral("Terminal")), QStringLiteral("false"));
        // Exec may carry arguments or field codes after the program: "lumora %F" would give
        // lumora, which must then be executable in the installed bin folder.
        const QString exec = keys.value(QStringLiteral("Exec")).section(QLatin1Char(' '), 0, 0);
        QVERIFY2(QFileInfo(usr(QStringLiteral("bin/") + exec)).isExecutable(), qPrintable(exec));
        // An icon name without folder or extension is looked up in the icon theme, so it has to
        // match the file names checked in iconIsInTheHicolorTheme.
        QCOMPARE(keys.value(QStringLiteral("Icon")), AppId);
    }

    void iconIsInTheHicolorTheme()
    {
        const QString theme = usr(QStringLiteral("share/icons/hicolor/"));
        QFile svg(theme + QStringLiteral("scalable/apps/") + AppId + QStringLiteral(".svg"));
        QVERIFY(svg.open(QIODevice::ReadOnly));
        QVERIFY(svg.readAll().contains("<svg"));
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            // arg replaces both places of %1, so 16 gives 16x16/apps/.
            const QString png =
                theme + QStringLiteral("%1x%1/apps/").arg(size) + AppId + QStringLiteral(".png");
            const QImage image(png);
            // The image is null when the file is missing and also when it cannot be decoded.
            QVERIFY2(!image.isNull(), qPrintable(png));
            // The pixels have to match the folder: a 48x48 folder with an image of another size
            // would be scaled by the desktop.
            QCOMPARE(image.size(), QSize(size, size));
        }
    }

    void metainfoNamesTheDesktopEntry()
    {
        const QString file = usr(QStringLiteral("share/metainfo/") + AppId + QStringLiteral(".metainfo.xml"));
        // With --no-net the validator does not try the links, so the result does not depend on a
        // connection.
        const Run validate = run(QStringLiteral("appstreamcli"),
                                 {QStringLiteral("validate"), QStringLiteral("--no-net"), file});
        QVERIFY2(validate.code == 0, qPrintable(validate.output));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString xml = QString::fromUtf8(f.readAll());
        QVERIFY(xml.contains(QStringLiteral("<id>") + AppId + QStringLiteral("</id>")));
        // The group captures the text between the tags. It has to be the full file name with
        // .desktop, because it is appended to the applications folder as it stands.
        const auto launchable =
            QRegularExpression(QStringLiteral("<launchable type=\"desktop-id\">([^<]+)</launchable>"))
                .match(xml);
        QVERIFY(launchable.hasMatch());
        QVERIFY(QFileInfo::exists(usr(QStringLiteral("share/applications/")) + launchable.captured(1)));
    }

    void manualPages_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("mentions");
        // The C++ string holds \-\-version, since the page source is searched and roff writes a
        // literal minus sign with a backslash.
        QTest::newRow("lumora") << QStringLiteral("lumora") << QStringLiteral("\\-\\-version");
        QTest::newRow("lumoradb") << QStringLiteral("lumoradb") << QStringLiteral("init");
    }
    void manualPages()
    {
        QFETCH(QString, program);
        QFETCH(QString, mentions);
        // gzip -dc writes the unpacked page to standard output and leaves the installed file
        // alone, so page.output is the roff source.
        const Run page = run(QStringLiteral("gzip"),
                             {QStringLiteral("-dc"), usr(QStringLiteral("share/man/man1/%1.1.gz").arg(program))});
        QCOMPARE(page.code, 0);
        // For lumora the first line has to start with .TH LUMORA 1, with nothing before it, not
        // even a comment.
        QVERIFY(page.output.startsWith(QStringLiteral(".TH %1 1").arg(program.toUpper())));
        QVERIFY2(page.output.contains(mentions), qPrintable(page.output));
        // man itself reads it without a complaint.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A fixed width keeps the line breaking, and the warnings about it, the same on any
        // terminal.
        env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
        // -l reads the given file instead of searching the manual path, where an installed version
        // of the page could be found.
        const Run shown = run(QStringLiteral("man"), {QStringLiteral("-l"), QStringLiteral("-Tutf8"),
                                                      usr(QStringLiteral("share/man/man1/%1.1.gz").arg(program))},
                              env);
        QCOMPARE(shown.code, 0);
        QVERIFY2(!shown.output.contains(QStringLiteral("warning")), qPrintable(shown.output));
    }

    // --help and --version answer and end, without a window system.
    void programAnswersHelpAndVersion()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With no display named and no platform chosen, both options have to be answered before a
        // window system is needed.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        const QString lumora = usr(QStringLiteral("bin/lumora"));
        for (const QString& option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
            const Run help = run(lumora, {option}, env);
            QCOMPARE(help.code, 0);
            QVERIFY2(help.output.startsWith(QStringLiteral("Usage: ")) && help.output.contains(QStringLiteral("--version")),
                     qPrintable(help.output));
            // The measuring option used by startupProbeChangesNoLibrary works but is kept out of
            // the help text.
            QVERIFY(!help.output.contains(QStringLiteral("startup-probe")));
        }
        for (const QString& option : {QStringLiteral("--version"), QStringLiteral("-v")}) {
            const Run version = run(lumora, {option}, env);
            QCOMPARE(version.code, 0);
            // The whole output is compared, line end included, so a stray warning on either
            // channel fails.
            QCOMPARE(version.output, QStringLiteral("lumora 1.0.0\n"));
        }
        // From here on the offscreen platform is set, so the refusal of an unknown option does not
        // depend on a display either.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const Run unknown = run(lumora, {QStringLiteral("--colour")}, env);
        QCOMPARE(unknown.code, 1);
        QVERIFY2(unknown.output.contains(QStringLiteral("Unknown option 'colour'")), qPrintable(unknown.output));
    }

    // The start-up measurement answers no question in a way that changes a library: an old
    // library beside the program is not converted.
    void startupProbeChangesNoLibrary()
    {
        QTemporaryDir folder;
        // The program is copied next to the old library instead of being run from the installed
        // tree, which the other tests still need unchanged.
        const QString program = folder.filePath(QStringLiteral("lumora"));
        QVERIFY(QFile::copy(usr(QStringLiteral("bin/lumora")), program));
        // The length is given because the data starts with a zero byte, where a plain C string
        // would end. It counts 4 bytes, the 15 characters of the text and 5 more bytes: 24.
        const QByteArray access("\0\1\0\0Standard Jet DB\0\1\0\0\0", 24);
        QFile old(folder.filePath(QStringLiteral("Data.mdb")));
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(access) == access.size());
        // Closed so that the bytes are on disk before the program looks at them, and so that the
        // file can be opened again for reading below.
        old.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Whatever the program keeps under the home folder lands in the temporary folder and not
        // with the user who runs the test.
        env.insert(QStringLiteral("HOME"), folder.path());
        const Run probe = run(program, {QStringLiteral("--startup-probe")}, env);
        QVERIFY2(probe.code == 0, qPrintable(probe.output));
        QVERIFY(old.open(QIODevice::ReadOnly));
        // Equal bytes show that the file was not rewritten in place; the next check shows that no
        // Data.mdb.access was left beside it.
        QCOMPARE(old.readAll(), access);
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("Data.mdb.access"))));
    }

    // The Debian package holds the installed files and depends on what Qt loads at run time,
    // beside the libraries that the programs link.
    void debianPackage()
    {
        QTemporaryDir out;
        // -B sends the package to the temporary folder, so the build directory holds no package
        // from this step that a later run could mistake for its own.
        const Run pack =
            run(QStringLiteral(LUMORA_CPACK),
                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out.path(),
                 QStringLiteral("--config"), QStringLiteral(LUMORA_BUILD_DIR "/CPackConfig.cmake")});
        QVERIFY2(pack.code == 0, qPrintable(pack.output));
        // The underscore ends the package name, so a package called lumora-something would not be
        // counted.
        const QStringList debs = QDir(out.path()).entryList({QStringLiteral("lumora_*.deb")}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        const QString deb = out.filePath(debs.first());

        const Run depends =
            run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
        QCOMPARE(depends.code, 0);
        // Each entry is reduced to its package name: " libssl3 (>= x)" is trimmed first, as the
        // space after the comma would otherwise make the first section empty, and gives libssl3.
        // Of alternatives such as "a | b" the first is kept.
        QStringList names;
        for (const QString& d : depends.output.split(QLatin1Char(',')))
            names << d.trimmed().section(QLatin1Char(' '), 0, 0);
        // The first six are plugins, translations and fonts, which no linked library reveals, so
        // the packaging has to name them itself. The last four are shared library packages.
        for (const char* needed :
             {"libqt6sql6-sqlite", "libqt6sql6-psql", "qt6-qpa-plugins", "qt6-translations-l10n", "fonts-noto-cjk",
              "gstreamer1.0-plugins-good", "libqt6widgets6", "libqt6multimedia6", "libssl3", "libsqlite3-0"})
            QVERIFY2(names.contains(QLatin1String(needed)),
                     qPrintable(QStringLiteral("%1 in %2").arg(QLatin1String(needed), depends.output)));

        const Run contents = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
        QCOMPARE(contents.code, 0);
        // The listing ends each line with the path. The space before and the line end after it
        // force a whole match, so ./usr/bin/lumoradb cannot stand in for ./usr/bin/lumora.
        for (const QString& path :
             {QStringLiteral("./usr/bin/lumora"), QStringLiteral("./usr/bin/lumoradb"),
              QStringLiteral("./usr/share/applications/") + AppId + QStringLiteral(".desktop"),
              QStringLiteral("./usr/share/icons/hicolor/48x48/apps/") + AppId + QStringLiteral(".png"),
              QStringLiteral("./usr/share/metainfo/") + AppId + QStringLiteral(".metainfo.xml"),
              QStringLiteral("./usr/share/man/man1/lumoradb.1.gz"), QStringLiteral("./usr/share/man/man1/lumora.1.gz"),
              QStringLiteral("./usr/share/doc/lumora/copyright"), QStringLiteral("./usr/share/doc/lumora/changelog.gz")})
            QVERIFY2(contents.output.contains(QLatin1Char(' ') + path + QLatin1Char('\n')), qPrintable(path));

        // Debian's package checker finds no error and no warning.
        const Run lintian = run(QStringLiteral("lintian"), {QStringLiteral("--fail-on"), QStringLiteral("error,warning"), deb});
        // The lines are collected beside the exit code because each catches what the other may
        // miss: a lintian that did not start prints no such line but gives -1.
        QStringList findings;
        for (const QString& line : lintian.output.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("E: ")) || line.startsWith(QLatin1String("W: ")))
                findings << line;
        QVERIFY2(lintian.code == 0 && findings.isEmpty(), qPrintable(lintian.output));
    }
};

QTEST_MAIN(TestInstall)
#include "test_install.moc"
