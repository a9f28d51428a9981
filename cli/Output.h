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

// Gives nothing for an unknown format name.
std::optional<OutputFormat> ParseOutputFormat(const QString& name);

// table: aligned columns under a heading (a wide character counts two columns);
// csv: RFC 4180 with a heading line; json: an array of objects, one per row.
QString FormatOutput(const OutputTable& table, OutputFormat format);
