#include "SearchPanel.h"
#include "Twips.h"

#include "ItemSearch.h"
#include "ResultList.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
QComboBox* typedCombo(QWidget* window, const char* name)
{
    auto* box = new QComboBox(window);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    // Typed texts are searched as typed: never completed to an entry nor added to the list.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);
    box->setDuplicatesEnabled(true);
    return box;
}
} // namespace

SearchPanel SearchPanel::create(QWidget* window)
{
    SearchPanel p;
    const char* labelTexts[3] = {"查找的内容", "含有", "类型"};
    const int labelLefts[3] = {0, 2520, 5520};
    for (int i = 0; i < 3; ++i) {
        p.lbl[i] = new QLabel(QString::fromUtf8(labelTexts[i]), window);
        p.lbl[i]->setObjectName(QStringLiteral("lbl%1").arg(i));
        p.lbl[i]->move(twips(labelLefts[i]), twips(40));
        p.lbl[i]->adjustSize();
    }

    p.ComCondition = typedCombo(window, "ComCondition");
    p.ComCondition->setGeometry(twips(1080), 0, twips(1335), twips(300));
    p.ComCondition->addItem(QStringLiteral("用户名"));
    p.ComCondition->addItem(ContentCondition());
    // The box shows "文件名", which is not in its list.
    p.ComCondition->setCurrentIndex(-1);
    p.ComCondition->setEditText(QStringLiteral("文件名"));

    p.txtContent = new QLineEdit(window);
    p.txtContent->setObjectName(QStringLiteral("txtContent"));
    p.txtContent->setGeometry(twips(3000), 0, twips(2415), twips(300));

    p.ComKid = typedCombo(window, "ComKid");
    p.ComKid->setGeometry(twips(6120), 0, twips(1095), twips(300));
    p.ComKid->addItems({QStringLiteral("全部"), QStringLiteral("文件夹"), QStringLiteral("文本"), QStringLiteral("图片"),
                        QStringLiteral("动画,视频"), QStringLiteral("音频"), QStringLiteral("Office软件")});
    p.ComKid->setCurrentIndex(0);

    p.cmdFind = new QPushButton(QStringLiteral("查找"), window);
    p.cmdFind->setObjectName(QStringLiteral("cmdFind"));
    p.cmdFind->setGeometry(twips(7800), 0, twips(900), twips(300));
    p.cmdFind->setAutoDefault(false);

    p.cmdCancel = new QPushButton(QStringLiteral("取消"), window);
    p.cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    p.cmdCancel->setGeometry(twips(9120), 0, twips(900), twips(300));
    p.cmdCancel->setAutoDefault(false);

    // Enter in the search text starts the search, as a click on "查找" does.
    QObject::connect(p.txtContent, &QLineEdit::returnPressed, p.cmdFind, &QPushButton::click);
    return p;
}

void SearchPanel::search(ResultList& list) const
{
    const QString condition = ComCondition->currentText();
    const QString content = txtContent->text();
    // Found by their text, the rows show where: the words with the text around them.
    if (condition == ContentCondition())
        list.setExcerpts([content](const LibraryItemRow& row) { return ContentToolTip(row.id, content); });
    else
        list.setExcerpts({});
    list.FillResults(SearchItems(condition, content, ComKid->currentText()));
}
