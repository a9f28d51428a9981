/*
 * Decodes file bytes by trying the strongest evidence first: a UTF-16 mark, a declared HTML
 * encoding, error-free UTF-8, GB18030, and last the local 8-bit encoding.
 */
#include "TextDecoding.h"

#include <QStringDecoder>

QString DecodeText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff")) {
        QStringDecoder utf16(bytes.startsWith("\xff\xfe") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                             QStringDecoder::Flag::Default);
        return utf16(bytes.mid(2));
    }
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call, so hasError() judges the whole input. GB18030 text seldom passes as UTF-8,
    // which is why UTF-8 is tried first.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError()) {
        if (text.startsWith(QChar(0xfeff)))
            text.remove(0, 1);
        return text;
    }
    QStringDecoder gb("GB18030");
    if (gb.isValid())
        return gb(bytes);
    return QString::fromLocal8Bit(bytes);
}

QString DecodeHtml(const QByteArray& bytes)
{
    QStringDecoder named = QStringDecoder::decoderForHtml(bytes);
    // decoderForHtml falls back to UTF-8 when nothing is named; only trust a real declaration.
    const QByteArray head = bytes.left(1024).toLower();
    if (named.isValid() && (head.contains("charset") || bytes.startsWith("\xef\xbb\xbf") || bytes.startsWith("\xff\xfe")
                            || bytes.startsWith("\xfe\xff"))) {
        QString text = named(bytes);
        if (!named.hasError())
            return text;
    }
    return DecodeText(bytes);
}
