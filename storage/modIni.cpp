#include "modIni.h"

#include "Desktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#endif

#include <unistd.h>

namespace {

const QString kSection = QStringLiteral("UserDefault");
const QByteArray kUtf8Mark("\xEF\xBB\xBF");
const QByteArray kUtf16LEMark("\xFF\xFE");
const QByteArray kUtf16BEMark("\xFE\xFF");

QString iniPath(const QString& file)
{
    return file.isEmpty() ? SettingsFile() : file;
}

// How the file's bytes are turned into text. A file without a mark was written by an older
// installation (code page 936, read as GB18030) or by hand; the files this program writes carry
// a mark unless they already hold lines in the old code page, which are kept as they are.
enum class Encoding { Unmarked, Utf8, Utf16LE, Utf16BE };

enum class LineCode { Ascii, Utf8, Gb18030, Unknown };

struct Line
{
    QByteArray bytes; // as in the file, without the line ending
    QByteArray end;   // the line ending as in the file; empty for a last line without one
    QString text;     // the decoded text, for reading only
    LineCode code = LineCode::Ascii;
};

struct IniFile
{
    Encoding encoding = Encoding::Utf8;
    QList<Line> lines;
    bool crlf = false;
};

// Characters that turn up when bytes of one encoding are read as the other, but seldom in a
// settings file: controls, phonetic and combining marks, scripts of the Middle East and South
// Asia, private use. Latin, Greek, Cyrillic, symbols and East Asian text count as sensible.
bool isOdd(char32_t c)
{
    if (c == U'\t')
        return false;
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return true;
    if (c < 0x250)
        return false;
    if (c >= 0x370 && c < 0x530)
        return false;
    if (c >= 0x2000 && c < 0x2C00)
        return false;
    if (c >= 0x2E80 && c < 0xA000)
        return false;
    if (c >= 0xAC00 && c < 0xD7B0)
        return false;
    if ((c >= 0xF900 && c < 0xFB00) || (c >= 0xFE30 && c < 0xFE50) || (c >= 0xFF00 && c < 0xFFF0))
        return false;
    if (c >= 0x20000 && c < 0x40000)
        return false;
    return true;
}

int oddCount(const QString& text)
{
    int odd = 0;
    for (char32_t c : text.toUcs4())
        odd += isOdd(c) ? 1 : 0;
    return odd;
}

std::optional<QString> strictDecode(const QByteArray& bytes, const char* name)
{
    QStringDecoder decoder(name, QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void decodeLine(Line& line, bool marked)
{
    bool ascii = true;
    for (char b : line.bytes)
        ascii = ascii && static_cast<unsigned char>(b) < 0x80;
    if (ascii) {
        line.text = QString::fromLatin1(line.bytes);
        line.code = LineCode::Ascii;
        return;
    }
    const std::optional<QString> utf8 = strictDecode(line.bytes, "UTF-8");
    std::optional<QString> gb = strictDecode(line.bytes, "GB18030");
    if (gb && QStringEncoder("GB18030").encode(*gb) != line.bytes)
        gb.reset();
    // In a marked file valid UTF-8 is UTF-8; without a mark old code-page bytes may also be
    // valid UTF-8 (郑爽 reads as a Hebrew accent and a modifier letter), so the more sensible
    // reading wins.
    if (utf8 && (marked || !gb || oddCount(*utf8) <= oddCount(*gb))) {
        line.text = *utf8;
        line.code = LineCode::Utf8;
    } else if (gb) {
        line.text = *gb;
        line.code = LineCode::Gb18030;
    } else {
        line.text = QString::fromLatin1(line.bytes);
        line.code = LineCode::Unknown;
    }
}

// Splits bytes into lines that keep their own endings.
QList<QByteArray> splitKeepingEnds(const QByteArray& data, const QByteArray& newline)
{
    QList<QByteArray> parts;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype at = data.indexOf(newline, start);
        while (at >= 0 && newline.size() == 2 && (at - start) % 2 != 0)
            at = data.indexOf(newline, at + 1); // stay on whole UTF-16 code units
        const qsizetype end = at < 0 ? data.size() : at + newline.size();
        parts.append(data.mid(start, end - start));
        start = end;
    }
    return parts;
}

const char* codecName(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf16LE:
        return "UTF-16LE";
    case Encoding::Utf16BE:
        return "UTF-16BE";
    default:
        return "UTF-8";
    }
}

IniFile load(const QString& path)
{
    IniFile ini;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return ini;
    QByteArray data = f.readAll();
    QByteArray newline("\n");
    if (data.startsWith(kUtf8Mark)) {
        data.remove(0, kUtf8Mark.size());
    } else if (data.startsWith(kUtf16LEMark) || data.startsWith(kUtf16BEMark)) {
        const bool le = data.startsWith(kUtf16LEMark);
        ini.encoding = le ? Encoding::Utf16LE : Encoding::Utf16BE;
        newline = le ? QByteArray("\n\0", 2) : QByteArray("\0\n", 2);
        data.remove(0, 2);
    } else {
        ini.encoding = Encoding::Unmarked;
    }
    const bool wide = newline.size() == 2;
    const QByteArray cr = wide ? (ini.encoding == Encoding::Utf16LE ? QByteArray("\r\0", 2) : QByteArray("\0\r", 2))
                               : QByteArray("\r");
    for (const QByteArray& part : splitKeepingEnds(data, newline)) {
        Line line;
        line.bytes = part;
        if (line.bytes.endsWith(newline)) {
            line.bytes.chop(newline.size());
            line.end = newline;
            if (line.bytes.endsWith(cr) && (!wide || line.bytes.size() % 2 == 0)) {
                line.bytes.chop(cr.size());
                line.end.prepend(cr);
            }
        }
        if (ini.lines.isEmpty())
            ini.crlf = line.end.size() == cr.size() + newline.size();
        if (wide)
            line.text = QStringDecoder(codecName(ini.encoding), QStringDecoder::Flag::Stateless)(line.bytes);
        else
            decodeLine(line, ini.encoding == Encoding::Utf8);
        ini.lines.append(line);
    }
    return ini;
}

// The encoding in which changed lines are written.
Encoding writeEncoding(const IniFile& ini)
{
    if (ini.encoding != Encoding::Unmarked)
        return ini.encoding;
    for (const Line& line : ini.lines)
        if (line.code == LineCode::Gb18030)
            return Encoding::Unmarked; // the old code page stays, so the file never mixes two
    return Encoding::Utf8;
}

QByteArray encode(const QString& text, Encoding encoding)
{
    if (encoding == Encoding::Unmarked)
        return QStringEncoder("GB18030").encode(text);
    return QStringEncoder(codecName(encoding)).encode(text);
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

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

bool enclosedInQuotes(const QString& value)
{
    return value.size() >= 2 && isQuote(value.front()) && value.back() == value.front();
}

// Where a key is found: the first line of the key in a section UserDefault. Reads and writes
// both use this one line, so a write changes what the next read gives.
struct Place
{
    int keyLine = -1;
    int sectionLine = -1;
    int lastInSection = -1; // the last non-blank line of the first section UserDefault
    QString value;
};

Place find(const IniFile& ini, const QString& key, const QString& sectionName = kSection)
{
    Place place;
    bool inSection = false;
    bool inFirst = false;
    for (int i = 0; i < ini.lines.size(); ++i) {
        const QString& line = ini.lines.at(i).text;
        if (const auto section = sectionOf(line)) {
            inSection = sameName(*section, sectionName);
            inFirst = inSection && place.sectionLine < 0;
            if (inFirst) {
                place.sectionLine = i;
                place.lastInSection = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (inFirst && !line.trimmed().isEmpty())
            place.lastInSection = i;
        if (place.keyLine < 0 && keyMatches(line, key, &place.value))
            place.keyLine = i;
    }
    return place;
}

// Holds an exclusive lock beside the settings file for as long as it lives. The file itself
// cannot carry the lock: each write renames a new file into its place.
class WriteLock
{
public:
    explicit WriteLock(const QString& path)
    {
#ifdef Q_OS_UNIX
        m_fd = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
#else
        Q_UNUSED(path);
#endif
    }
    ~WriteLock()
    {
#ifdef Q_OS_UNIX
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
#endif
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    int m_fd = -1;
};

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

QString IniSafeValue(const QString& value)
{
    QString safe;
    safe.reserve(value.size());
    for (QChar c : value) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            continue;
        safe.append(c);
    }
    return safe;
}

std::optional<QString> ReadIniEntry(const QString& key, const QString& file)
{
    const Place place = find(load(iniPath(file)), key);
    if (place.keyLine < 0)
        return std::nullopt;
    // As the old profile functions did: one pair of enclosing quotes is not part of the value.
    if (enclosedInQuotes(place.value))
        return place.value.mid(1, place.value.size() - 2);
    return place.value;
}

QString ReadIniValue(const QString& key, const QString& defaultValue, const QString& file)
{
    // Values come back whole: a long path must survive the round trip.
    const QString value = ReadIniEntry(key, file).value_or(QString());
    if (value.isEmpty() && !defaultValue.isNull())
        return defaultValue;
    return value;
}

std::optional<QString> ReadIniSectionEntry(const QString& section, const QString& key, const QString& file)
{
    const Place place = find(load(iniPath(file)), key, section);
    if (place.keyLine < 0)
        return std::nullopt;
    return place.value;
}

void WriteIniValue(const QString& key, const QString& value, const QString& file)
{
    WriteIniSectionValue(kSection, key, value, file);
}

void WriteIniSectionValue(const QString& section, const QString& key, const QString& value, const QString& file)
{
    const QString path = iniPath(file);
    QString stored = IniSafeValue(value).trimmed();
    if (enclosedInQuotes(stored))
        stored = QLatin1Char('"') + stored + QLatin1Char('"'); // reading takes off only the outer pair
    const QString entry = IniSafeValue(key).trimmed() + QLatin1Char('=') + stored;

    if (file.isEmpty()) {
        const QString user = userSettingsFolder();
        if (!user.isEmpty())
            QDir().mkpath(user);
    }
    const WriteLock lock(path);
    IniFile ini = load(path);
    const Encoding encoding = writeEncoding(ini);
    const QByteArray eol = encode(ini.crlf ? QStringLiteral("\r\n") : QStringLiteral("\n"), encoding);
    const auto makeLine = [&](const QString& text) {
        Line line;
        line.text = text;
        line.bytes = encode(text, encoding);
        line.end = eol;
        return line;
    };

    const Place place = find(ini, key, section);
    if (place.keyLine >= 0) {
        Line& line = ini.lines[place.keyLine];
        const QByteArray end = line.end;
        line = makeLine(entry);
        line.end = end;
    } else {
        int at = place.lastInSection + 1;
        QList<Line> added;
        if (place.sectionLine < 0) {
            at = ini.lines.size();
            if (!ini.lines.isEmpty() && !ini.lines.last().text.trimmed().isEmpty())
                added.append(makeLine(QString()));
            added.append(makeLine(QLatin1Char('[') + section + QLatin1Char(']')));
        }
        added.append(makeLine(entry));
        if (at > 0 && ini.lines.at(at - 1).end.isEmpty())
            ini.lines[at - 1].end = eol;
        for (int i = 0; i < added.size(); ++i)
            ini.lines.insert(at + i, added.at(i));
    }

    QByteArray out;
    if (encoding == Encoding::Utf8)
        out += kUtf8Mark;
    else if (encoding == Encoding::Utf16LE)
        out += kUtf16LEMark;
    else if (encoding == Encoding::Utf16BE)
        out += kUtf16BEMark;
    for (const Line& line : ini.lines)
        out += line.bytes + line.end;

    QSaveFile save(path);
    save.setDirectWriteFallback(true);
    if (!save.open(QIODevice::WriteOnly))
        return;
    save.write(out);
    save.commit();
}
