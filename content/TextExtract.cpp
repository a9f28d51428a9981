/*
 * Turns a document's bytes into text by choosing a reader from the lower-cased file extension.
 * Plain text is decoded directly, HTML and the XML parts of zipped office files are parsed into
 * trees and walked by one shared collector, PDFs are read page by page, and older office formats
 * go through LibreOffice, whose output returns to the plain-text or PDF reader. The readers use
 * the character limit to stop early and may overshoot it; the final cut is made once, after they
 * return. Failures travel back as a status with a message.
 */
#include "TextExtract.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPdfDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrl>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <uchardet.h>
#include <zip.h>

#include <algorithm>
#include <memory>

namespace {

// A part of a zip package bigger than this is not unpacked: a few kilobytes can claim gigabytes.
constexpr zip_uint64_t kMaxPartBytes = 64 * 1024 * 1024;

Extracted broken(const QString& problem)
{
    Extracted e;
    e.status = ExtractStatus::Broken;
    e.problem = problem;
    return e;
}

Extracted text(QString t)
{
    Extracted e;
    e.text = std::move(t);
    return e;
}

// UTF-16 without a mark: text in a Latin or CJK script puts zero bytes, or very few distinct
// bytes, on one side of every pair.
std::optional<QStringDecoder::Encoding> unmarkedUtf16(const QByteArray& bytes)
{
    // Fewer than two pairs prove nothing, and an odd length cannot be whole UTF-16 units.
    if (bytes.size() < 4 || bytes.size() % 2 != 0)
        return std::nullopt;
    const int pairs = int(std::min<qsizetype>(bytes.size() / 2, 4096));
    int evenZero = 0, oddZero = 0;
    for (int i = 0; i < pairs; ++i) {
        evenZero += bytes[2 * i] == 0;
        oddZero += bytes[2 * i + 1] == 0;
    }
    // More than 30% zeros on one side and under 5% on the other decide the byte order. With 10
    // pairs, 4 zero odd bytes pass (40 > 30) and 3 do not, and no even byte may be zero (20 < 10
    // fails). Otherwise the caller goes on to the detector.
    if (oddZero * 10 > pairs * 3 && evenZero * 20 < pairs)
        return QStringDecoder::Utf16LE;
    if (evenZero * 10 > pairs * 3 && oddZero * 20 < pairs)
        return QStringDecoder::Utf16BE;
    return std::nullopt;
}

QByteArray detectedEncoding(const QByteArray& bytes)
{
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(uchardet_new(),
                                                                                       uchardet_delete);
    if (!detector || uchardet_handle_data(detector.get(), bytes.constData(), size_t(bytes.size())) != 0)
        return {};
    // The end must be signalled before the charset is asked for. The name belongs to the detector,
    // so it is copied before the detector is deleted; it is empty when nothing was recognised.
    uchardet_data_end(detector.get());
    return QByteArray(uchardet_get_charset(detector.get()));
}

// Two failures clear `ok`: an encoding Qt does not know, which returns no text, and bytes invalid
// in it, which still return the text with replacement characters. DecodePlainText uses the latter
// as a last resort.
QString decodeAs(const QByteArray& encoding, const QByteArray& bytes, bool* ok)
{
    QStringDecoder decoder(encoding.constData());
    *ok = decoder.isValid();
    if (!*ok)
        return {};
    QString t = decoder(bytes);
    *ok = !decoder.hasError();
    return t;
}

// Collects the text of an XML or HTML tree, a line break after each block element, leaving out
// scripts and style sheets.
void collectText(xmlNode* node, QString& out, int maxChars)
{
    // libxml2 keeps a namespace prefix apart from the element name, so "p" matches both the HTML
    // paragraph and w:p of a Word part. The names must be lower case, as the lookup is.
    static const QStringList blocks = {
        QStringLiteral("p"),  QStringLiteral("h"),  QStringLiteral("br"), QStringLiteral("div"),
        QStringLiteral("li"), QStringLiteral("tr"), QStringLiteral("si"), QStringLiteral("title"),
        QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("h4"),
        QStringLiteral("td"), QStringLiteral("row")};
    // Siblings are walked by the loop and children by recursion, so stack depth follows nesting,
    // not document length. The limit is tested between nodes, so one long text node can pass it.
    for (xmlNode* n = node; n && out.size() < maxChars; n = n->next) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            out += QString::fromUtf8(reinterpret_cast<const char*>(n->content));
            continue;
        }
        if (n->type != XML_ELEMENT_NODE)
            continue;
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(n->name)).toLower();
        if (name == QLatin1String("script") || name == QLatin1String("style"))
            continue;
        if (name == QLatin1String("tab"))
            out += QLatin1Char('\t');
        collectText(n->children, out, maxChars);
        // Nested blocks that end together give one line break: for <div><p>a</p></div> the
        // paragraph adds it and the div finds it already there.
        if (blocks.contains(name) && !out.endsWith(QLatin1Char('\n')))
            out += QLatin1Char('\n');
    }
}

