#include "DemoViewers.h"

#include "Desktop.h"
#include "FileIcons.h"
#include "TextDecoding.h"
#include "AppState.h"

#include <QAudioOutput>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QImageReader>
#include <QLabel>
#include <QMediaPlayer>
#include <QMovie>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTimer>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <csignal>
#include <unistd.h>

namespace {

// Text and HTML files are read up to this size; a demo never needs more.
constexpr qint64 MaxTextBytes = 8 * 1024 * 1024;
// Text is laid out a paragraph at a time, and the cost of one paragraph grows much faster than
// its length: a line of a megabyte took over a minute. Longer runs are shown as several.
constexpr int LongestParagraph = 4096;

// `text` with a line break after every LongestParagraph characters of a line.
QString BreakLongLines(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / LongestParagraph + 1);
    int run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            run = 0;
        } else if (run >= LongestParagraph && !c.isLowSurrogate()) {
            out += QLatin1Char('\n');
            run = 0;
        }
        out += c;
        if (c != QLatin1Char('\n'))
            ++run;
    }
    return out;
}

// Splits every paragraph of `document` longer than LongestParagraph into paragraphs that follow
// each other without a gap. Paragraphs of lists are left whole: each piece would get a bullet.
// False when there was nothing to split.
bool SplitLongParagraphs(QTextDocument* document)
{
    bool split = false;
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.length() <= LongestParagraph + 1 || block.textList())
            continue;
        const QTextBlockFormat format = block.blockFormat();
        QTextBlockFormat first = format;
        first.setBottomMargin(0);
        QTextBlockFormat next = format;
        next.setTopMargin(0);
        next.setBottomMargin(0);
        next.setTextIndent(0);
        split = true;
        cursor.setPosition(block.position());
        cursor.setBlockFormat(first);
        int end = block.position() + block.length() - 1;
        for (int at = block.position() + LongestParagraph; at < end; at += LongestParagraph + 1) {
            if (document->characterAt(at).isLowSurrogate())
                ++at;
            cursor.setPosition(at);
            cursor.insertBlock(next);
            ++end;
        }
        next.setBottomMargin(format.bottomMargin());
        cursor.setBlockFormat(next);
        block = cursor.block();
    }
    cursor.endEditBlock();
    return split;
}
// A conversion that takes longer is given up.
constexpr int ConversionTimeoutMs = 120 * 1000;

QString MissingReason() { return QStringLiteral("文件已不存在。"); }
QString ProgramReason() { return QStringLiteral("这是一个程序文件，演示窗口不会运行它。"); }

