// Measures Lumora's own code in-process; bench/run.sh runs the references and prints the ratios.
//
//   lumora_bench import LIBRARY PATH...   ImportFile of each file (a folder: its files, sorted);
//                                         LUMORA_BENCH_STEPPED_CLOCK=1 moves the clock on a second per file;
//                                         also "cpu=<ms>", the processor time it took, and on a library
//                                         file "pages=<n>", the pages written to the file
//   lumora_bench search LIBRARY TEXT      the name search of the search window
//   lumora_bench folders LIBRARY KIND     the browse window's folder query
//   lumora_bench browse LIBRARY FOLDER KIND  the browse window's item query and the list fill
//   lumora_bench fill LIBRARY [icons|icons-plain|stream]  all items filled into a result list, drawn
//                                         offscreen; `icons`: in the icon view with thumbnails (asked,
//                                         not awaited); `icons-plain`: the icon view without a cache
//                                         folder, so without thumbnails; `stream`: read as the browse
//                                         window reads them, the query timed with the fill; also prints "kib=<n>", the
//                                         resident memory of the filled, drawn list above the empty one
//                                         (after the first fill; "refill_kib=<n>" after the repeats)
//   lumora_bench pictures FOLDER N        writes N photo-sized JPEG pictures into FOLDER
//   lumora_bench thumbs LIBRARY CACHE N   the thumbnails of all items by the queue, N children at a
//                                         time, into the cache folder CACHE; until the queue is idle
//   lumora_bench scale FOLDER             a bare QImageReader scale of each file to 256 pixels
//   lumora_bench open LIBRARY             opening the library (builds the name index when missing)
//   lumora_bench hash                     HashPassword with the stored iteration count
//   lumora_bench filelist FOLDER PATTERNS  an import window opened on FOLDER: its file list filled
//   lumora_bench demo FILE                 the demo player's viewer showing FILE, drawn offscreen
//   lumora_bench peak PROGRAM ARGS...      runs PROGRAM and prints its peak resident memory, "kib=<n>"
//   lumora_bench makedocs FOLDER N         writes N small documents (PDF, .docx, GB18030 text, HTML)
//   lumora_bench filltext LIBRARY          gives every item of a generated library a text of its own
//   lumora_bench textsearch LIBRARY WORDS  the content search of the search window
//
// Each prints "ms=<milliseconds>" (the median of the repeats) and "rows=<count>" where rows apply.

#include "CliDesktop.h"
#include "DemoViewers.h"
#include "ContentIndex.h"
#include "DatabaseEngine.h"
#include "ImportFile.h"
#include "SampleDocuments.h"
#include "SqliteText.h"
#include "WriteTransaction.h"
#include "LibraryQueries.h"
#include "Password.h"
#include "QtDesktop.h"
#include "ResultList.h"
#include "ServerLibrary.h"
#include "ThumbnailQueue.h"
#include "clsCurrentDb.h"
#include "frmFile.h"
#include "AppState.h"
#include "LumoraError.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QRandomGenerator>
#include <QTreeView>
#include <QWindow>
#include <QSqlDriver>

#include <sqlite3.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRepeats = 7;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double timeMs(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

// A warm-up run, then the median of the repeats.
double measure(const std::function<void()>& f, int repeats = kRepeats)
{
    f();
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i)
        times.push_back(timeMs(f));
    return median(times);
}

