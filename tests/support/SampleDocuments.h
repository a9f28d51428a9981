#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Small documents of the kinds whose text the library reads, made from the given paragraphs.

// A PDF with one paragraph per line, in a font that has Chinese characters.
QByteArray SamplePdf(const QStringList& paragraphs);
// A Word document (Office Open XML).
QByteArray SampleDocx(const QStringList& paragraphs);
// An HTML page in `encoding` (named in its meta tag when `declare`), with a script and a style
// sheet whose words are not part of its text.
QByteArray SampleHtml(const QStringList& paragraphs, const char* encoding, bool declare);
// Plain text in `encoding` ("UTF-8", "GB18030", "UTF-16LE" with its byte-order mark, ...).
QByteArray SampleText(const QStringList& paragraphs, const char* encoding);
