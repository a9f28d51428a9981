#include "LateLibrary.h"

#include <QTest>

#include <cstring>

namespace {
// Each case has a type of its own: LateFunctions keeps what it found once per type.
struct Found
{
    decltype(&std::strlen) length;
};
struct MissingFunction : Found
{
};
struct MissingLibrary : Found
{
};

template <typename Functions>
void resolveLength(LateLibrary& library, Functions& f)
{
    library.resolve("strlen", f.length);
}

void resolveMissing(LateLibrary& library, MissingFunction& f)
{
    library.resolve("lumora_no_such_function", f.length);
}

// The text of the error LateFunctions throws; empty when it throws none.
template <typename Functions>
QString failure(const char* soname, void (*resolveAll)(LateLibrary&, Functions&))
{
    try {
        LateFunctions<Functions>(soname, resolveAll, "无法载入: %1");
    } catch (const LumoraError& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}
} // namespace

// A library opened at its first need gives its functions; a library or a function that is not
// there stops the caller with our sentence and the loader's reason, every time it is asked for.
class TestLateLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void functionsOfTheLibrary()
    {
        const Found& f = LateFunctions<Found>("libc.so.6", resolveLength<Found>, "无法载入: %1");
        QCOMPARE(f.length("lumora"), size_t(6));
        QCOMPARE(&LateFunctions<Found>("libc.so.6", resolveLength<Found>, "无法载入: %1"), &f);
    }

    void missingLibraryOrFunction()
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const QString library = failure<MissingLibrary>("liblumora-missing.so.1", resolveLength<MissingLibrary>);
            QVERIFY2(library.startsWith(QStringLiteral("无法载入: ")) && library.contains("liblumora-missing.so.1"),
                     qPrintable(library));
            const QString function = failure<MissingFunction>("libc.so.6", resolveMissing);
            QVERIFY2(function.startsWith(QStringLiteral("无法载入: ")) && function.contains("lumora_no_such_function"),
                     qPrintable(function));
        }
    }
};

QTEST_GUILESS_MAIN(TestLateLibrary)
#include "test_latelibrary.moc"
