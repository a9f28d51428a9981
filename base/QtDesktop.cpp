#include "QtDesktop.h"

#include "AppState.h"

#include <QApplication>
#include <QDialog>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

int MessageBoxCaptionWidth(const QString& caption, const QFont& font)
{
    // Window managers draw captions in a bold font of about the size of the box's own; three
    // title-bar buttons and the window's icon take about four caption heights.
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    return metrics.horizontalAdvance(caption) * 11 / 10 + 5 * metrics.height() + 32;
}

int QtDesktop::messageBox(const QString& title, const QString& text, int flags)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title);
    box.setText(text);
    switch (flags & Msg::IconMask) {
    case Msg::Critical: box.setIcon(QMessageBox::Critical); break;
    case Msg::Question: box.setIcon(QMessageBox::Question); break;
    case Msg::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case Msg::Information: box.setIcon(QMessageBox::Information); break;
    case Msg::Information | Msg::Exclamation: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
    }
    switch (flags & Msg::ButtonMask) {
    case Msg::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setButtonText(QMessageBox::Ok, QStringLiteral("确定"));
        box.setButtonText(QMessageBox::Cancel, QStringLiteral("取消"));
        break;
    case Msg::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setButtonText(QMessageBox::Yes, QStringLiteral("是(&Y)"));
        box.setButtonText(QMessageBox::No, QStringLiteral("否(&N)"));
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        box.setButtonText(QMessageBox::Ok, QStringLiteral("确定"));
        break;
    }
    // A box narrower than its caption shows the caption cut ("Lu… 育版"): it is made at least as
    // wide as the caption and the title bar's buttons beside it.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(MessageBoxCaptionWidth(title, box.font()), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
    switch (box.exec()) {
    case QMessageBox::Cancel: return Msg::IdCancel;
    case QMessageBox::Yes: return Msg::IdYes;
    case QMessageBox::No: return Msg::IdNo;
    default: return Msg::IdOk;
    }
}

QString QtDesktop::inputBox(const QString& prompt, const QString& title, const QString& defaultText)
{
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setTextValue(defaultText);
    dialog.setOkButtonText(QStringLiteral("确定"));
    dialog.setCancelButtonText(QStringLiteral("取消"));
    dialog.resize(qMax(dialog.sizeHint().width(), 480), dialog.sizeHint().height());
    // The proposed text is selected, so that typing replaces it.
    if (auto* edit = dialog.findChild<QLineEdit*>())
        QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.textValue();
}

QString QtDesktop::saveFileName(const QString& proposedName)
{
    // Without a documents folder the dialog would open wherever it was last, possibly inside the
    // library; the home folder is the sensible start then.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QString start = QDir(folder).filePath(proposedName);
    // The caller asks about overwriting itself.
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(), start, QString(), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

void QtDesktop::openDocument(const QString& target)
{
    QDesktopServices::openUrl(DocumentUrl(target));
}

QIcon QtDesktop::fileIcon(const QString& path)
{
    static QFileIconProvider provider;
    QIcon icon;
    const QFileInfo info(path);
    // A link gets the generic icon: finding its own would read what it points to, which for a
    // link planted in the store may be any file of the system.
    // isSymLink first: it looks at the entry itself, where exists() follows a link.
    if (!info.isSymLink() && info.exists())
        icon = provider.icon(info);
    if (icon.isNull() || (icon.availableSizes().isEmpty() && icon.name().isEmpty()))
        icon = provider.icon(info.isDir() ? QFileIconProvider::Folder : QFileIconProvider::File);
    // Without an icon theme the provider may have nothing: fall back to the style's generic icon.
    if (icon.isNull() || (icon.availableSizes().isEmpty() && icon.name().isEmpty()))
        icon = QApplication::style()->standardIcon(info.isDir() ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    return icon;
}

QString QtDesktop::inputBoxWithButton(const QString& prompt, const QString& title, const QString& defaultText,
                                      const QString& extraButton, bool* extraPressed)
{
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(prompt, &dialog);
    label->setWordWrap(true);
    auto* edit = new QLineEdit(defaultText, &dialog);
    label->setBuddy(edit);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    QPushButton* extra = buttons->addButton(extraButton, QDialogButtonBox::ActionRole);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    bool pressed = false;
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(extra, &QPushButton::clicked, &dialog, [&dialog, &pressed] {
        pressed = true;
        dialog.reject();
    });
    dialog.resize(qMax(dialog.sizeHint().width(), 480), dialog.sizeHint().height());
    edit->setFocus();
    QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (extraPressed)
        *extraPressed = pressed;
    return accepted ? edit->text() : QString();
}

QString QtDesktop::chooseFolder(const QString& title, const QString& startFolder)
{
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), title, startFolder);
}

std::optional<QString> QtDesktop::passwordBox(const QString& prompt, const QString& title)
{
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    dialog.setOkButtonText(QStringLiteral("确定"));
    dialog.setCancelButtonText(QStringLiteral("取消"));
    dialog.resize(qMax(dialog.sizeHint().width(), 360), dialog.sizeHint().height());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

bool QtDesktop::progress(const QString& text, qint64 done, qint64 total)
{
    if (!m_progress) {
        m_progress = std::make_unique<QProgressDialog>(QApplication::activeWindow());
        m_progress->setWindowTitle(MessageTitle());
        m_progress->setCancelButtonText(QStringLiteral("取消"));
        m_progress->setWindowModality(Qt::ApplicationModal);
        m_progress->setMinimumDuration(500);
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        m_progress->setRange(0, 1000);
    }
    m_progress->setLabelText(text);
    const int value = total > 0 ? int(qBound(qint64(0), done * 1000 / total, qint64(1000))) : 0;
    // A modal dialog lets pending events run in setValue; only a change in the bar costs that.
    if (value != m_progress->value())
        m_progress->setValue(value);
    return !m_progress->wasCanceled();
}

void QtDesktop::endProgress()
{
    m_progress.reset();
}
