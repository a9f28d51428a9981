// lumora-extract SUFFIX MAX-CHARS: reads a document from standard input and writes its text,
// in UTF-8, to standard output. The program runs it as a child with limits of time and memory,
// in an empty working folder that a converter may use; see ExtractionProcess.h for the exit codes.
#include "ExtractionProcess.h"
#include "TextExtract.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    const int maxChars = args.size() == 3 ? args.at(2).toInt(&ok) : 0;
    if (!ok || maxChars <= 0) {
        std::fputs("usage: lumora-extract SUFFIX MAX-CHARS < document\n", stderr);
        return kExtractUsage;
    }
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return kExtractUsage;
    const QByteArray bytes = in.readAll();
    const Extracted e = ExtractText(bytes, args.at(1), QDir::currentPath(), maxChars);
    if (e.status == ExtractStatus::Unsupported) {
        std::fputs(e.problem.toUtf8().constData(), stderr);
        return kExtractUnsupported;
    }
    if (e.status == ExtractStatus::Broken) {
        std::fputs(e.problem.toUtf8().constData(), stderr);
        return kExtractBroken;
    }
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return kExtractUsage;
    const QByteArray utf8 = e.text.toUtf8();
    return out.write(utf8) == utf8.size() && out.flush() ? 0 : kExtractUsage;
}