// NONET keeps the parser from fetching anything over the network. The parser's own messages are
// silenced because the helper's standard error is what the calling program shows as the problem.
constexpr int kXmlOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS;

// Appends to `out`, so the parts of one package share a single character limit. XML that does not
// parse leaves `out` as it was.
bool xmlText(const QByteArray& xml, QString& out, int maxChars)
{
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(
        xmlReadMemory(xml.constData(), int(xml.size()), nullptr, nullptr, kXmlOptions), xmlFreeDoc);
    if (!doc)
        return false;
    collectText(xmlDocGetRootElement(doc.get()), out, maxChars);
    return true;
}

Extracted htmlText(const QByteArray& bytes, int maxChars)
{
    // The encoding a meta tag names is honoured by the parser; without one the bytes are
    // decoded as plain text would be, and handed over as UTF-8.
    static const QRegularExpression charset(QStringLiteral("<meta[^>]*charset\\s*=\\s*[\"']?([-\\w]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Latin-1 maps each byte to one character, so the pattern can search bytes of a still unknown
    // encoding. A declaration after the first 4096 bytes is not seen.
    const auto declared = charset.match(QString::fromLatin1(bytes.left(4096)));
    QByteArray utf8 = bytes;
    QByteArray encoding = declared.hasMatch() ? declared.captured(1).toLatin1() : QByteArray();
    if (encoding.isEmpty() || !QStringDecoder(encoding.constData()).isValid()) {
        utf8 = DecodePlainText(bytes).toUtf8();
        encoding = "UTF-8";
    } else {
        bool ok = false;
        const QString decoded = decodeAs(encoding, bytes, &ok);
        // A declared charset that does not fit the bytes is dropped in favour of detection. Either
        // way the parser gets UTF-8 and is told so, since the meta tag in the text may still name
        // the old encoding.
        utf8 = (ok ? decoded : DecodePlainText(bytes)).toUtf8();
        encoding = "UTF-8";
    }
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(
        htmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, encoding.constData(),
                       HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING),
        xmlFreeDoc);
    if (!doc)
        return broken(QStringLiteral("不是可以读取的网页"));
    QString out;
    collectText(xmlDocGetRootElement(doc.get()), out, maxChars);
    return text(out);
}

Extracted pdfText(const QByteArray& bytes, int maxChars)
{
    QByteArray copy = bytes;
    // The document reads from this buffer while pages are asked for, so the buffer and its bytes
    // are declared first and outlive it.
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument pdf;
    pdf.load(&buffer);
    if (pdf.status() != QPdfDocument::Status::Ready || pdf.error() != QPdfDocument::Error::None)
        return broken(QStringLiteral("不是可以读取的 PDF 文件"));
    QString out;
    for (int page = 0; page < pdf.pageCount() && out.size() < maxChars; ++page) {
        out += pdf.getAllText(page).text();
        out += QLatin1Char('\n');
    }
    // Fonts often map a character to a look-alike of compatibility ranges (a Kangxi radical
    // for 用): searches are typed with the ordinary ones.
    return text(out.normalized(QString::NormalizationForm_KC));
}

// The parts of a zip package, read from memory.
class ZipPackage
{
public:
    // The archive is opened over the caller's bytes without a copy (the 0 argument), so they must
    // outlive this object. Check isOpen() before calling names() or read().
    explicit ZipPackage(const QByteArray& bytes)
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
        if (source) {
            m_zip = zip_open_from_source(source, ZIP_RDONLY, &error);
            // An opened archive takes over the source; after a failed open it is still ours to
            // free.
            if (!m_zip)
                zip_source_free(source);
        }
        zip_error_fini(&error);
    }
    ~ZipPackage()
    {
        // Discarding closes the archive without trying to write anything back.
        if (m_zip)
            zip_discard(m_zip);
    }
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;

    bool isOpen() const { return m_zip != nullptr; }
    QStringList names() const
    {
        QStringList out;
        const zip_int64_t count = zip_get_num_entries(m_zip, 0);
        for (zip_int64_t i = 0; i < count; ++i)
            if (const char* n = zip_get_name(m_zip, zip_uint64_t(i), 0))
                out << QString::fromUtf8(n);
        return out;
    }
    // The part's bytes; false when it is missing, too big or cannot be unpacked.
    bool read(const QString& name, QByteArray& out) const
    {
        zip_stat_t st;
        const QByteArray n = name.toUtf8();
        // The size must be known beforehand because the buffer is allocated from it; exactly 64 MB
        // is still accepted.
        if (zip_stat(m_zip, n.constData(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > kMaxPartBytes)
            return false;
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen(m_zip, n.constData(), 0), zip_fclose);
        if (!file)
            return false;
        out.resize(qsizetype(st.size));
        zip_int64_t got = 0;
        // One call may deliver less than was asked for. An end or error before the stated size
        // fails the part, while a part of size 0 skips the loop and succeeds.
        while (got < zip_int64_t(st.size)) {
            const zip_int64_t r = zip_fread(file.get(), out.data() + got, st.size - zip_uint64_t(got));
            if (r <= 0)
                return false;
            got += r;
        }
        return true;
    }

private:
    zip_t* m_zip = nullptr;
};

// The number in a part name such as "ppt/slides/slide12.xml", so that slides come in order.
int partNumber(const QString& name)
{
    static const QRegularExpression digits(QStringLiteral("(\\d+)\\.xml$"));
    const auto m = digits.match(name);
    // "slide12.xml" gives 12, and a name without digits before ".xml" gives 0.
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// Office Open XML and OpenDocument files: zip packages of XML parts.
Extracted packageText(const QByteArray& bytes, const QString& suffix, int maxChars)
{
    ZipPackage zip(bytes);
    if (!zip.isOpen())
        return broken(QStringLiteral("不是可以读取的 Office 文档(无法解开其压缩包)"));
    const QStringList all = zip.names();
    QStringList parts;
    const auto matching = [&all](const QString& pattern) {
        const QRegularExpression re(pattern);
        QStringList out = all.filter(re);
        // Numbers are compared before names, so slide2 precedes slide10, which plain text order
        // would reverse. Word's extra parts come as endnotes, footnotes (both 0), footer1,
        // header1.
        std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
            return partNumber(a) != partNumber(b) ? partNumber(a) < partNumber(b) : a < b;
        });
        return out;
    };
    // OpenDocument is recognised by its content.xml, not by the extension. In the branches below,
    // one prefix covers a family: "xl" takes xlsx, xlsm and xltx.
    if (all.contains(QStringLiteral("content.xml")))
        parts << QStringLiteral("content.xml");
    else if (suffix.startsWith(QLatin1String("doc")) || suffix.startsWith(QLatin1String("dot")))
        parts << QStringLiteral("word/document.xml")
              << matching(QStringLiteral("^word/(header|footer|footnotes|endnotes)\\d*\\.xml$"));
    else if (suffix.startsWith(QLatin1String("xl")))
        parts << matching(QStringLiteral("^xl/sharedStrings\\.xml$"))
              << matching(QStringLiteral("^xl/worksheets/sheet\\d+\\.xml$"));
    else if (suffix.startsWith(QLatin1String("pp")) || suffix.startsWith(QLatin1String("pot")))
        parts << matching(QStringLiteral("^ppt/slides/slide\\d+\\.xml$"))
              << matching(QStringLiteral("^ppt/notesSlides/notesSlide\\d+\\.xml$"));
    // word/document.xml is added above without a look into the package, so its presence is checked
    // here; parts found by pattern are known to exist.
    if (parts.isEmpty() || !all.contains(parts.first()))
        return broken(QStringLiteral("不是可以读取的 Office 文档(缺少正文部分)"));
    QString out;
    for (const QString& part : parts) {
        QByteArray xml;
        if (!zip.read(part, xml) || !xmlText(xml, out, maxChars))
            return broken(QStringLiteral("不是可以读取的 Office 文档(%1 已损坏)").arg(part));
        // Later parts are not even unpacked once the limit is reached, so damage in them goes
        // unnoticed.
        if (out.size() >= maxChars)
            break;
    }
    return text(out);
}

