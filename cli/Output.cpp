/*
 * Turns rows of values into an aligned table, CSV or JSON. The text gathers in a buffer that is
 * handed to the callback in pieces. A table needs measure() for its rows before the first write(),
 * because the heading is already padded to the final widths; the other formats go straight to
 * write(). finish() must come last, since it closes the JSON array and hands on the remainder.
 * FormatOutput goes through this order for rows held in memory.
 */
#include "Output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace {

bool isWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Counts code points, so a surrogate pair is one character. The letter a followed by U+4E00 gives
// 1 + 2 = 3.
int displayWidth(const QString& text)
{
    int width = 0;
    for (char32_t c : text.toUcs4())
        width += isWide(c) ? 2 : 1;
    return width;
}

QString csvField(const QString& text)
{
    // Quotes are added only where a separator, quote or line break would be misread. A field a"b
    // is written as "a""b".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString cellText(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString();
}

} // namespace

QString PrintableField(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QVariant StoredNumber(const QVariant& value)
{
    if (value.isNull())
        return value;
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    // The number must print back to the same text, which keeps values that conversion would alter:
    // 7 becomes a number, while 007 and 1.5 stay text.
    if (ok && QString::number(number) == value.toString().trimmed())
        return number;
    return value.toString();
}

std::optional<OutputFormat> ParseOutputFormat(const QString& name)
{
    if (name == QLatin1String("table"))
        return OutputFormat::Table;
    if (name == QLatin1String("csv"))
        return OutputFormat::Csv;
    if (name == QLatin1String("json"))
        return OutputFormat::Json;
    return std::nullopt;
}

OutputWriter::OutputWriter(QStringList keys, OutputFormat format, std::function<void(const QString&)> write)
    : m_keys(std::move(keys)), m_format(format), m_write(std::move(write))
{
    // Starting from the headings means that measure() can only widen a column.
    for (const QString& key : m_keys)
        m_widths << displayWidth(key);
}

void OutputWriter::measure(const QVariantList& row)
{
    // Measures the escaped text, since that is what gets written: a tab takes the four positions
    // of \x09. A value 80 wide leaves the column at 60, and a row that is too short counts as
    // having empty cells.
    for (int i = 0; i < m_keys.size(); ++i)
        m_widths[i] = qMax(m_widths[i], qMin(displayWidth(PrintableField(cellText(row.value(i)))), kMaxTableColumn));
}

void OutputWriter::begin()
{
    // Both write() and finish() come through here; the flag keeps the heading to one, even when
    // there are no rows.
    if (m_begun)
        return;
    m_begun = true;
    switch (m_format) {
    case OutputFormat::Json:
        m_buffer += QStringLiteral("[\n");
        break;
    case OutputFormat::Csv: {
        QStringList fields;
        for (const QString& key : m_keys)
            fields << csvField(key);
        m_buffer += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
        break;
    }
    case OutputFormat::Table:
        writeCells(m_keys);
        break;
    }
}

void OutputWriter::writeCells(const QStringList& cells)
{
    for (int i = 0; i < cells.size(); ++i) {
        m_buffer += cells.at(i);
        // The last cell gets no padding, so lines have no trailing spaces. In a column 10 wide, a
        // cell of 7 is followed by 3 + 2 spaces; a cell wider than its column still gets the 2.
        if (i + 1 < cells.size())
            m_buffer += QString(qMax(m_widths.at(i) - displayWidth(cells.at(i)), 0) + 2, QLatin1Char(' '));
    }
    m_buffer += QLatin1Char('\n');
}

void OutputWriter::write(const QVariantList& row)
{
    begin();
    switch (m_format) {
    case OutputFormat::Json: {
        QJsonObject object;
        // QJsonObject sorts its keys, so the members do not follow the order of m_keys. A null or
        // missing value becomes a JSON null.
        for (int i = 0; i < m_keys.size(); ++i)
            object.insert(m_keys.at(i), QJsonValue::fromVariant(row.value(i)));
        // An object of the array is written as a document of its own, each of its lines
        // indented one step further.
        QString text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
        // Drops the newline that ends the document, which would otherwise become an empty indented
        // line. Line breaks inside values are escaped in JSON, so the replacement touches only the
        // layout.
        text.chop(1);
        text.replace(QLatin1Char('\n'), QStringLiteral("\n    "));
        // The comma goes before every object but the first, because a row cannot tell whether
        // another will follow.
        m_buffer += (m_anyRow ? QStringLiteral(",\n    ") : QStringLiteral("    ")) + text;
        break;
    }
    case OutputFormat::Csv: {
        QStringList fields;
        for (int i = 0; i < m_keys.size(); ++i)
            fields << csvField(cellText(row.value(i)));
        m_buffer += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
        break;
    }
    case OutputFormat::Table: {
        QStringList cells;
        for (int i = 0; i < m_keys.size(); ++i)
            cells << PrintableField(cellText(row.value(i)));
        writeCells(cells);
        break;
    }
    }
    m_anyRow = true;
    flush(false);
}

void OutputWriter::finish()
{
    begin();
    if (m_format == OutputFormat::Json)
        m_buffer += m_anyRow ? QStringLiteral("\n]\n") : QStringLiteral("]\n");
    flush(true);
}

void OutputWriter::flush(bool always)
{
    constexpr int kPieceCharacters = 32 * 1024;
    // Checked after whole rows, so a piece ends at the end of a row and may exceed the limit.
    if (m_buffer.isEmpty() || (!always && m_buffer.size() < kPieceCharacters))
        return;
    m_write(m_buffer);
    m_buffer.clear();
}

QString FormatOutput(const OutputTable& table, OutputFormat format)
{
    QString out;
    OutputWriter writer(table.keys, format, [&out](const QString& text) { out += text; });
    if (writer.needsMeasure())
        for (const QVariantList& row : table.rows)
            writer.measure(row);
    for (const QVariantList& row : table.rows)
        writer.write(row);
    writer.finish();
    return out;
}