QLabel* HintLabel(QWidget* parent)
{
    auto* label = new QLabel(QStringLiteral("请在左边的列表中选择要演示的文件。"), parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// A page's pictures and style sheets are read only from ordinary files of a sensible size: a page
// that names a device, a pipe or a huge file must not hang the window or fill the memory.
constexpr qint64 MaxResourceBytes = 64 * 1024 * 1024;

class PageBrowser : public QTextBrowser
{
public:
    using QTextBrowser::QTextBrowser;

    QVariant loadResource(int type, const QUrl& name) override
    {
        const QString scheme = name.scheme().toLower();
        if (scheme.isEmpty() || name.isLocalFile()) {
            QString local = name.isLocalFile() ? name.toLocalFile() : name.path();
            if (QFileInfo(local).isRelative() && !searchPaths().isEmpty())
                local = searchPaths().first() + QLatin1Char('/') + local;
            const QFileInfo info(local);
            if (!info.isFile() || info.size() > MaxResourceBytes)
                return {};
        } else if (scheme != QLatin1String("data")) {
            return {}; // nothing is fetched from elsewhere
        }
        return QTextBrowser::loadResource(type, name);
    }
};

QString TimeText(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// ---------------------------------------------------------------------------------------------

PictureView::PictureView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pictureView"));
    setMinimumSize(1, 1);
}

PictureView::~PictureView() = default;

bool PictureView::load(const QString& path)
{
    clear();
    {
        QImageReader probe(path);
        if (probe.supportsAnimation() && probe.imageCount() != 1) {
            auto* movie = new QMovie(path, QByteArray(), this);
            if (movie->isValid() && movie->frameCount() != 1) {
                m_movie = movie;
                connect(m_movie, &QMovie::frameChanged, this, qOverload<>(&QWidget::update));
                m_movie->start();
                update();
                return true;
            }
            delete movie;
        }
    }
    QImageReader reader(path);
    reader.setAutoTransform(true); // photos taken upright show upright
    m_image = reader.read();
    update();
    return !m_image.isNull();
}

void PictureView::clear()
{
    if (m_movie) {
        m_movie->stop();
        delete m_movie;
        m_movie = nullptr;
    }
    m_image = QImage();
    m_scaled = QPixmap();
    update();
}

QSize PictureView::sourceSize() const
{
    if (m_movie)
        return m_movie->currentImage().size();
    return m_image.size();
}

QRect PictureView::pictureRect() const
{
    const QSize source = sourceSize();
    if (source.isEmpty())
        return {};
    const QSize fitted = source.scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void PictureView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect target = pictureRect();
    if (target.isEmpty())
        return;
    if (m_movie) {
        painter.drawImage(target, m_movie->currentImage());
        return;
    }
    // A large still is scaled once per size, not at every repaint.
    if (m_scaled.size() != target.size())
        m_scaled = QPixmap::fromImage(m_image.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    painter.drawPixmap(target.topLeft(), m_scaled);
}

// ---------------------------------------------------------------------------------------------

FallbackPanel::FallbackPanel(QWidget* parent)
    : QWidget(parent), m_lblIcon(new QLabel(this)), m_lblName(new QLabel(this)), m_lblReason(new QLabel(this)),
      m_cmdOpen(new QPushButton(QStringLiteral("用默认程序打开"), this))
{
    setObjectName(QStringLiteral("fallbackPanel"));
    m_lblIcon->setObjectName(QStringLiteral("lblIcon"));
    m_lblName->setObjectName(QStringLiteral("lblName"));
    m_lblReason->setObjectName(QStringLiteral("lblReason"));
    m_cmdOpen->setObjectName(QStringLiteral("cmdOpen"));
    for (QLabel* label : {m_lblIcon, m_lblName, m_lblReason}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
    }
    QFont bold = m_lblName->font();
    bold.setBold(true);
    m_lblName->setFont(bold);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(m_lblIcon);
    layout->addWidget(m_lblName);
    layout->addWidget(m_lblReason);
    layout->addWidget(m_cmdOpen, 0, Qt::AlignHCenter);
    layout->addStretch();

    connect(m_cmdOpen, &QPushButton::clicked, this, guarded([this](auto&&...) { OpenDocument(m_path); }));
}

void FallbackPanel::present(const QString& path, const QString& reason, bool canOpen)
{
    m_path = path;
    m_lblIcon->setPixmap(DesktopFileIcon(path).pixmap(48, 48));
    m_lblName->setText(QFileInfo(path).fileName());
    m_lblReason->setText(reason);
    m_cmdOpen->setVisible(canOpen);
}

QString FallbackPanel::reason() const
{
    return m_lblReason->text();
}

// ---------------------------------------------------------------------------------------------

MediaViewer::MediaViewer(QWidget* parent)
    : QWidget(parent), m_video(new QVideoWidget(this)), m_cmdPlay(new QPushButton(QStringLiteral("播放"), this)),
      m_cmdPause(new QPushButton(QStringLiteral("暂停"), this)), m_slider(new QSlider(Qt::Horizontal, this)),
      m_lblTime(new QLabel(TimeText(0), this))
{
    setObjectName(QStringLiteral("mediaView"));
    m_video->setObjectName(QStringLiteral("videoWidget"));
    m_cmdPlay->setObjectName(QStringLiteral("cmdPlay"));
    m_cmdPause->setObjectName(QStringLiteral("cmdPause"));
    m_slider->setObjectName(QStringLiteral("sldPosition"));
    m_lblTime->setObjectName(QStringLiteral("lblTime"));

    auto* controls = new QHBoxLayout;
    controls->addWidget(m_cmdPlay);
    controls->addWidget(m_cmdPause);
    controls->addWidget(m_slider, 1);
    controls->addWidget(m_lblTime);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_video, 1);
    layout->addLayout(controls);

    connect(m_cmdPlay, &QPushButton::clicked, this, [this] {
        if (m_player)
            m_player->play();
    });
    connect(m_cmdPause, &QPushButton::clicked, this, &MediaViewer::pause);
    connect(m_slider, &QSlider::sliderMoved, this, [this](int value) {
        if (m_player)
            m_player->setPosition(value);
    });
}

void MediaViewer::ensurePlayer()
{
    if (m_player)
        return;
    // Made on first use, so that a demo without sound or video never starts the media backend.
    m_player = new QMediaPlayer(this);
    m_audio = new QAudioOutput(this);
    m_player->setAudioOutput(m_audio);
    m_player->setVideoOutput(m_video);
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        m_slider->setRange(0, int(qMin<qint64>(duration, INT_MAX)));
    });
    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
        if (!m_slider->isSliderDown())
            m_slider->setValue(int(qMin<qint64>(position, INT_MAX)));
        m_lblTime->setText(TimeText(position) + QStringLiteral(" / ") + TimeText(m_player->duration()));
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& text) {
        if (error != QMediaPlayer::NoError && !m_player->source().isEmpty())
            Q_EMIT failed(text.isEmpty() ? QStringLiteral("不支持的格式或已损坏的文件") : text);
    });
}

