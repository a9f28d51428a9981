/*
 * Edits the five file-pattern lists kept in the settings file, one text box per list. The
 * constructor builds the controls and then loads the boxes; after that the boxes alone hold the
 * state until OK writes them back. Each box's object name is also its INI key, so loading, saving
 * and the defaults find the boxes by name and no pointers to them are kept. Cancel closes without
 * writing, and restoring the defaults changes only the boxes.
 */
#include "frmSetting.h"
#include "Twips.h"

#include "WindowPlacement.h"
#include "AppState.h"
#include "modFrmConfig.h"
#include "modIni.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, int left, int top)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->move(twips(left), twips(top));
    label->adjustSize();
    return label;
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& text, int top)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(twips(4800), twips(top), twips(975), twips(300));
    return button;
}

// Returns nothing because the box is reached later through its object name. Its right edge, 2040 +
// 3735 = 5775 twips, lines up with that of the buttons, 4800 + 975.
void makeBox(QWidget* parent, const QString& name, int top)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(twips(2040), twips(top), twips(3735), twips(270));
}
} // namespace

frmSetting::frmSetting(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmSetting"));
    setWindowTitle(QStringLiteral("系统设置"));
    setFixedSize(twips(5820), twips(2655));

    makeLabel(this, QStringLiteral("lbl(0)"), QStringLiteral("设置导入文件的类型范围"), 120, 120);
    QLabel* note = new FixedLineLabel(QStringLiteral("注意:\n  不同的文件类型用\n;分割,例如 图片类型\n"
                                                     "文件*.bmp;*.ico;*.gif\n;*.jpg;*.png\n否则将无法找到文件!"),
                                      this);
    note->setObjectName(QStringLiteral("lbl(2)"));
    note->setAttribute(Qt::WA_TranslucentBackground);
    note->setGeometry(twips(2520), 0, twips(2025), twips(1140));
    note->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));

    m_cmdReset = makeButton(this, QStringLiteral("cmdReset"), QStringLiteral("恢复默认"), 120);
    m_cmdOK = makeButton(this, QStringLiteral("cmdOK"), QStringLiteral("确定"), 480);
    m_cmdCancel = makeButton(this, QStringLiteral("cmdCancel"), QStringLiteral("取消"), 840);

    // Rows are 270 twips apart, exactly the height of a box, so the boxes touch: 1200 + 270 =
    // 1470. A further row needs a taller window, since the last one ends at 2550 of 2655.
    makeLabel(this, QStringLiteral("lbl(1)"), QStringLiteral("文本类型扩展名"), 120, 1200);
    makeBox(this, QStringLiteral("txtText"), 1200);
    makeLabel(this, QStringLiteral("lbl(3)"), QStringLiteral("图片类型扩展名"), 120, 1470);
    makeBox(this, QStringLiteral("txtImage"), 1470);
    makeLabel(this, QStringLiteral("lbl(4)"), QStringLiteral("动画视频类型扩展名"), 120, 1740);
    makeBox(this, QStringLiteral("txtMedia"), 1740);
    makeLabel(this, QStringLiteral("lbl(5)"), QStringLiteral("音频类型扩展名"), 120, 2010);
    makeBox(this, QStringLiteral("txtSound"), 2010);
    makeLabel(this, QStringLiteral("lbl(6)"), QStringLiteral("Office软件类型扩展名"), 120, 2280);
    makeBox(this, QStringLiteral("txtOffice"), 2280);

    connect(m_cmdOK, &QPushButton::clicked, this, guarded([this] { cmdOK_Click(); }));
    connect(m_cmdCancel, &QPushButton::clicked, this, guarded([this] { cmdCancel_Click(); }));
    connect(m_cmdReset, &QPushButton::clicked, this, guarded([this] { cmdReset_Click(); }));

    // Must come after the boxes are made, since loading looks them up as children. It runs once
    // per window, not on each show.
    Form_Load();
}

// Gives null when no box has that name; callers use the result unchecked, so the names must match
// those passed to makeBox.
QLineEdit* frmSetting::box(const char* name) const
{
    return findChild<QLineEdit*>(QLatin1String(name));
}

void frmSetting::Form_Load()
{
    SetTopmost(this, -1);
    // Every box is read from the key that bears its name.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        edit->setText(ReadIniValue(edit->objectName()));
        // setText leaves the cursor at the end, which would scroll a long list to its tail;
        // position 0 shows its start.
        edit->setCursorPosition(0);
    }
    // An empty text list counts as no settings yet: all five boxes then take the defaults,
    // including any just read with a value.
    if (box("txtText")->text().isEmpty())
        showDefaults();
}

void frmSetting::showDefaults()
{
    box("txtImage")->setText(QStringLiteral("*.bmp;*.ico;*.gif;*.jpg;*.png"));
    box("txtMedia")->setText(QStringLiteral("*.exe;*.swf;*.dat;*.avi;*.mpeg;*.rm;*.rmvb;*.3gp"));
    box("txtOffice")->setText(QStringLiteral("*.doc;*.xls;*.ppt;*.mdb"));
    box("txtSound")->setText(QStringLiteral("*.Mdi;*.mp3;*.mav"));
    box("txtText")->setText(QStringLiteral("*.txt;*.log"));
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        edit->setCursorPosition(0);
}

void frmSetting::cmdOK_Click()
{
    // A pasted line break would end the line in the file; take such characters out and let the
    // user look at what is left before it is written.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        const QString safe = IniSafeValue(edit->text());
        if (safe == edit->text())
            continue;
        // For example, "*.txt;", a line break and "*.log" become "*.txt;*.log". Returning at the
        // first changed box means nothing has been written yet, and the next OK checks every box
        // again.
        edit->setText(safe);
        ShowMessage(QStringLiteral("类型范围中不能有换行符或其他控制字符,已将其删除,请检查后再按\"确定\"。"),
                    Msg::Ok | Msg::Information);
        edit->setFocus();
        return;
    }
    // Reached only when every box passed unchanged, so a rejected list never leaves some keys
    // saved and others not.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        WriteIniValue(edit->objectName(), edit->text());
    close();
}

void frmSetting::cmdCancel_Click()
{
    close();
}

void frmSetting::cmdReset_Click()
{
    if (ShowMessage(QStringLiteral("您确定要恢复到默认设置吗?"), Msg::YesNo | Msg::Question) == Msg::IdNo)
        return;
    showDefaults();
}

void frmSetting::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Centred on the first show only, so a window hidden and shown again is not moved back.
    if (m_placed)
        return;
    m_placed = true;
    CentreOverOwner(this);
}
