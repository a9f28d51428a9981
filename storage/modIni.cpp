#include "modIni.h"

#include "Desktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringList>

#include <unistd.h>

namespace {

const QString kSection = QStringLiteral("UserDefault");

QString iniPath(const QString& file)
{
    return file.isEmpty() ? SettingsFile() : file;
}

// Older installations wrote the file in the Chinese ANSI code page; GB18030 reads all of it.
QString decode(const QByteArray& bytes)
{
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(data);
    if (!utf8.hasError())
        return text;
    QStringDecoder gb("GB18030");
    if (gb.isValid())
        return gb.decode(data);
    return QString::fromLatin1(data);
}

struct IniLines
{
    QStringList lines;
    QString eol = QStringLiteral("\n");
    bool endsWithEol = true;
};

IniLines load(const QString& path)
{
    IniLines ini;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return ini;
    const QString text = decode(f.readAll());
    if (text.contains(QStringLiteral("\r\n")))
        ini.eol = QStringLiteral("\r\n");
    ini.lines = text.split(QLatin1Char('\n'));
    for (QString& line : ini.lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    ini.endsWithEol = text.isEmpty() || text.endsWith(QLatin1Char('\n'));
    if (ini.endsWithEol && !ini.lines.isEmpty())
        ini.lines.removeLast();
    return ini;
}

// The section name of a header line, or nothing when the line is no header.
std::optional<QString> sectionOf(const QString& line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const int close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return std::nullopt;
    return t.mid(1, close - 1).trimmed();
}

bool keyMatches(const QString& line, const QString& key, QString* value)
{
    const QString t = line.trimmed();
    if (t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
        return false;
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    if (line.left(eq).trimmed().compare(key.trimmed(), Qt::CaseInsensitive) != 0)
        return false;
    if (value)
        *value = line.mid(eq + 1).trimmed();
    return true;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

QString AppFolder()
{
    QString dir = desktop().appFolder();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

bool IsPortableFolder(const QString& folder)
{
    const QDir dir(folder);
    if (dir.exists(QStringLiteral("UserDefault.ini")) || dir.exists(QStringLiteral("Data.mdb")))
        return true;
    // Where packages install programs; a folder there is never the program's own to write in,
    // even for root.
    static const char* const systemFolders[] = {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32",
                                                "/opt", "/snap", "/app", "/nix", "/etc"};
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty() || real == QLatin1String("/"))
        return false;
    for (const char* system : systemFolders) {
        const QString s = QString::fromLatin1(system);
        if (real == s || real.startsWith(s + QLatin1Char('/')))
            return false;
    }
    return ::access(QFile::encodeName(real).constData(), W_OK) == 0;
}

namespace {

// Lumora's folder in the user's configuration folder when the program is installed; empty when
// the settings stay beside the program.
QString userSettingsFolder()
{
    const QString config = desktop().configFolder();
    if (config.isEmpty() || IsPortableFolder(AppFolder()))
        return {};
    return config + QStringLiteral("/Lumora");
}

} // namespace

QString SettingsFile()
{
    const QString user = userSettingsFolder();
    return (user.isEmpty() ? AppFolder() : user + QLatin1Char('/')) + QStringLiteral("UserDefault.ini");
}

std::optional<QString> ReadIniEntry(const QString& key, const QString& file)
{
    const IniLines ini = load(iniPath(file));
    bool inSection = false;
    for (const QString& line : ini.lines) {
        if (const auto section = sectionOf(line)) {
            inSection = sameName(*section, kSection);
            continue;
        }
        QString value;
        if (inSection && keyMatches(line, key, &value))
            return value;
    }
    return std::nullopt;
}

QString ReadIniValue(const QString& key, const QString& defaultValue, const QString& file)
{
    // Values come back whole: a long path must survive the round trip.
    const QString value = ReadIniEntry(key, file).value_or(QString());
    if (value.isEmpty() && !defaultValue.isNull())
        return defaultValue;
    return value;
}

void WriteIniValue(const QString& key, const QString& value, const QString& file)
{
    const QString path = iniPath(file);
    IniLines ini = load(path);
    const QString entry = key.trimmed() + QLatin1Char('=') + value.trimmed();

    int sectionLine = -1;
    int lastInSection = -1; // the last non-blank line of our section
    int keyLine = -1;
    bool inSection = false;
    for (int i = 0; i < ini.lines.size(); ++i) {
        const QString& line = ini.lines.at(i);
        if (const auto section = sectionOf(line)) {
            inSection = sameName(*section, kSection);
            if (inSection && sectionLine < 0) {
                sectionLine = i;
                lastInSection = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!line.trimmed().isEmpty())
            lastInSection = i;
        if (keyLine < 0 && keyMatches(line, key, nullptr))
            keyLine = i;
    }

    if (keyLine >= 0) {
        ini.lines[keyLine] = entry;
    } else if (sectionLine >= 0) {
        ini.lines.insert(lastInSection + 1, entry);
    } else {
        if (!ini.lines.isEmpty() && !ini.lines.last().trimmed().isEmpty())
            ini.lines.append(QString());
        ini.lines.append(QLatin1Char('[') + kSection + QLatin1Char(']'));
        ini.lines.append(entry);
    }

    QString text = ini.lines.join(ini.eol);
    if (ini.endsWithEol || keyLine < 0)
        text += ini.eol;
    // The whole file is written in UTF-8, so a file read as GB18030 never ends up in two encodings.
    if (file.isEmpty()) {
        const QString user = userSettingsFolder();
        if (!user.isEmpty())
            QDir().mkpath(user);
    }
    QSaveFile out(path);
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(text.toUtf8());
    out.commit();
}