void MediaViewer::load(const QString& path)
{
    ensurePlayer();
    m_slider->setRange(0, 0);
    m_lblTime->setText(TimeText(0));
    m_player->setSource(QUrl::fromLocalFile(path));
    m_player->play();
}

void MediaViewer::stop()
{
    if (!m_player)
        return;
    m_player->stop();
    m_player->setSource(QUrl());
}

void MediaViewer::pause()
{
    if (m_player && m_player->playbackState() == QMediaPlayer::PlayingState)
        m_player->pause();
}

// ---------------------------------------------------------------------------------------------

PictureViewer::PictureViewer(QWidget* parent)
    : QStackedWidget(parent), m_empty(HintLabel(this)), m_picture(new PictureView(this)), m_fallback(new FallbackPanel(this))
{
    addWidget(m_empty);
    addWidget(m_picture);
    addWidget(m_fallback);
}

void PictureViewer::Navigate2(const QString& path)
{
    m_path = path;
    m_picture->clear();
    if (!QFileInfo(path).isFile()) {
        m_fallback->present(path, MissingReason(), false);
        setCurrentWidget(m_fallback);
    } else if (DemoFileTypeOf(path) == DemoFileType::Program) {
        m_fallback->present(path, ProgramReason(), false);
        setCurrentWidget(m_fallback);
    } else if (m_picture->load(path)) {
        setCurrentWidget(m_picture);
    } else {
        m_fallback->present(path, QStringLiteral("无法显示这个文件：它不是图片，或者已经损坏。"));
        setCurrentWidget(m_fallback);
    }
}

DemoView PictureViewer::view() const
{
    if (currentWidget() == m_picture)
        return DemoView::Picture;
    if (currentWidget() == m_fallback)
        return DemoView::Fallback;
    return DemoView::Empty;
}

// ---------------------------------------------------------------------------------------------

DocumentViewer::DocumentViewer(QWidget* parent)
    : QStackedWidget(parent), m_empty(HintLabel(this)), m_text(new QPlainTextEdit(this)), m_html(new PageBrowser(this)),
      m_pdfDocument(new QPdfDocument(this)), m_pdf(new QPdfView(this)), m_picture(new PictureView(this)),
      m_media(new MediaViewer(this)), m_lblConverting(new QLabel(this)), m_fallback(new FallbackPanel(this)),
      m_conversionTimeout(new QTimer(this))
{
    m_text->setObjectName(QStringLiteral("textView"));
    m_text->setReadOnly(true);
    m_text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere); // also a line without blanks
    m_html->setObjectName(QStringLiteral("htmlView"));
    m_html->setOpenLinks(false);
    m_html->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_pdf->setObjectName(QStringLiteral("pdfView"));
    m_pdf->setDocument(m_pdfDocument);
    m_pdf->setPageMode(QPdfView::PageMode::MultiPage);
    m_pdf->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    m_lblConverting->setObjectName(QStringLiteral("lblConverting"));
    m_lblConverting->setAlignment(Qt::AlignCenter);
    m_lblConverting->setWordWrap(true);
    m_conversionTimeout->setSingleShot(true);
    m_conversionTimeout->setInterval(ConversionTimeoutMs);

    for (QWidget* page : {m_empty, static_cast<QWidget*>(m_text), static_cast<QWidget*>(m_html), static_cast<QWidget*>(m_pdf),
                          static_cast<QWidget*>(m_picture), static_cast<QWidget*>(m_media), static_cast<QWidget*>(m_lblConverting),
                          static_cast<QWidget*>(m_fallback)})
        addWidget(page);

    connect(m_html, &QTextBrowser::anchorClicked, this, guarded([this](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")) {
            OpenDocument(url.toString());
            return;
        }
        // A local page of the same courseware is shown here; nothing else is followed.
        const QUrl resolved = QUrl::fromLocalFile(QFileInfo(m_path).absolutePath() + QLatin1Char('/')).resolved(url);
        if (resolved.isLocalFile() && DemoFileTypeOf(resolved.toLocalFile()) == DemoFileType::Html)
            showFile(resolved.toLocalFile());
    }));
    connect(m_media, &MediaViewer::failed, this, [this](const QString& reason) {
        if (currentWidget() != m_media)
            return;
        m_media->stop();
        showFallback(QStringLiteral("无法播放这个文件：") + reason);
    });
    connect(m_conversionTimeout, &QTimer::timeout, this, [this] {
        abandonConversion();
        showFallback(QStringLiteral("转换为 PDF 超时，已放弃。"));
    });
}