// The real desktop with a clock that moves on one second per reading. Stored names are
// time stamps to the second, and a second that already named a copy makes the next name one
// "1" longer: thousands of imports within a few real seconds would measure the probing of
// ever longer names (and end at the file system's name length limit), not the import.
class SteppedClockDesktop final : public Desktop, public FileIcons
{
public:
    int messageBox(const QString& t, const QString& x, int f) override { return m_real.messageBox(t, x, f); }
    QString inputBox(const QString& p, const QString& t, const QString& d) override { return m_real.inputBox(p, t, d); }
    QString saveFileName(const QString& n) override { return m_real.saveFileName(n); }
    void openDocument(const QString& t) override { m_real.openDocument(t); }
    bool startProcess(const QString& p, const QStringList& a, QString* e) override { return m_real.startProcess(p, a, e); }
    void exitProgram(int code) override { m_real.exitProgram(code); }
    QDateTime now() override { return m_start.addSecs(m_readings++); }
    QString desktopFolder() override { return m_real.desktopFolder(); }
    QString appFolder() override { return m_real.appFolder(); }
    QString programFile() override { return m_real.programFile(); }
    QIcon fileIcon(const QString& path) override { return FileIconOf(m_real, path); }
    QString configFolder() override { return m_real.configFolder(); }
    QString dataFolder() override { return m_real.dataFolder(); }
    QString inputBoxWithButton(const QString& p, const QString& t, const QString& d, const QString& b, bool* x) override
    {
        return m_real.inputBoxWithButton(p, t, d, b, x);
    }
    QString chooseFolder(const QString& t, const QString& s) override { return m_real.chooseFolder(t, s); }
    std::optional<QString> passwordBox(const QString& p, const QString& t) override { return m_real.passwordBox(p, t); }

private:
    QtDesktop m_real;
    QDateTime m_start = QDateTime::currentDateTime();
    qint64 m_readings = 0;
};

// The pages the connection's cache has written to the library file so far; -1 on a server.
qint64 pagesWritten(clsCurrentDb& db)
{
    const QVariant handle = db.connection().driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return -1;
    int current = 0, highest = 0;
    sqlite3_db_status(*static_cast<sqlite3* const*>(handle.constData()), SQLITE_DBSTATUS_CACHE_WRITE, &current, &highest, 0);
    return current;
}

// The processor time of this process so far, user and system, in ms.
double processorMs()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// A library folder, or the location of a library on a server.
void openLibrary(const QString& folder)
{
    if (IsServerLocation(folder)) {
        auto db = std::make_unique<clsCurrentDb>(folder);
        AppState.AttachmentPath = ServerStoreFolder(*db);
        SetCurrentDb(std::move(db));
    } else {
        AppState.AttachmentPath = QDir(folder).absolutePath() + QStringLiteral("/Attachment/");
        SetCurrentDb(std::make_unique<clsCurrentDb>(QDir(folder).absoluteFilePath(QStringLiteral("Data.mdb"))));
    }
    AppState.UserName = QStringLiteral("admin");
    AppState.UserLevel = QStringLiteral("1");
    AppState.LoggedIn = true;
}

void print(double ms, int rows = -1)
{
    std::printf("ms=%.3f\n", ms);
    if (rows >= 0)
        std::printf("rows=%d\n", rows);
}

