#pragma once

#include <QByteArray>
#include <QString>

// The text of a file's bytes: UTF-8 (with or without a byte-order mark), UTF-16 with its mark,
// or GB18030 when the bytes are not valid UTF-8, as in older Chinese files.
QString DecodeText(const QByteArray& bytes);

// The text of an HTML file: the encoding its meta tag or mark names, else as DecodeText.
QString DecodeHtml(const QByteArray& bytes);
