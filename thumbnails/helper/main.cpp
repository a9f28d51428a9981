// lumora-thumbnail KIND SIZE: makes the thumbnail of the file on standard input and writes it as
// a PNG of at most SIZE pixels each way on standard output. KIND is picture, pdf or video.
//
// It runs as a child of the program, one file per run, with limits of time, memory and output
// set by its parent: a file that crashes or hangs a decoder costs this process only.
// Exit codes: 0 done, 1 the file cannot be thumbnailed, 2 wrong use, 3 no program here for KIND.

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPdfDocument>

#include <cerrno>
#include <unistd.h>

namespace {
constexpr int ExitCannot = 1;
constexpr int ExitUsage = 2;
constexpr int ExitUnavailable = 3;
// Larger pictures are refused before a pixel is decoded: a 20000 x 20000 "picture" of a few
// bytes would otherwise ask for gigabytes.
constexpr qint64 MostPixels = qint64(16384) * 16384;

QSize fitted(const QSize& size, int most)
{
    if (size.width() <= most && size.height() <= most)
        return size;
    return size.scaled(most, most, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage picture(QIODevice& in, int most)
{
    QImageReader reader(&in);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > MostPixels)
        return QImage();
    // Decoders that can (JPEG) then decode at the small size directly.
    if (reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(fitted(size, most));
    QImage image = reader.read();
    if (image.isNull())
        return image;
    const QSize target = fitted(image.size(), most);
    return target == image.size() ? image : image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage pdfPage(QIODevice& in, int most)
{
    QPdfDocument document;
    QEventLoop wait;
    QObject::connect(&document, &QPdfDocument::statusChanged, &wait, [&](QPdfDocument::Status status) {
        if (status != QPdfDocument::Status::Loading)
            wait.quit();
    });
    document.load(&in);
    if (document.status() == QPdfDocument::Status::Loading)
        wait.exec();
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
        return QImage();
    const QSizeF points = document.pagePointSize(0);
    if (points.isEmpty())
        return QImage();
    const QSize target = points.toSize().scaled(most, most, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const QImage page = document.render(0, target);
    if (page.isNull())
        return page;
    // A page is paper: what it leaves transparent shows white.
    QImage sheet(page.size(), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.drawImage(0, 0, page);
    return sheet;
}

int video(int most)
{
    // ffmpegthumbnailer takes the frame at a tenth of the film, past titles and black frames,
    // reading the descriptor this process was given rather than any path.
    const QByteArray size = QByteArray::number(most);
    ::execlp("ffmpegthumbnailer", "ffmpegthumbnailer", "-i", "/proc/self/fd/0", "-o", "-", "-c", "png", "-s",
             size.constData(), "-t", "10%", static_cast<char*>(nullptr));
    return errno == ENOENT ? ExitUnavailable : ExitCannot;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    const int most = args.size() == 3 ? args.at(2).toInt(&ok) : 0;
    if (!ok || most < 1 || most > 1024)
        return ExitUsage;
    const QString kind = args.at(1);
    if (kind == QLatin1String("video"))
        return video(most);

    QFile in;
    if (!in.open(STDIN_FILENO, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return ExitCannot;
    QImage image;
    if (kind == QLatin1String("picture"))
        image = picture(in, most);
    else if (kind == QLatin1String("pdf"))
        image = pdfPage(in, most);
    else
        return ExitUsage;
    if (image.isNull())
        return ExitCannot;

    QFile out;
    if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        return ExitCannot;
    QImageWriter writer(&out, "png");
    return writer.write(image) && out.flush() ? 0 : ExitCannot;
}