// The peak resident memory of a child, from GNU time. The kernel's accounting of a child that
// this process starts itself begins with this process's own peak (a forked or spawned child
// shares its memory until the exec, and the high-water mark survives the exec), so the child
// is started by the small time program, whose own child's figure is the command's alone.
int peakMemory(const QStringList& command)
{
    std::vector<QByteArray> words{"/usr/bin/time", "-f", "kib=%M", "-o", "/dev/stdout"};
    for (const QString& w : command)
        words.push_back(QFile::encodeName(w));
    std::vector<char*> argv;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return 1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The resident memory of this process, in KiB.
long residentKib()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// Shows the list and lets the platform expose it: before that, a repaint draws nothing.
void showExposed(QWidget& w)
{
    w.resize(900, 600);
    w.show();
    QElapsedTimer waited;
    waited.start();
    while ((!w.windowHandle() || !w.windowHandle()->isExposed()) && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
}

// Words of the generated texts, of about 600 characters each.
const char* const kChineseWords =
    "教案课件试卷练习作业复习讲义习题测验答案图片音频视频动画素材实验板书导学学案说课反思评价单元期中期末月考周测预习朗读听力口语写作"
    "阅读作文古诗文言词语拼音汉字数学语文英语物理化学生物历史地理政治音乐美术体育科学信息劳动班会德育心理安全健康环保几何代数函数方程"
    "概率统计电路力学光学热学细胞遗传生态地图气候朝代战争改革法律经济乐理合唱素描色彩书法篮球足球跳绳编程网络表格演示手工园艺烹饪礼仪"
    "诚信友善感恩梦想";
const QStringList kEnglishWords = {
    "photosynthesis", "chlorophyll", "fraction", "equation", "grammar",   "vocabulary", "dynasty",  "climate",
    "electricity",    "magnet",      "molecule", "volcano",  "triangle",  "poetry",     "rhythm",   "orchestra",
    "democracy",      "economy",     "ecology",  "genetics", "astronomy", "geometry",   "algebra",  "statistics",
    "football",       "painting",    "calligraphy"};

QString generatedText(quint32 seed, int chars)
{
    const QString chinese = QString::fromUtf8(kChineseWords);
    QString text;
    quint32 x = seed * 2654435761u + 1;
    const auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    };
    // Characters drawn one by one from two hundred: a given pair is in about one text of a
    // hundred; two English words a text.
    while (text.size() < chars) {
        const quint32 r = next() % 300;
        if (r == 0)
            text += QLatin1Char(' ') + kEnglishWords.at(int(next() % quint32(kEnglishWords.size()))) + QLatin1Char(' ');
        else if (r == 1)
            text += QStringLiteral("。Unit %1. ").arg(next() % 50);
        else
            text += chinese.at(int(next() % quint32(chinese.size())));
    }
    return text;
}

int usage()
{
    std::fprintf(stderr, "usage: lumora_bench import|search|folders|browse|fill|hash ...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    setDesktop(std::make_unique<QtDesktop>());
    const QStringList args = QApplication::arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString mode = args.at(0);
    try {
        if (mode == QLatin1String("peak") && args.size() >= 2)
            return peakMemory(args.mid(1));
        if (mode == QLatin1String("hash")) {
            print(measure([] { HashPassword(QStringLiteral("correct horse battery staple")); }, 5));
            return 0;
        }
        if (mode == QLatin1String("demo") && args.size() == 2) {
            ScopedCliDesktop seam;
            DocumentViewer viewer;
            showExposed(viewer);
            print(measure(
                [&] {
                    viewer.showFile(args.at(1));
                    viewer.repaint();
                    QCoreApplication::processEvents();
                },
                3));
            return 0;
        }
        if (mode == QLatin1String("filelist") && args.size() == 3) {
            ScopedCliDesktop seam;
            QDir::setCurrent(args.at(1));
            AppState.DialogPattern = args.at(2);
            int rows = 0;
            const double ms = measure([&] {
                frmFile w;
                rows = w.findChild<QListWidget*>(QStringLiteral("File1"))->count();
            });
            print(ms, rows);
            return 0;
        }
        if (mode == QLatin1String("pictures") && args.size() == 3) {
            // Photo-like content (a gradient under noise), so that JPEG has real work to do.
            QRandomGenerator random(26);
            for (int i = 0; i < args.at(2).toInt(); ++i) {
                QImage photo(1600, 1200, QImage::Format_RGB32);
                QPainter painter(&photo);
                QLinearGradient gradient(0, 0, 1600, 1200);
                gradient.setColorAt(0, QColor::fromHsv((i * 37) % 360, 160, 220));
                gradient.setColorAt(1, QColor::fromHsv((i * 37 + 120) % 360, 200, 90));
                painter.fillRect(photo.rect(), gradient);
                for (int k = 0; k < 4000; ++k)
                    painter.fillRect(int(random.bounded(1600)), int(random.bounded(1200)), 6, 6,
                                     QColor::fromRgb(random.generate()));
                painter.end();
                photo.save(QStringLiteral("%1/photo%2.jpg").arg(args.at(1)).arg(i, 4, 10, QLatin1Char('0')), "jpg", 85);
            }
            return 0;
        }
        if (mode == QLatin1String("scale") && args.size() == 2) {
            QDirIterator it(args.at(1), QDir::Files);
            QStringList files;
            while (it.hasNext())
                files << it.next();
            int made = 0;
            const double ms = timeMs([&] {
                for (const QString& f : files) {
                    QImageReader reader(f);
                    const QSize size = reader.size().scaled(256, 256, Qt::KeepAspectRatio);
                    reader.setScaledSize(size);
                    made += reader.read().isNull() ? 0 : 1;
                }
            });
            print(ms, made);
            return 0;
        }
        if (mode == QLatin1String("makedocs") && args.size() == 3) {
            QDir().mkpath(args.at(1));
            const int n = args.at(2).toInt();
            for (int i = 0; i < n; ++i) {
                const QStringList paragraphs = {generatedText(quint32(i), 300), generatedText(quint32(i) + 7919u, 300),
                                                QStringLiteral("document %1").arg(i)};
                QByteArray bytes;
                const char* suffix = "";
                switch (i % 4) {
                case 0: bytes = SamplePdf(paragraphs); suffix = "pdf"; break;
                case 1: bytes = SampleDocx(paragraphs); suffix = "docx"; break;
                case 2: bytes = SampleText(paragraphs, "GB18030"); suffix = "txt"; break;
                default: bytes = SampleHtml(paragraphs, "UTF-8", true); suffix = "html"; break;
                }
                QFile f(QDir(args.at(1)).filePath(QStringLiteral("doc%1.%2").arg(i, 6, 10, QLatin1Char('0')).arg(QLatin1String(suffix))));
                if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                    throw LumoraError(QStringLiteral("cannot write ") + f.fileName());
            }
            return 0;
        }
        if (args.size() < 2)
            return usage();
        // Opening may bring the library's layout up to date, which shows its progress through the seam.
        const double openMs = timeMs([&] {
            ScopedCliDesktop seam;
            openLibrary(args.at(1));
        });
        if (mode == QLatin1String("open")) {
            print(openMs);
            return CurrentDb().isOpen() ? 0 : 1;
        }
        clsCurrentDb& db = CurrentDb();

        if (mode == QLatin1String("import") && args.size() >= 3) {
            QStringList files;
            for (const QString& p : args.mid(2)) {
                if (QFileInfo(p).isDir()) {
                    QDirIterator it(p, QDir::Files);
                    while (it.hasNext())
                        files << it.next();
                } else {
                    files << p;
                }
            }
            files.sort();
            if (qEnvironmentVariableIsSet("LUMORA_BENCH_STEPPED_CLOCK"))
                setDesktop(std::make_unique<SteppedClockDesktop>());
            ScopedCliDesktop seam;
            int imported = 0;
            const qint64 pagesBefore = pagesWritten(db);
            const double cpuBefore = processorMs();
            // One pass only: a second would meet the duplicates of the first.
            // As the import window and `lumoradb add` run them: one batch.
            const double ms = timeMs([&] {
                QuestionResolver resolver;
                ImportBatch batch(resolver);
                batch.onOutcome = [&](const QString&, const ImportOutcome& outcome) {
                    imported += outcome.imported() ? 1 : 0;
                };
                for (const QString& f : files)
                    batch.add(f, 2);
                batch.close();
            });
            const double cpu = processorMs() - cpuBefore;
            print(ms, imported);
            std::printf("cpu=%.3f\n", cpu);
            if (pagesBefore >= 0)
                std::printf("pages=%lld\n", pagesWritten(db) - pagesBefore);
            return imported == files.size() ? 0 : 1;
        }
        if (mode == QLatin1String("search") && args.size() == 3) {
            int rows = 0;
            const double ms =
                measure([&] { rows = LibraryQueries::ItemsByFileName(db, args.at(2), std::nullopt)->RecordCount(); });
            print(ms, rows);
            return 0;
        }
        if (mode == QLatin1String("filltext") && args.size() == 2) {
            // As the indexers would leave them, without reading documents.
            RecordsetPtr ids = db.OpenRecordset(QStringLiteral("SELECT ID FROM tblAttachment"));
            const bool server = IsServerLocation(db.databaseFile());
            // Steps of many rows: the index's pages must stay in memory.
            if (!server)
                db.OpenRecordset(QStringLiteral("PRAGMA cache_size = -524288"));
            // Steps of a thousand rows, as indexers on several workstations would write them in turn.
            const double ms = timeMs([&] {
                std::unique_ptr<WriteTransaction> step;
                for (int i = 0; i < ids->RecordCount(); ++i) {
                    if (!step)
                        step = std::make_unique<WriteTransaction>(db, WriteScope::Library);
                    const qint64 id = ids->value(i, 0).toLongLong();
                    const QString text = ContentIndex::NormalizedText(generatedText(quint32(id), 600));
                    db.engine().insertContentRow(db, id, 1, text, QVariant());
                    if (i % 1000 == 999) {
                        step->commit();
                        step.reset();
                    }
                }
                if (step)
                    step->commit();
            });
            if (server)
                db.OpenRecordset(QStringLiteral("ANALYZE tblAttachmentText"));
            print(ms, ids->RecordCount());
            return 0;
        }
        if (mode == QLatin1String("textsearch") && args.size() == 3) {
            int rows = 0;
            const double ms =
                measure([&] { rows = ContentIndex::ItemsByContent(db, args.at(2), std::nullopt)->RecordCount(); });
            print(ms, rows);
            return 0;
        }
        if (mode == QLatin1String("folders") && args.size() == 3) {
            int rows = 0;
            const double ms = measure([&] { rows = LibraryQueries::FoldersOfKind(db, args.at(2).toInt())->RecordCount(); });
            print(ms, rows);
            return 0;
        }
        if (mode == QLatin1String("browse") && args.size() == 4) {
            ResultList list;
            showExposed(list);
            int rows = 0;
            const double ms = measure([&] {
                list.FillResults(db, LibraryQueries::ItemsInFolderQuery(db, args.at(2), args.at(3).toInt()));
                list.view()->viewport()->repaint();
                rows = list.rowCount();
            });
            print(ms, rows);
            return 0;
        }
        if (mode == QLatin1String("thumbs") && args.size() == 4) {
            ThumbnailQueue queue(args.at(2), ThumbnailHelperProgram(QCoreApplication::applicationDirPath() + '/'));
            queue.setParallel(args.at(3).toInt());
            RecordsetPtr all = LibraryQueries::AllItems(db);
            QStringList paths;
            for (int i = 0; i < all->RecordCount(); ++i)
                paths << AppState.AttachmentPath + all->value(i, all->columnIndex(QStringLiteral("SaveFileName"))).toString();
            int made = 0;
            const double ms = timeMs([&] {
                for (const QString& p : paths)
                    queue.thumbnail(p, ThumbnailSize::Normal);
                QEventLoop wait;
                QObject::connect(&queue, &ThumbnailQueue::idle, &wait, &QEventLoop::quit);
                if (!queue.isIdle())
                    wait.exec();
                for (const QString& p : paths)
                    made += queue.thumbnail(p, ThumbnailSize::Normal).isNull() ? 0 : 1;
            });
            print(ms, made);
            return 0;
        }
        if (mode == QLatin1String("fill")) {
            const QString view = args.size() == 3 ? args.at(2) : QString();
            const bool icons = view.startsWith(QLatin1String("icons"));
            const bool streamed = view == QLatin1String("stream");
            // The command-line seam knows no cache folder: the list then asks for no thumbnail.
            std::optional<ScopedCliDesktop> plain;
            if (view == QLatin1String("icons-plain"))
                plain.emplace();
            ResultList list;
            if (icons)
                list.setViewMode(ResultList::ViewMode::Icons);
            QAbstractItemView* drawn = icons ? static_cast<QAbstractItemView*>(list.iconView()) : list.view();
            showExposed(list);
            drawn->viewport()->repaint();
            const long emptyKib = residentKib();
            long filledKib = 0;
            std::vector<double> times;
            int rows = 0;
            for (int i = 0; i <= kRepeats; ++i) {
                double ms = 0;
                if (streamed) {
                    ms = timeMs([&] {
                        list.FillResults(db, LibraryQueries::AllItemsQuery());
                        drawn->viewport()->repaint();
                    });
                } else {
                    RecordsetPtr all = LibraryQueries::AllItems(db); // the query is not part of the fill
                    ms = timeMs([&] {
                        list.FillResults(std::move(all));
                        drawn->viewport()->repaint();
                    });
                }
                rows = list.rowCount();
                if (i == 0)
                    filledKib = residentKib() - emptyKib;
                if (i > 0)
                    times.push_back(ms);
            }
            print(median(times), rows);
            // The list's own memory after its first fill, and after the refills of the timing: a
            // refill holds the old rows until the new ones are read, and what it frees the
            // allocator may keep.
            std::printf("kib=%ld\nrefill_kib=%ld\n", filledKib, residentKib() - emptyKib);
            return 0;
        }
    } catch (const LumoraError& e) {
        std::fprintf(stderr, "lumora_bench: %s\n", e.what());
        return 1;
    }
    return usage();
}
