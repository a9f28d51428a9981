#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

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
