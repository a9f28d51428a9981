/*
 * Builds small PDF, Word, plain text and HTML documents in memory from a list of paragraphs and
 * returns their bytes. Each function stands alone and shares no state with the others. A failed
 * zip step or an encoding Qt does not know is thrown as std::runtime_error.
 */
#include "SampleDocuments.h"

#include <QBuffer>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QStringEncoder>

#include <zip.h>

#include <memory>
#include <stdexcept>

QByteArray SamplePdf(const QStringList& paragraphs)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the painter first and the writer next, which completes the PDF in
        // `bytes`; returning from inside it would copy out an unfinished file.
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
        // Baselines fall at 400, 800, 1200 and so on in device units. No page break is made, so
        // the list has to fit on one page.
        int y = 400;
        for (const QString& p : paragraphs) {
            painter.drawText(QPointF(200, y), p);
            y += 400;
        }
    }
    return bytes;
}

QByteArray SampleDocx(const QStringList& paragraphs)
{
    QByteArray body;
    // The escapes for <, > and & are the same in XML: "a<b" becomes "a&lt;b". The space attribute
    // keeps blanks at the ends of a paragraph.
    for (const QString& p : paragraphs)
        body += "<w:p><w:r><w:t xml:space=\"preserve\">" + p.toHtmlEscaped().toUtf8() + "</w:t></w:r></w:p>";
    const QByteArray document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
        body + "</w:body></w:document>";
    const QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!target)
        throw std::runtime_error("zip buffer");
    // Closing the archive drops its reference to the source. This extra one, released by `keep`,
    // leaves the buffer alive to be read back below.
    zip_source_keep(target);
    std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> keep(target, zip_source_free);
    zip_t* zip = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (!zip)
        throw std::runtime_error("zip open");
    // The buffer source does not copy its data (last argument 0), and libzip reads it only in
    // zip_close, so `types` and `document` must live until then.
    const auto add = [zip](const char* name, const QByteArray& data) {
        zip_source_t* s = zip_source_buffer(zip, data.constData(), zip_uint64_t(data.size()), 0);
        if (!s || zip_file_add(zip, name, s, ZIP_FL_OVERWRITE) < 0)
            throw std::runtime_error("zip add");
    };
    add("[Content_Types].xml", types);
    add("word/document.xml", document);
    if (zip_close(zip) != 0)
        throw std::runtime_error("zip close");
    zip_error_fini(&error);

    QByteArray out;
    zip_stat_t st;
    if (zip_source_stat(target, &st) != 0 || zip_source_open(target) != 0)
        throw std::runtime_error("zip read");
    out.resize(qsizetype(st.size));
    const zip_int64_t got = zip_source_read(target, out.data(), st.size);
    zip_source_close(target);
    if (got != zip_int64_t(st.size))
        throw std::runtime_error("zip read");
    return out;
}

QByteArray SampleText(const QStringList& paragraphs, const char* encoding)
{
    const QString text = paragraphs.join(QLatin1Char('\n')) + QLatin1Char('\n');
    // The mark is written only for names that start with "UTF-16" in capitals: {"a"} in UTF-16LE
    // gives FF FE 61 00 0A 00.
    QStringEncoder encoder(encoding, QByteArray(encoding).startsWith("UTF-16") ? QStringEncoder::Flag::WriteBom
                                                                               : QStringEncoder::Flag::Default);
    if (!encoder.isValid())
        throw std::runtime_error("no such encoding");
    return encoder(text);
}

QByteArray SampleHtml(const QStringList& paragraphs, const char* encoding, bool declare)
{
    QString html = QStringLiteral("<!DOCTYPE html><html><head>");
    if (declare)
        html += QStringLiteral("<meta charset=\"%1\">").arg(QLatin1String(encoding));
    // The same word stands in the style sheet and the script, so one search of the extracted text
    // covers both.
    html += QStringLiteral("<style>p { color: scriptstyleword; }</style></head><body>");
    for (const QString& p : paragraphs)
        html += QStringLiteral("<p>%1</p>").arg(p.toHtmlEscaped());
    html += QStringLiteral("<script>var scriptstyleword = 1;</script></body></html>");
    // Unlike SampleText, this writes no byte-order mark, even for UTF-16.
    QStringEncoder encoder(encoding);
    if (!encoder.isValid())
        throw std::runtime_error("no such encoding");
    return encoder(html);
}