// Older Office files are converted by LibreOffice, run without a window in the scratch folder
// with a profile of its own there; the caller's time limit ends it and everything it started.
Extracted convertedText(const QByteArray& bytes, const QString& suffix, const QString& scratch, int maxChars)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        Extracted e;
        e.status = ExtractStatus::Unsupported;
        e.problem = QStringLiteral("没有安装 LibreOffice(soffice),不能读取这种 Office 文档");
        return e;
    }
    const QDir dir(scratch);
    // The extension is kept to tell LibreOffice the format. ExtractText calls this with names from
    // a fixed list, so it cannot carry a path separator.
    const QString input = dir.filePath(QStringLiteral("document.") + suffix);
    QFile in(input);
    if (!in.open(QIODevice::WriteOnly) || in.write(bytes) != bytes.size())
        return broken(QStringLiteral("不能写入临时文件"));
    in.close();
    const bool sheet = suffix == QLatin1String("xls") || suffix == QLatin1String("et");
    const bool slides = suffix == QLatin1String("ppt") || suffix == QLatin1String("pps") || suffix == QLatin1String("dps");
    // Slides are converted to PDF and then read by pdfText; sheets and other documents become text
    // directly.
    const QString filter = sheet ? QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76")
                                 : slides ? QStringLiteral("pdf") : QStringLiteral("txt:Text (encoded):UTF8");
    QProcess office;
    office.setWorkingDirectory(scratch);
    office.setProcessChannelMode(QProcess::MergedChannels);
    // With the user's ordinary profile, a LibreOffice that is already running could take over the
    // request.
    office.start(soffice, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString(),
                           QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                           filter, QStringLiteral("--outdir"), dir.filePath(QStringLiteral("out")), input});
    // There is no limit here because ExtractInChild kills the whole process group, LibreOffice
    // included, at its deadline. A program that did not start also ends up in this branch.
    if (!office.waitForFinished(-1) || office.exitStatus() != QProcess::NormalExit)
        return broken(QStringLiteral("LibreOffice 未能转换此文件"));
    // A normal exit does not prove a conversion, so the output folder is checked for a file.
    const QStringList made = QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::Files);
    if (made.isEmpty())
        return broken(QStringLiteral("LibreOffice 未能转换此文件: %1").arg(QString::fromLocal8Bit(office.readAll()).trimmed()));
    QFile result(dir.filePath(QStringLiteral("out/") + made.first()));
    if (!result.open(QIODevice::ReadOnly))
        return broken(QStringLiteral("LibreOffice 未能转换此文件"));
    // A UTF-16 unit needs at most 3 bytes in UTF-8, so four times maxChars is enough for the text.
    // The cast keeps the product from overflowing int.
    const QByteArray converted = result.read(qint64(maxChars) * 4);
    if (slides)
        return pdfText(converted, maxChars);
    return text(DecodePlainText(converted));
}

