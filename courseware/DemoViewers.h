#pragma once

#include "DemoFiles.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QStackedWidget>
#include <QUrl>
#include <QWidget>

#include <memory>

class QLabel;
class QMediaPlayer;
class QAudioOutput;
class QMovie;
class QPdfDocument;
class QPdfView;
class QPlainTextEdit;
class QProcess;
class QPushButton;
class QSlider;
class QTemporaryDir;
class QTextBrowser;
class QTimer;
class QVideoWidget;

// What a viewer presents at the moment.
enum class DemoView { Empty, Text, Html, Pdf, Picture, Media, Converting, Fallback };

// A still picture or an animation, scaled to fit the widget with its aspect ratio kept.
class PictureView : public QWidget
{
    Q_OBJECT
public:
    explicit PictureView(QWidget* parent = nullptr);
    ~PictureView() override;

    // Gives false (and leaves the widget empty) when the file is no readable picture.
    bool load(const QString& path);
    void clear();
    bool isAnimated() const { return m_movie != nullptr; }
    QMovie* movie() const { return m_movie; }
    bool hasPicture() const { return isAnimated() || !m_image.isNull(); }
    // The rectangle the picture is drawn in.
    QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize sourceSize() const;

    QImage m_image;
    QPixmap m_scaled;
    QMovie* m_movie = nullptr;
};

// What the player shows for a file it cannot show inside the window.
class FallbackPanel : public QWidget
{
    Q_OBJECT
public:
    explicit FallbackPanel(QWidget* parent = nullptr);

    // `canOpen` offers the button that hands the file to the desktop's application.
    void present(const QString& path, const QString& reason, bool canOpen = true);
    QString path() const { return m_path; }
    QString reason() const;

private:
    QString m_path;
    QLabel* m_lblIcon;
    QLabel* m_lblName;
    QLabel* m_lblReason;
    QPushButton* m_cmdOpen;
};

// Sound and video with play, pause and a position slider.
class MediaViewer : public QWidget
{
    Q_OBJECT
public:
    explicit MediaViewer(QWidget* parent = nullptr);

    void load(const QString& path);
    void stop();
    void pause();
    QMediaPlayer* player() const { return m_player; }

Q_SIGNALS:
    // The current source cannot be played.
    void failed(const QString& reason);

private:
    void ensurePlayer();

    QVideoWidget* m_video;
    QPushButton* m_cmdPlay;
    QPushButton* m_cmdPause;
    QSlider* m_slider;
    QLabel* m_lblTime;
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audio = nullptr;
};

// The picture viewer of the category of pictures.
class PictureViewer : public QStackedWidget
{
    Q_OBJECT
public:
    explicit PictureViewer(QWidget* parent = nullptr);

    void Navigate2(const QString& path);
    DemoView view() const;
    QString currentPath() const { return m_path; }
    PictureView* picture() const { return m_picture; }
    FallbackPanel* fallback() const { return m_fallback; }

private:
    QString m_path;
    QWidget* m_empty;
    PictureView* m_picture;
    FallbackPanel* m_fallback;
};

// The document viewer: chooses how to show a file by its type.
class DocumentViewer : public QStackedWidget
{
    Q_OBJECT
public:
    explicit DocumentViewer(QWidget* parent = nullptr);
    ~DocumentViewer() override;

    void showFile(const QString& path);
    DemoView view() const;
    QString currentPath() const { return m_path; }
    // Pauses sound and video, as when the viewer is hidden.
    void pauseMedia();

    QPlainTextEdit* textView() const { return m_text; }
    QTextBrowser* htmlView() const { return m_html; }
    QPdfDocument* pdfDocument() const { return m_pdfDocument; }
    PictureView* picture() const { return m_picture; }
    MediaViewer* media() const { return m_media; }
    FallbackPanel* fallback() const { return m_fallback; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void reset();
    void showFallback(const QString& reason, bool canOpen = true);
    void showText();
    void showHtml();
    bool showPdf(const QString& pdfPath);
    void startConversion();
    void conversionFinished(QProcess* process);
    void abandonConversion();

    QString m_path;
    QWidget* m_empty;
    QPlainTextEdit* m_text;
    QTextBrowser* m_html;
    QPdfDocument* m_pdfDocument;
    QPdfView* m_pdf;
    PictureView* m_picture;
    MediaViewer* m_media;
    QLabel* m_lblConverting;
    FallbackPanel* m_fallback;

    QPointer<QProcess> m_conversion;
    QTimer* m_conversionTimeout;
    // The folder of the PDF made by the last conversion, kept while that PDF is shown.
    std::unique_ptr<QTemporaryDir> m_conversionDir;
};
