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
// installation (code page 936, read as GB18030), by this program (UTF-8) or by hand; which of the
// two it is is decided for the file as a whole. The program writes UTF-8 without a mark, which
// every INI reader takes, and a file in the old code page keeps it.
enum class Encoding { Gb18030, Utf8, Utf8Marked, Utf16LE, Utf16BE };

struct Line
{
    QByteArray bytes; // as in the file, without the line ending
    QByteArray end;   // the line ending as in the file; empty for a last line without one
    QString text;     // the decoded text, for reading only
};

struct IniFile
{
    Encoding encoding = Encoding::Utf8;
    QList<Line> lines;
    bool crlf = false;
};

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

// GB18030 that gives the same bytes back: a byte sequence the old code page really wrote.
std::optional<QString> decodeGb18030(const QByteArray& bytes)
{
    std::optional<QString> text = strictDecode(bytes, "GB18030");
    if (text && QStringEncoder("GB18030").encode(*text) != bytes)
        text.reset();
    return text;
}

bool isAscii(const QByteArray& bytes)
{
    for (char b : bytes)
        if (static_cast<unsigned char>(b) >= 0x80)
            return false;
    return true;
}

// Every non-ASCII character is one of GB2312, the set the old program's code page was used for
// in practice: two bytes, each in A1..FE, the first at most F7.
bool onlyGb2312(const QByteArray& bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto lead = static_cast<unsigned char>(bytes.at(i));
        if (lead < 0x80)
            continue;
        if (i + 1 >= bytes.size())
            return false;
        const auto trail = static_cast<unsigned char>(bytes.at(i + 1));
        if (lead < 0xA1 || lead > 0xF7 || trail < 0xA1 || trail > 0xFE)
            return false;
        ++i;
    }
    return true;
}

bool isLatinLetter(uint c)
{
    return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}

bool isAsciiLetter(uint c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether UTF-8 text holds a two-byte character (U+0080..U+07FF) that a Latin word does not
// explain. Chinese text written in UTF-8 is made of three-byte characters; old code-page text
// that happens to be valid UTF-8 as well reads as two-byte characters: 小学 as Cyrillic "Сѧ",
// 郑爽 as a Hebrew accent and a modifier letter. An accented letter in a run of letters with an
// ASCII letter in it (José, Ærø) is taken as written.
bool hasUnexplainedTwoByteCharacter(const QString& text)
{
    const QList<uint> chars = text.toUcs4();
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const uint c = chars.at(i);
        if (c < 0x80 || c > 0x7FF)
            continue;
        if (!isLatinLetter(c))
            return true;
        qsizetype first = i;
        while (first > 0 && (isLatinLetter(chars.at(first - 1)) || isAsciiLetter(chars.at(first - 1))))
            --first;
        qsizetype last = i;
        while (last + 1 < chars.size() && (isLatinLetter(chars.at(last + 1)) || isAsciiLetter(chars.at(last + 1))))
            ++last;
        bool ascii = false;
        for (qsizetype j = first; j <= last && !ascii; ++j)
            ascii = isAsciiLetter(chars.at(j));
        if (!ascii)
            return true;
        i = last;
    }
    return false;
}

// The encoding of a file without a mark, decided from the bytes of all its lines that can be
// read at all: UTF-8 unless they are not valid UTF-8, or they are valid in the old code page
// too, hold GB2312 characters only and read as UTF-8 only through unexplained characters.
Encoding unmarkedEncoding(const QList<QByteArray>& lines)
{
    QByteArray bytes;
    for (const QByteArray& line : lines) {
        if (isAscii(line))
            continue;
        if (strictDecode(line, "UTF-8") || decodeGb18030(line))
            bytes += line + '\n';
    }
    const std::optional<QString> utf8 = strictDecode(bytes, "UTF-8");
    if (!utf8)
        return Encoding::Gb18030;
    if (decodeGb18030(bytes) && onlyGb2312(bytes) && hasUnexplainedTwoByteCharacter(*utf8))
        return Encoding::Gb18030;
    return Encoding::Utf8;
}

// Decodes one line in the file's encoding; a line that is not valid in it but in the other of
// the two keeps that reading, and a line valid in neither keeps its bytes untouched.
void decodeLine(Line& line, Encoding encoding)
{
    if (isAscii(line.bytes)) {
        line.text = QString::fromLatin1(line.bytes);
        return;
    }
    const auto asUtf8 = [&line] {
        if (const std::optional<QString> text = strictDecode(line.bytes, "UTF-8")) {
            line.text = *text;
            return true;
        }
        return false;
    };
    const auto asGb = [&line] {
        if (const std::optional<QString> text = decodeGb18030(line.bytes)) {
            line.text = *text;
            return true;
        }
        return false;
    };
    const bool done = encoding == Encoding::Gb18030 ? (asGb() || asUtf8()) : (asUtf8() || asGb());
    if (!done) {
        line.text = QString::fromLatin1(line.bytes);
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
    bool marked = true;
    if (data.startsWith(kUtf8Mark)) {
        ini.encoding = Encoding::Utf8Marked;
        data.remove(0, kUtf8Mark.size());
    } else if (data.startsWith(kUtf16LEMark) || data.startsWith(kUtf16BEMark)) {
        const bool le = data.startsWith(kUtf16LEMark);
        ini.encoding = le ? Encoding::Utf16LE : Encoding::Utf16BE;
        newline = le ? QByteArray("\n\0", 2) : QByteArray("\0\n", 2);
        data.remove(0, 2);
    } else {
        marked = false;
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
        ini.lines.append(line);
    }
    if (!marked) {
        QList<QByteArray> bytes;
        for (const Line& line : std::as_const(ini.lines))
            bytes.append(line.bytes);
        ini.encoding = unmarkedEncoding(bytes);
    }
    for (Line& line : ini.lines) {
        if (wide)
            line.text = QStringDecoder(codecName(ini.encoding), QStringDecoder::Flag::Stateless)(line.bytes);
        else
            decodeLine(line, ini.encoding);
    }
    return ini;
}

// The encoding in which changed lines are written: a file in the old code page keeps it, UTF-16
// stays UTF-16, and UTF-8 loses its mark, which the usual INI tools do not read.
Encoding writeEncoding(const IniFile& ini)
{
    return ini.encoding == Encoding::Utf8Marked ? Encoding::Utf8 : ini.encoding;
}

QByteArray encode(const QString& text, Encoding encoding)
{
    if (encoding == Encoding::Gb18030)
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
    if (encoding == Encoding::Utf16LE)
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