bool oneOf(const QString& suffix, std::initializer_list<const char*> names)
{
    return std::any_of(names.begin(), names.end(), [&suffix](const char* n) { return suffix == QLatin1String(n); });
}

} // namespace

// The tests run from firm evidence to guesswork: a byte-order mark, valid UTF-8, zero-byte
// statistics, the detector, GB18030. Keep that order, as the final Latin-1 fallback accepts any
// bytes. Empty input returns at the UTF-8 step.
QString DecodePlainText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xef\xbb\xbf"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff")) {
        QStringDecoder utf16(bytes.startsWith("\xff\xfe") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return utf16(bytes.mid(2));
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString asUtf8 = utf8(bytes);
    if (!utf8.hasError())
        return asUtf8;
    if (const auto utf16 = unmarkedUtf16(bytes)) {
        QStringDecoder d(*utf16);
        return d(bytes);
    }
    bool ok = false;
    const QByteArray guessed = detectedEncoding(bytes);
    // Short Chinese texts are often taken for a single-byte code page; GB18030 reads those bytes
    // as well as any, and is what an unmarked Chinese file most likely is.
    if (!guessed.isEmpty() && !guessed.startsWith("ISO-8859") && !guessed.startsWith("WINDOWS-125")) {
        const QString t = decodeAs(guessed, bytes, &ok);
        if (ok)
            return t;
    }
    const QString gb = decodeAs("GB18030", bytes, &ok);
    if (ok)
        return gb;
    // GB18030 met invalid bytes, so the single-byte guess held back above gets its turn.
    if (!guessed.isEmpty()) {
        const QString t = decodeAs(guessed, bytes, &ok);
        if (ok)
            return t;
    }
    // `gb` is empty here when Qt has no GB18030 decoder; otherwise its text with replacement
    // characters is preferred.
    return gb.isEmpty() ? QString::fromLatin1(bytes) : gb;
}

Extracted ExtractText(const QByteArray& bytes, const QString& suffixIn, const QString& scratchFolder, int maxChars)
{
    const QString suffix = suffixIn.toLower();
    Extracted e;
    if (oneOf(suffix, {"txt", "text", "csv", "md", "ini", "log", "xml", "json", "tex", "c", "cpp", "h", "py", "bas", "frm"}))
        e = text(DecodePlainText(bytes));
    else if (oneOf(suffix, {"htm", "html", "xhtml", "shtml", "mht"}))
        e = htmlText(bytes, maxChars);
    else if (suffix == QLatin1String("pdf"))
        e = pdfText(bytes, maxChars);
    else if (oneOf(suffix, {"docx", "docm", "dotx", "xlsx", "xlsm", "xltx", "pptx", "pptm", "ppsx", "potx", "odt", "ods",
                            "odp", "ott", "ots", "otp", "odg"}))
        e = packageText(bytes, suffix, maxChars);
    else if (oneOf(suffix, {"doc", "dot", "xls", "ppt", "pps", "rtf", "wps", "et", "dps"}))
        e = convertedText(bytes, suffix, scratchFolder, maxChars);
    else
        e.status = ExtractStatus::Unsupported;
    // The limit counts UTF-16 units and is applied here for every reader, including plain text,
    // which is decoded whole.
    if (e.text.size() > maxChars)
        e.text.truncate(maxChars);
    return e;
}
