/*
 * Carries file names that are not UTF-8 through QString and makes them readable for people.
 * FromNativeName marks each byte outside valid UTF-8 as a lone surrogate, and NativeName turns
 * those marks back into bytes. ShownName goes one way only, so its result cannot be used to open a
 * file whose name holds raw bytes. The folder listing, the file test and the reading of dropped
 * addresses build on this pair. No state is kept between calls.
 */
#include "RawNames.h"

#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include <memory>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// A byte below 0x80 is a valid sequence by itself, so marks only run from U+DC80 to U+DCFF: byte
// 0xC4 becomes U+DCC4.
constexpr char16_t kRawBase = 0xDC00;

bool IsRaw(QChar c)
{
    return c.unicode() >= kRawBase + 0x80 && c.unicode() <= kRawBase + 0xFF;
}

// The length of the valid UTF-8 sequence at `at`, 0 when there is none.
int Utf8Length(const unsigned char* s, qsizetype at, qsizetype size)
{
    const unsigned char b = s[at];
    if (b < 0x80)
        return 1;
    int length;
    char32_t min;
    char32_t c;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2, min = 0x80, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, min = 0x800, c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, min = 0x10000, c = b & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is not valid; this test also keeps the loop below
    // inside the buffer.
    if (at + length > size)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((s[at + i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (s[at + i] & 0x3F);
    }
    // Overlong forms are refused, since they would come back as fewer bytes: E0 80 AF gives 0x2F,
    // below the minimum 0x800. Encoded surrogates are refused too, so they cannot be mistaken for
    // marks.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

// One part of a path (no '/') as people read it.
QString ShownPart(const QString& part)
{
    if (!HasRawBytes(part))
        return part;
    QStringDecoder gb("GB18030", QStringDecoder::Flag::Stateless);
    if (gb.isValid()) {
        // The whole part is decoded, its valid UTF-8 stretches included, because GB18030 pairs can
        // look like UTF-8. Storing the result as a QString runs the conversion, so hasError() has
        // to be asked afterwards.
        const QString text = gb.decode(NativeName(part));
        if (!gb.hasError())
            return text;
    }
    QString shown = part;
    for (QChar& c : shown)
        if (IsRaw(c))
            c = QChar::ReplacementCharacter;
    return shown;
}

} // namespace

QString FromNativeName(const QByteArray& bytes)
{
    // Valid stretches are collected and converted in one go when a raw byte ends them. For 61 C4
    // E3 62, C4 lacks a continuation byte and E3 needs more bytes than are left, so the text is
    // "a", U+DCC4, U+DCE3, "b".
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    QString text;
    text.reserve(size);
    qsizetype runStart = 0;
    qsizetype at = 0;
    while (at < size) {
        const int n = Utf8Length(s, at, size);
        if (n > 0) {
            at += n;
            continue;
        }
        text += QString::fromUtf8(bytes.constData() + runStart, at - runStart);
        text += QChar(char16_t(kRawBase + s[at]));
        runStart = ++at;
    }
    text += QString::fromUtf8(bytes.constData() + runStart, size - runStart);
    return text;
}

QByteArray NativeName(const QString& name)
{
    if (!HasRawBytes(name))
        return name.toUtf8();
    QByteArray bytes;
    // One UTF-16 unit needs at most three bytes of UTF-8.
    bytes.reserve(name.size() * 3);
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!IsRaw(name.at(i)))
            continue;
        // A low surrogate right after a high one is half of an ordinary character.
        if (i > 0 && name.at(i - 1).isHighSurrogate())
            continue;
        bytes += QStringView(name).mid(runStart, i - runStart).toUtf8();
        bytes += char(name.at(i).unicode() - kRawBase);
        runStart = i + 1;
    }
    bytes += QStringView(name).mid(runStart).toUtf8();
    return bytes;
}

bool HasRawBytes(const QString& name)
{
    for (qsizetype i = 0; i < name.size(); ++i)
        if (IsRaw(name.at(i)) && !(i > 0 && name.at(i - 1).isHighSurrogate()))
            return true;
    return false;
}

QString ShownName(const QString& name)
{
    if (!HasRawBytes(name))
        return name;
    // Each part is judged alone, as folders of one path may be named in different encodings. Empty
    // parts are kept, so a leading '/' survives the join.
    QStringList parts = name.split(QLatin1Char('/'));
    for (QString& part : parts)
        part = ShownPart(part);
    return parts.join(QLatin1Char('/'));
}

QList<FolderEntry> ListFolder(const QString& folder)
{
    QList<FolderEntry> entries;
    const QByteArray native = NativeName(folder);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(native.constData()), &::closedir);
    if (!dir)
        return entries;
    const QByteArray prefix = native.endsWith('/') ? native : native + '/';
    while (const dirent* e = ::readdir(dir.get())) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        FolderEntry entry;
        entry.name = FromNativeName(name);
        // The entry's type comes with it on most file systems; only links and unknown types
        // cost a look of their own.
        if (e->d_type == DT_REG) {
            entry.isFile = true;
        } else if (e->d_type == DT_DIR) {
            entry.isFolder = true;
        } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st;
            const QByteArray full = prefix + name;
            entry.isLink = ::lstat(full.constData(), &st) == 0 && S_ISLNK(st.st_mode);
            // A link whose target is gone fails here and stays neither file nor folder, but is
            // still listed.
            if (::stat(full.constData(), &st) == 0) {
                entry.isFile = S_ISREG(st.st_mode);
                entry.isFolder = S_ISDIR(st.st_mode);
            }
        }
        entries << entry;
    }
    return entries;
}

bool IsFileAt(const QString& path)
{
    struct stat st;
    return ::stat(NativeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QString LocalFileOf(const QUrl& url)
{
    if (!url.isLocalFile())
        return QString();
    // The encoded path keeps bytes that are not UTF-8 as %XX; decoding it by hand keeps them.
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    QString file = FromNativeName(path);
    if (!url.host().isEmpty())
        file = QStringLiteral("//") + url.host() + file;
    return file;
}
