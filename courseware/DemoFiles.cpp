/*
 * Lists the files of one folder that match a semicolon-separated wildcard list and sorts a file
 * into a type that says how it may be shown. Listing compares names without regard to case and
 * returns bare file names in a stable order. Typing goes by extension first, then by the first
 * bytes and the execute permission, and last by the MIME database. The order of these tests
 * matters: program extensions come before all others, and a known document extension settles the
 * type before the content is looked at.
 */
#include "DemoFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QSet>

#include <algorithm>

namespace {

// Classic wildcard match on case-folded texts, with backtracking on the last '*'.
bool WildcardMatch(const QString& pattern, const QString& text)
{
    // `star` is the place of the last '*' in the pattern and `resume` the text position where the
    // part after it was last tried.
    qsizetype p = 0, t = 0, star = -1, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = t;
        } else if (star >= 0) {
            // On a mismatch the last '*' takes one more character and the rest is tried again. For
            // "*.txt" on "a.b.txt" the tries start at 0, 1, 2 and 3, where ".txt" fits.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so what remains of the pattern may only be stars: "ab*" matches "ab",
    // "ab?" does not.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// Suffixes are lower case without a dot, so callers must fold first. Pictures have no list here
// and give the empty set; IsPictureExtension asks Qt for its formats instead.
const QSet<QString>& Extensions(DemoFileType type)
{
    static const QSet<QString> text{"txt", "log", "ini", "csv", "md", "xml", "json", "c", "cpp", "h", "bas", "frm", "inf", "nfo"};
    static const QSet<QString> html{"htm", "html", "xhtml"};
    static const QSet<QString> pdf{"pdf"};
    static const QSet<QString> media{"avi", "mpeg", "mpg", "mpe", "mp4", "m4v", "mkv", "webm", "mov", "wmv", "asf", "flv", "3gp", "ogv", "vob", "ts", "rm", "rmvb",
                                     "mp3", "wav", "wma", "ogg", "oga", "opus", "flac", "m4a", "aac", "mid", "midi", "aif", "aiff", "au"};
    static const QSet<QString> office{"doc", "docx", "docm", "dot", "dotx", "xls", "xlsx", "xlsm", "xlt", "ppt", "pptx", "pptm", "pps", "ppsx", "pot",
                                      "odt", "ods", "odp", "odg", "rtf", "wps", "et", "dps"};
    static const QSet<QString> program{"exe", "com", "bat", "cmd", "pif", "scr", "msi", "vbs", "vbe", "js", "jse", "wsf", "ps1", "lnk", "url",
                                       "sh", "bash", "csh", "zsh", "run", "bin", "appimage", "desktop", "jar", "py", "pl", "rb",
                                       "hta", "cpl", "msc", "reg", "wsh", "pyw", "jnlp"};
    static const QSet<QString> none;
    switch (type) {
    case DemoFileType::Text: return text;
    case DemoFileType::Html: return html;
    case DemoFileType::Pdf: return pdf;
    case DemoFileType::Media: return media;
    case DemoFileType::Office: return office;
    case DemoFileType::Program: return program;
    default: return none;
    }
}

bool IsPictureExtension(const QString& suffix)
{
    static const QSet<QString> formats = [] {
        QSet<QString> s;
        for (const QByteArray& f : QImageReader::supportedImageFormats())
            s.insert(QString::fromLatin1(f).toLower());
        s.remove(QStringLiteral("pdf")); // a PDF image plugin must not take PDFs from the PDF viewer
        return s;
    }();
    return formats.contains(suffix);
}

QByteArray Head(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(size);
}

// Native executables and scripts, whatever their name says.
bool LooksLikeProgram(const QByteArray& head)
{
    // The ELF literal is split because 'E' is a hexadecimal digit and would otherwise become part
    // of the \x7f escape.
    return head.startsWith("\x7f" "ELF") || head.startsWith("MZ") || head.startsWith("#!");
}

} // namespace

// One matching pattern is enough, and an empty list matches nothing. For "README" and "*.*" the
// first test fails for want of a dot; the second drops the ".*" and matches with "*".
bool MatchesPatternList(const QString& name, const QString& patterns)
{
    const QString folded = name.toCaseFolded();
    for (const QString& raw : patterns.split(u';', Qt::SkipEmptyParts)) {
        const QString pattern = raw.trimmed().toCaseFolded();
        if (pattern.isEmpty())
            continue;
        if (WildcardMatch(pattern, folded))
            return true;
        // As on the system the patterns come from, "*.*" takes files without an extension too.
        if (pattern.endsWith(QStringLiteral(".*")) && !folded.contains(u'.') && WildcardMatch(pattern.chopped(2), folded))
            return true;
    }
    return false;
}

QStringList ListDemoFiles(const QString& folder, const QString& patterns)
{
    QStringList names;
    // An empty path would make QDir list the current directory.
    if (folder.isEmpty())
        return names;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        if (entry.isHidden() || !entry.isFile())
            continue;
        if (MatchesPatternList(entry.fileName(), patterns))
            names.append(entry.fileName());
    }
    // Names that differ only in case are ordered by exact comparison, "A.txt" before "a.txt", so
    // the result does not depend on the order the file system gives.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = QString::compare(a, b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

DemoFileType DemoFileTypeOf(const QString& path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    // An extension settles the type before any byte is read: a "#!" file named notes.txt is Text,
    // while the same file named notes reaches the content tests and becomes Program.
    if (Extensions(DemoFileType::Program).contains(suffix))
        return DemoFileType::Program;
    // A known document type is only ever read by a viewer, so its content cannot run.
    for (DemoFileType type : {DemoFileType::Pdf, DemoFileType::Html, DemoFileType::Text, DemoFileType::Media, DemoFileType::Office}) {
        if (Extensions(type).contains(suffix))
            return type;
    }
    if (IsPictureExtension(suffix))
        return DemoFileType::Picture;
    // Twelve bytes hold the longest signature tested: "RIFF", a 4-byte size and "CDXA" at offset
    // 8. An unreadable file gives an empty head, which matches none. The MPEG signature needs its
    // explicit length of 4, because it begins with zero bytes that would end a C string.
    const QByteArray head = Head(path, 12);
    if (LooksLikeProgram(head) || info.isExecutable())
        return DemoFileType::Program;
    // Video CD tracks (.dat) are MPEG streams in a RIFF/CDXA or MPEG program wrapper.
    if (suffix == QLatin1String("dat")
        && (head.startsWith(QByteArray("\x00\x00\x01\xba", 4)) || (head.startsWith("RIFF") && head.mid(8, 4) == "CDXA")))
        return DemoFileType::Media;
    if (head.startsWith("%PDF-"))
        return DemoFileType::Pdf;
    // A name that says nothing, or says only "text" (README, a name without extension): the
    // shared MIME database tells plain text by its content.
    const QMimeDatabase mime;
    const QString plain = QStringLiteral("text/plain");
    const QMimeType byName = mime.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    // Content is consulted only when the name suggests no type or a kind of plain text; a name
    // that points to another type, such as an archive, ends as Other.
    if ((byName.isDefault() || byName.inherits(plain)) &&
        mime.mimeTypeForFile(info, QMimeDatabase::MatchContent).inherits(plain))
        return DemoFileType::Text;
    return DemoFileType::Other;
}