DocumentViewer::~DocumentViewer()
{
    abandonConversion();
}

DemoView DocumentViewer::view() const
{
    QWidget* page = currentWidget();
    if (page == m_text)
        return DemoView::Text;
    if (page == m_html)
        return DemoView::Html;
    if (page == m_pdf)
        return DemoView::Pdf;
    if (page == m_picture)
        return DemoView::Picture;
    if (page == m_media)
        return DemoView::Media;
    if (page == m_lblConverting)
        return DemoView::Converting;
    if (page == m_fallback)
        return DemoView::Fallback;
    return DemoView::Empty;
}

void DocumentViewer::pauseMedia()
{
    m_media->pause();
}

void DocumentViewer::hideEvent(QHideEvent* event)
{
    // Hidden behind the picture viewer, sound or video does not go on playing unseen.
    if (!event->spontaneous())
        pauseMedia();
    QStackedWidget::hideEvent(event);
}

void DocumentViewer::reset()
{
    abandonConversion();
    m_media->stop();
    m_pdfDocument->close();
    m_conversionDir.reset();
    m_picture->clear();
    m_text->clear();
    m_html->clear();
}

void DocumentViewer::showFile(const QString& path)
{
    reset();
    m_path = path;
    if (!QFileInfo(path).isFile()) {
        showFallback(MissingReason(), false);
        return;
    }
    switch (DemoFileTypeOf(path)) {
    case DemoFileType::Text:
        showText();
        break;
    case DemoFileType::Html:
        showHtml();
        break;
    case DemoFileType::Pdf:
        if (!showPdf(path))
            showFallback(QStringLiteral("无法读取这个 PDF 文件，它可能已经损坏。"));
        break;
    case DemoFileType::Picture:
        if (m_picture->load(path))
            setCurrentWidget(m_picture);
        else
            showFallback(QStringLiteral("无法读取这个图片文件，它可能已经损坏。"));
        break;
    case DemoFileType::Media:
        setCurrentWidget(m_media);
        m_media->load(path);
        break;
    case DemoFileType::Office:
        startConversion();
        break;
    case DemoFileType::Program:
        showFallback(ProgramReason(), false);
        break;
    case DemoFileType::Other:
        showFallback(QStringLiteral("演示窗口不能显示这种类型的文件。"));
        break;
    }
}

void DocumentViewer::showFallback(const QString& reason, bool canOpen)
{
    m_fallback->present(m_path, reason, canOpen);
    setCurrentWidget(m_fallback);
}

namespace {

// Reads at most MaxTextBytes; a longer file is cut after a whole line.
bool ReadHead(const QString& path, QByteArray* bytes, bool* cut, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    *bytes = file.read(MaxTextBytes + 1);
    *cut = bytes->size() > MaxTextBytes;
    if (*cut) {
        const qsizetype lineEnd = bytes->lastIndexOf('\n', MaxTextBytes - 1);
        bytes->truncate(lineEnd > 0 ? lineEnd + 1 : MaxTextBytes);
        if (lineEnd <= 0) {
            // No line to cut after: at least not inside a UTF-8 character, which would make the
            // whole text read as another encoding.
            qsizetype lead = bytes->size() - 1;
            while (lead > 0 && bytes->size() - lead < 4 && (uchar(bytes->at(lead)) & 0xC0) == 0x80)
                --lead;
            const uchar c = uchar(bytes->at(lead));
            const qsizetype length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (lead + length > bytes->size())
                bytes->truncate(lead);
        }
    }
    return true;
}

} // namespace

