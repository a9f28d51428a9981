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

int displayWidth(const QString& text)
{
    int width = 0;
    for (char32_t c : text.toUcs4())
        width += isWide(c) ? 2 : 1;
    return width;
}

QString csvField(const QString& text)
{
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

QString FormatOutput(const OutputTable& table, OutputFormat format)
{
    QString out;
    switch (format) {
    case OutputFormat::Json: {
        QJsonArray array;
        for (const QVariantList& row : table.rows) {
            QJsonObject object;
            for (int i = 0; i < table.keys.size(); ++i)
                object.insert(table.keys.at(i), QJsonValue::fromVariant(row.value(i)));
            array.append(object);
        }
        out = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
        break;
    }
    case OutputFormat::Csv: {
        QStringList fields;
        for (const QString& key : table.keys)
            fields << csvField(key);
        out += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
        for (const QVariantList& row : table.rows) {
            fields.clear();
            for (int i = 0; i < table.keys.size(); ++i)
                fields << csvField(cellText(row.value(i)));
            out += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
        }
        break;
    }
    case OutputFormat::Table: {
        QList<QStringList> cells;
        QList<int> widths;
        for (const QString& key : table.keys)
            widths << displayWidth(key);
        for (const QVariantList& row : table.rows) {
            QStringList line;
            for (int i = 0; i < table.keys.size(); ++i) {
                line << PrintableField(cellText(row.value(i)));
                widths[i] = qMax(widths[i], qMin(displayWidth(line.last()), kMaxTableColumn));
            }
            cells << line;
        }
        const auto writeLine = [&](const QStringList& line) {
            QString text;
            for (int i = 0; i < line.size(); ++i) {
                text += line.at(i);
                if (i + 1 < line.size())
                    text += QString(qMax(widths.at(i) - displayWidth(line.at(i)), 0) + 2, QLatin1Char(' '));
            }
            out += text + QLatin1Char('\n');
        };
        writeLine(table.keys);
        for (const QStringList& line : cells)
            writeLine(line);
        break;
    }
    }
    return out;
}
