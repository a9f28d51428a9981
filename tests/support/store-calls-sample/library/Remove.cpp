// A caller that moves a stored copy by itself: the check must refuse it.
#include <cstdio>

void removeCopy(const QString& name)
{
    std::rename(QFile::encodeName(AppState.AttachmentPath + name).constData(), "elsewhere");
}