void DocumentViewer::showText()
{
    QByteArray bytes;
    bool cut = false;
    QString error;
    if (!ReadHead(m_path, &bytes, &cut, &error)) {
        showFallback(QStringLiteral("无法读取这个文件：") + error);
        return;
    }
    m_text->setPlainText(BreakLongLines(DecodeText(bytes)));
    if (cut)
        m_text->appendPlainText(QStringLiteral("……（文件太长，只显示了前面的部分）"));
    setCurrentWidget(m_text);
}

void DocumentViewer::showHtml()
{
    QByteArray bytes;
    bool cut = false;
    QString error;
    if (!ReadHead(m_path, &bytes, &cut, &error)) {
        showFallback(QStringLiteral("无法读取这个文件：") + error);
        return;
    }
    // Pictures and style sheets named relative to the page are found beside it.
    m_html->setSearchPaths({QFileInfo(m_path).absolutePath()});
    // The browser lays out a paragraph as soon as it has it, however long it is; a page with a
    // long one is read once on its own, split, and handed over in pieces.
    QString page = DecodeHtml(bytes);
    QTextDocument probe;
    probe.setDefaultFont(m_html->font()); // written into the split page as its font
    probe.setHtml(page);
    if (SplitLongParagraphs(&probe))
        page = probe.toHtml();
    m_html->setHtml(page);
    setCurrentWidget(m_html);
}

bool DocumentViewer::showPdf(const QString& pdfPath)
{
    if (m_pdfDocument->load(pdfPath) != QPdfDocument::Error::None || m_pdfDocument->pageCount() < 1) {
        m_pdfDocument->close();
        return false;
    }
    setCurrentWidget(m_pdf);
    return true;
}

void DocumentViewer::startConversion()
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        showFallback(QStringLiteral("没有安装 LibreOffice（soffice），不能在演示窗口中显示 Office 文档。"));
        return;
    }
    m_conversionDir = std::make_unique<QTemporaryDir>();
    if (!m_conversionDir->isValid()) {
        showFallback(QStringLiteral("无法建立转换用的临时文件夹：") + m_conversionDir->errorString());
        m_conversionDir.reset();
        return;
    }
    auto* process = new QProcess(this);
    m_conversion = process;
    process->setProgram(soffice);
    // A profile of its own, so that a LibreOffice the user has open does not swallow the request.
    process->setArguments({QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(m_conversionDir->filePath(QStringLiteral("profile"))).toString(),
                           QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"),
                           m_conversionDir->filePath(QStringLiteral("out")), QFileInfo(m_path).absoluteFilePath()});
    process->setProcessChannelMode(QProcess::MergedChannels);
    // A group of its own: LibreOffice's launcher leaves the converting process as its child,
    // and giving up must end that one too.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
    connect(process, &QProcess::finished, this, [this, process] { conversionFinished(process); });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            conversionFinished(process);
    });

    m_lblConverting->setText(QStringLiteral("正在转换…\n") + QFileInfo(m_path).fileName());
    setCurrentWidget(m_lblConverting);
    m_conversionTimeout->start();
    process->start();
}

void DocumentViewer::conversionFinished(QProcess* process)
{
    if (process != m_conversion)
        return; // a conversion for a file no longer shown
    m_conversion = nullptr;
    m_conversionTimeout->stop();
    process->deleteLater();

    const QString pdf = m_conversionDir->filePath(QStringLiteral("out/") + QFileInfo(m_path).completeBaseName() + QStringLiteral(".pdf"));
    const bool converted = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0 && QFileInfo(pdf).isFile();
    if (!converted) {
        QString detail = process->error() == QProcess::FailedToStart ? process->errorString()
                                                                      : QString::fromLocal8Bit(process->readAll()).trimmed();
        detail = detail.section(QLatin1Char('\n'), -1).left(200);
        showFallback(QStringLiteral("转换为 PDF 失败。") + (detail.isEmpty() ? QString() : QStringLiteral("\n") + detail));
        return;
    }
    if (!showPdf(pdf))
        showFallback(QStringLiteral("转换得到的 PDF 无法读取。"));
}

void DocumentViewer::abandonConversion()
{
    m_conversionTimeout->stop();
    QProcess* process = m_conversion;
    if (!process)
        return;
    m_conversion = nullptr;
    process->disconnect(this);
    // The folder goes with the process, so that it is not removed under a converter still running.
    std::shared_ptr<QTemporaryDir> folder(m_conversionDir.release());
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    connect(process, &QProcess::finished, process, [process, folder] { process->deleteLater(); });
    if (const qint64 pid = process->processId(); pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    process->kill();
}
