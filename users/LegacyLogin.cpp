/*
 * Lets an Access library be converted only after a login to one of its own level-1 accounts, and
 * leads the user through it. Consent, name and password are asked for before the old library is
 * opened, and giving up at one of them shows why the library cannot be used. The account check,
 * the conversion and the report share one try block, so a wrong account and a failed conversion
 * end in the same kind of message and in false.
 */
#include "LegacyLogin.h"

#include "Desktop.h"
#include "Password.h"
#include "clsCurrentDb.h"
#include "AppState.h"

#include <QDir>
#include <QFileInfo>

bool IsLegacySuperAdministrator(const QVector<LegacyAccount>& accounts, const QString& name, const QString& password)
{
    const QString folded = name.toCaseFolded();
    const LegacyAccount* found = nullptr;
    int count = 0;
    // Goes on after the first hit because a name held twice is refused: rows "Admin" and "admin"
    // give a count of 2, and neither password is checked.
    for (const LegacyAccount& a : accounts) {
        if (a.userName.toCaseFolded() == folded) {
            found = &a;
            ++count;
        }
    }
    // The password is checked whatever the level, so the time does not tell a level-1 name.
    const bool match = count == 1 ? VerifyPassword(password, found->password).match : false;
    return match && found->level == 1;
}

void RequireLegacySuperAdministrator(AccessSource& source, const QString& name, const QString& password)
{
    if (!IsLegacySuperAdministrator(ReadLegacyAccounts(source), name, password))
        throw LumoraError(QStringLiteral("用户名或密码不正确,或者该账户不是旧资料库的超级管理员(级别 1)。"));
}

bool OfferAccessConversion(const QString& databaseFile)
{
    const QString native = QDir::toNativeSeparators(databaseFile);
    const QString question =
        QStringLiteral("资料库 %1 是旧版程序的 Microsoft Access 格式。\r\n现在把它转换为 Lumora "
                       "的资料库格式吗?原文件会原样保留为 %2。")
            .arg(native, QFileInfo(KeptAccessFile(databaseFile)).fileName());
    const auto refuse = [&databaseFile] {
        ShowMessage(AccessLibraryRefusal(databaseFile), Msg::Information);
        return false;
    };
    if (ShowMessage(question, Msg::Question | Msg::YesNo) != Msg::IdYes)
        return refuse();
    // The conversion changes the library for every workstation: only one of its super
    // administrators may start it.
    const QString name = desktop().inputBox(
        QStringLiteral("转换资料库需要旧资料库中一个超级管理员(级别 1)的账户。\r\n请输入它的用户名:"),
        MessageTitle(), QString());
    if (name.isEmpty())
        return refuse();
    const std::optional<QString> password =
        desktop().passwordBox(QStringLiteral("请输入 %1 在旧资料库中的密码:").arg(name), MessageTitle());
    // Only a missing value ends the dialogue here; an empty password is a value and goes on to the
    // account check.
    if (!password)
        return refuse();

    const QString progressText = QStringLiteral("正在转换资料库 %1 ……").arg(native);
    try {
        const auto source = OpenLegacyLibrary(databaseFile);
        // Must stay ahead of ConvertLibraryInPlace: its exception is what keeps a wrong account
        // from starting the conversion.
        RequireLegacySuperAdministrator(*source, name, *password);
        const QString store = QFileInfo(databaseFile).absolutePath() + QStringLiteral("/Attachment/");
        const ConversionReport report =
            ConvertLibraryInPlace(databaseFile, *source, store, [&](qint64 done, qint64 total) {
                return desktop().progress(progressText, done, total);
            });
        desktop().endProgress();
        // A connection made before the conversion would still read the old file.
        ReleaseCurrentDb();
        ShowMessage(ConversionReportText(report), Msg::Information);
        return true;
    } catch (const LumoraError& e) {
        // An exception skips the endProgress call above, so the progress display is ended here
        // too, before the message is shown.
        desktop().endProgress();
        ShowMessage(QStringLiteral("资料库没有转换,原文件没有改动。\r\n%1").arg(e.message()), Msg::Exclamation);
        return false;
    }
}
