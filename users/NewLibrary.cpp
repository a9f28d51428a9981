#include "NewLibrary.h"

#include "Accounts.h"
#include "Desktop.h"
#include "Password.h"
#include "AppState.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The first password of admin, typed twice; nothing when the user cancelled.
std::optional<QString> askAdminPassword()
{
    for (;;) {
        const auto first =
            desktop().passwordBox(QStringLiteral("请输入超级管理员 admin 的初始密码:"), MessageTitle());
        if (!first)
            return std::nullopt;
        const auto repeated =
            desktop().passwordBox(QStringLiteral("请再输入一次 admin 的初始密码:"), MessageTitle());
        if (!repeated)
            return std::nullopt;
        switch (CheckNewPassword(*first, *repeated)) {
        case NewPasswordProblem::None:
            return first;
        case NewPasswordProblem::Empty:
            ShowMessage(QStringLiteral("密码不能为空,请重新输入!"), Msg::Exclamation);
            break;
        case NewPasswordProblem::Differ:
            ShowMessage(QStringLiteral("两次输入的密码不一致,请重新输入!"), Msg::Exclamation);
            break;
        }
    }
}

} // namespace

QString OfferNewLibrary()
{
    const QString data = desktop().dataFolder();
    const QString own = data.isEmpty() ? QString() : data + QStringLiteral("/Lumora");
    // The chooser shows only folders that exist; one made here for nothing is taken away again.
    const bool made = !own.isEmpty() && !QFileInfo::exists(own) && QDir().mkpath(own);
    QString proposed = QFileInfo(own).isDir() ? own : QDir::homePath();
    QString created;
    for (;;) {
        const QString folder = desktop().chooseFolder(QStringLiteral("选择新资料库所在的文件夹"), proposed);
        if (folder.isEmpty())
            break;
        const QString file = NewLibraryFile(folder);
        if (QFileInfo::exists(file)) {
            ShowMessage(QStringLiteral(
                            "该文件夹里已经有资料库 %1,不会覆盖。请选择别的文件夹,或在位置框里输入它的位置。")
                            .arg(QDir::toNativeSeparators(file)),
                        Msg::Exclamation);
            proposed = folder;
            continue;
        }
        const auto password = askAdminPassword();
        if (!password)
            break;
        // A folder that cannot be written in is reported; the user may choose another.
        guard([&] {
            CreateLibraryWithAdmin(folder, *password);
            created = file;
        });
        if (!created.isEmpty())
            break;
        proposed = folder;
    }
    if (made)
        QDir().rmdir(own); // fails, as it should, when the library is in it
    if (!created.isEmpty())
        ShowMessage(QStringLiteral("已新建资料库 %1。请用 admin 和刚才输入的密码登录。")
                        .arg(QDir::toNativeSeparators(created)),
                    Msg::Information);
    return created;
}
