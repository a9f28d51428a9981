#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

// Rows that a command prints, in one of the formats scripts can read.
struct OutputTable
{
    QStringList keys; // column names: the heading of the table and csv, the keys of json
    QList<QVariantList> rows;
};

enum class OutputFormat { Table, Csv, Json };

constexpr int kMaxTableColumn = 60;

// Gives nothing for an unknown format name.
std::optional<OutputFormat> ParseOutputFormat(const QString& name);

// `text` with every control character (tabs and line breaks too) written as \xHH, so that a value
// never breaks a line or a column of the output, nor sends the terminal a control sequence.
QString PrintableField(const QString& text);

// The shown value of a stored number (a kind, a level): the whole number it holds, however large,
// else its text.
QVariant StoredNumber(const QVariant& value);

// table: aligned columns under a heading; a column is padded to at most kMaxTableColumn
// positions, a longer value runs on into the next column (a wide character counts two columns);
// csv: RFC 4180 with a heading line; json: an array of objects, one per row.
QString FormatOutput(const OutputTable& table, OutputFormat format);

// Writes rows as they come, in the formats of FormatOutput, handing the text on to `write` in
// pieces of a few dozen kilobytes, so that an output of any length is never held whole. A
// table's columns are as wide as their widest value: its rows are first shown to measure() in
// a pass of their own, then written.
class OutputWriter
{
public:
    OutputWriter(QStringList keys, OutputFormat format, std::function<void(const QString&)> write);
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    // True when the rows must pass through measure() before they are written.
    bool needsMeasure() const { return m_format == OutputFormat::Table; }
    void measure(const QVariantList& row);
    // Writes one row; the first writes the heading before it.
    void write(const QVariantList& row);
    // Ends the output (a heading alone when there was no row) and hands on what is left.
    void finish();

private:
    void begin();
    void writeCells(const QStringList& cells);
    void flush(bool always);

    QStringList m_keys;
    OutputFormat m_format;
    std::function<void(const QString&)> m_write;
    QList<int> m_widths;
    QString m_buffer;
    bool m_begun = false;
    bool m_anyRow = false;
};
