#include "AccessReader.h"

#include "AppState.h"
#include "LateLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

#include <mdbtools.h>

namespace {

// libmdb's functions. The library is opened when an Access file is first read instead of being
// linked: only the conversion reads one, and linking it would load it and GLib at every start.
struct MdbFunctions
{
    decltype(&mdb_open) open;
    decltype(&mdb_close) close;
    decltype(&mdb_read_catalog) read_catalog;
    decltype(&mdb_is_system_table) is_system_table;
    decltype(&mdb_read_table) read_table;
    decltype(&mdb_read_columns) read_columns;
    decltype(&mdb_rewind_table) rewind_table;
    decltype(&mdb_fetch_row) fetch_row;
    decltype(&mdb_find_pg_row) find_pg_row;
    decltype(&mdb_free_tabledef) free_tabledef;
};

void resolveMdb(LateLibrary& library, MdbFunctions& mdb)
{
    library.resolve("mdb_open", mdb.open);
    library.resolve("mdb_close", mdb.close);
    library.resolve("mdb_read_catalog", mdb.read_catalog);
    library.resolve("mdb_is_system_table", mdb.is_system_table);
    library.resolve("mdb_read_table", mdb.read_table);
    library.resolve("mdb_read_columns", mdb.read_columns);
    library.resolve("mdb_rewind_table", mdb.rewind_table);
    library.resolve("mdb_fetch_row", mdb.fetch_row);
    library.resolve("mdb_find_pg_row", mdb.find_pg_row);
    library.resolve("mdb_free_tabledef", mdb.free_tabledef);
}

const MdbFunctions& Mdb()
{
    return LateFunctions<MdbFunctions>("libmdb.so.3", resolveMdb, "无法载入读取 Access 资料库的库: %1");
}

const int kOffsetMask = 0x1fff;
const int kMemoOverhead = 12;
// A memo or OLE value longer than this is taken for damage rather than read.
const qint64 kLargestValue = qint64(256) * 1024 * 1024;

QString displayPath(const QString& file)
{
    return QDir::toNativeSeparators(file);
}

LumoraError damaged(const QString& file, const QString& detail)
{
    return LumoraError(QStringLiteral("资料库 %1 已损坏,无法读取(%2)。").arg(displayPath(file), detail));
}

quint32 le32(const unsigned char* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// Sets an environment variable for the life of the object and puts the old value back.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const QByteArray& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = QByteArray(old);
        ::setenv(name, value.constData(), 1);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->constData(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<QByteArray> m_old;
};

// The iconv name of a code page: "936" is CP936, other names as given.
QByteArray iconvName(const QString& codePage)
{
    const QString name = codePage.trimmed();
    bool number = false;
    name.toInt(&number);
    return (number ? QStringLiteral("CP") + name : name).toLatin1();
}

// Decodes text of one code page; invalid bytes become U+FFFD.
class CodePageDecoder
{
public:
    explicit CodePageDecoder(const QByteArray& name) : m_cd(iconv_open("UTF-8", name.constData())) {}
    ~CodePageDecoder()
    {
        if (valid())
            iconv_close(m_cd);
    }
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    QString decode(const char* data, size_t size)
    {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        QByteArray out;
        char buffer[4096];
        char* in = const_cast<char*>(data);
        size_t left = size;
        while (left > 0) {
            char* dst = buffer;
            size_t room = sizeof buffer;
            const size_t done = iconv(m_cd, &in, &left, &dst, &room);
            out.append(buffer, int(dst - buffer));
            if (done == size_t(-1)) {
                if (errno == E2BIG)
                    continue;
                out.append("\xEF\xBF\xBD"); // an invalid or cut sequence: skip one byte
                ++in;
                --left;
            }
        }
        return QString::fromUtf8(out);
    }

private:
    iconv_t m_cd;
};

// Jet 4 text: UCS-2 little endian, or, after the mark FF FE, runs of one-byte characters
// (high byte 0) and two-byte characters, each 00 byte switching between the two.
QString decodeUnicode(const unsigned char* p, size_t size)
{
    QString text;
    if (size >= 2 && p[0] == 0xff && p[1] == 0xfe) {
        bool compressed = true;
        size_t i = 2;
        text.reserve(int(size));
        while (i < size) {
            if (p[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                text.append(QChar(char16_t(p[i])));
                ++i;
            } else if (i + 1 < size) {
                text.append(QChar(char16_t(p[i] | p[i + 1] << 8)));
                i += 2;
            } else {
                break;
            }
        }
        return text;
    }
    text.reserve(int(size / 2));
    for (size_t i = 0; i + 1 < size; i += 2)
        text.append(QChar(char16_t(p[i] | p[i + 1] << 8)));
    return text;
}

AccessType typeOf(int colType)
{
    switch (colType) {
    case MDB_BOOL:
        return AccessType::Boolean;
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
        return AccessType::Integer;
    case MDB_MONEY:
    case MDB_FLOAT:
    case MDB_DOUBLE:
        return AccessType::Real;
    case MDB_DATETIME:
        return AccessType::DateTime;
    case MDB_TEXT:
        return AccessType::Text;
    case MDB_MEMO:
        return AccessType::Memo;
    default:
        return AccessType::Binary;
    }
}

// libmdb dumps the bytes of damaged property blocks to standard output, where the command-line
// tool writes its results: its own output goes nowhere while it reads a catalog or a table.
class QuietStdout
{
public:
    QuietStdout()
    {
        std::fflush(stdout);
        m_saved = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        if (m_saved >= 0 && null >= 0)
            ::dup2(null, 1);
        if (null >= 0)
            ::close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        if (m_saved >= 0) {
            ::dup2(m_saved, 1);
            ::close(m_saved);
        }
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int m_saved = -1;
};

struct TableDeleter
{
    void operator()(MdbTableDef* t) const { Mdb().free_tabledef(t); }
};
using TablePtr = std::unique_ptr<MdbTableDef, TableDeleter>;

struct HandleDeleter
{
    void operator()(MdbHandle* h) const { Mdb().close(h); }
};

class MdbFileReader final : public AccessSource
{
public:
    MdbFileReader(const QString& file, const QString& codePage);

    QStringList tables() const override { return m_tables; }
    QVector<AccessColumn> columns(const QString& table) override;
    qint64 rowCount(const QString& table) override;
    void readRows(const QString& table, const std::function<bool(const QVariantList&)>& row) override;

private:
    TablePtr openTable(const QString& table);
    QVariant value(MdbColumn* col);
    QByteArray longValue(MdbColumn* col);
    QString text(const unsigned char* p, size_t size);

    QString m_file;
    std::unique_ptr<MdbHandle, HandleDeleter> m_mdb;
    std::unique_ptr<CodePageDecoder> m_decoder; // Jet 3 only
    QStringList m_tables;
    QHash<QString, MdbCatalogEntry*> m_entries; // by folded name
};

// True when the header of page 0 (decoded by libmdb) holds a database password. An empty
// password is stored as its mask alone: Jet 3 masks with a fixed key that libmdb has already
// removed, Jet 4 and later with the whole days of the creation date repeated.
bool hasPassword(const MdbHandle* mdb)
{
    const unsigned char* header = mdb->pg_buf;
    if (mdb->f->jet_version == MDB_VER_JET3) {
        for (int i = 0; i < 20; ++i) {
            if (header[0x42 + i] != 0)
                return true;
        }
        return false;
    }
    double created = 0;
    std::memcpy(&created, header + 0x72, sizeof created);
    const qint32 days = std::isfinite(created) ? qint32(created) : 0;
    unsigned char mask[4];
    for (int i = 0; i < 4; ++i)
        mask[i] = (quint32(days) >> (8 * i)) & 0xff;
    for (int i = 0; i < 40; ++i) {
        if ((header[0x42 + i] ^ mask[i % 4]) != 0)
            return true;
    }
    return false;
}

// libmdb may loop without end or crash on a damaged file. The reading is tried first in a child
// process with a time limit, with the same library on the same bytes: when that comes through,
// reading here does too.
enum class Trial
{
    Read,
    Failed,
    TooLong
};

Trial readInChild(const QByteArray& path, const QByteArray& charset)
{
    const unsigned kSeconds = 120;
    // Opened here, before the child: a child of a process with threads must not load libraries.
    const MdbFunctions& lib = Mdb();
    const pid_t pid = ::fork();
    if (pid < 0)
        return Trial::Read; // no child to try in: read here
    if (pid == 0) {
        // The child: libmdb's C alone, then _exit.
        ::alarm(kSeconds);
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
        }
        ::setenv("MDB_JET3_CHARSET", charset.constData(), 1);
        ::setenv("MDBICONV", "UTF-8", 1);
        MdbHandle* mdb = lib.open(path.constData(), MDB_NOFLAGS);
        if (!mdb || !lib.read_catalog(mdb, MDB_TABLE) || !mdb->catalog)
            ::_exit(1);
        for (unsigned i = 0; i < mdb->num_catalog; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
            if (entry->object_type != MDB_TABLE || lib.is_system_table(entry))
                continue;
            MdbTableDef* table = lib.read_table(entry);
            if (!table || !lib.read_columns(table))
                ::_exit(1);
            lib.rewind_table(table);
            while (lib.fetch_row(table)) {
            }
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return Trial::Read;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return Trial::Read;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM ? Trial::TooLong : Trial::Failed;
}

MdbFileReader::MdbFileReader(const QString& file, const QString& codePage) : m_file(file)
{
    const QByteArray charset = iconvName(codePage);
    if (charset.isEmpty() || !CodePageDecoder(charset).valid())
        throw LumoraError(QStringLiteral("未知的代码页 %1。").arg(codePage));

    QFile probe(file);
    if (!probe.open(QIODevice::ReadOnly))
        throw LumoraError(
            QStringLiteral("无法打开资料库 %1: %2").arg(displayPath(file), probe.errorString()));
    const QByteArray head = probe.read(32);
    probe.close();
    if (head.mid(4, 15) != "Standard Jet DB" && head.mid(4, 15) != "Standard ACE DB")
        throw LumoraError(QStringLiteral("%1 不是 Microsoft Access 资料库。").arg(displayPath(file)));

    {
        // libmdb reads the Jet 3 character set, and the one it gives names in, when it opens.
        ScopedEnv jet3(("MDB_JET3_CHARSET"), charset);
        ScopedEnv out("MDBICONV", "UTF-8");
        m_mdb.reset(Mdb().open(QFile::encodeName(file).constData(), MDB_NOFLAGS));
    }
    if (!m_mdb)
        throw damaged(file, QStringLiteral("文件头无法读取"));
    if (m_mdb->f->jet_version == MDB_VER_JET3)
        m_decoder = std::make_unique<CodePageDecoder>(charset);
    if (m_mdb->f->db_key != 0)
        throw LumoraError(QStringLiteral("资料库 %1 已加密,无法读取。请先在 Microsoft Access 中解除加密。")
                              .arg(displayPath(file)));
    if (hasPassword(m_mdb.get()))
        throw LumoraError(
            QStringLiteral("资料库 %1 设有密码,无法读取。请先在 Microsoft Access 中撤消数据库密码。")
                .arg(displayPath(file)));

    switch (readInChild(QFile::encodeName(file), charset)) {
    case Trial::TooLong:
        throw damaged(file, QStringLiteral("读取没有在限定的时间内结束"));
    case Trial::Failed:
        throw damaged(file, QStringLiteral("读取时出错"));
    case Trial::Read:
        break;
    }
    bool catalog = false;
    {
        QuietStdout quiet;
        catalog = Mdb().read_catalog(m_mdb.get(), MDB_TABLE) && m_mdb->catalog;
    }
    if (!catalog)
        throw damaged(file, QStringLiteral("目录无法读取"));
    int systemTables = 0;
    for (unsigned i = 0; i < m_mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(m_mdb->catalog, i));
        if (entry->object_type != MDB_TABLE)
            continue;
        if (Mdb().is_system_table(entry)) {
            ++systemTables;
            continue;
        }
        const QString name = QString::fromUtf8(entry->object_name);
        m_tables << name;
        m_entries.insert(name.toCaseFolded(), entry);
    }
    // Every sound database lists its own system tables; a catalog without them was not read whole.
    // One with system tables only (a new, empty database) is sound: what it lacks is for the
    // reader's callers to name.
    if (systemTables == 0 && m_tables.isEmpty())
        throw damaged(file, QStringLiteral("目录中没有任何表"));
}

TablePtr MdbFileReader::openTable(const QString& table)
{
    MdbCatalogEntry* entry = m_entries.value(table.toCaseFolded());
    if (!entry)
        throw LumoraError(QStringLiteral("资料库 %1 中没有表 %2。").arg(displayPath(m_file), table));
    TablePtr def;
    bool read = false;
    {
        QuietStdout quiet;
        def.reset(Mdb().read_table(entry));
        read = def && Mdb().read_columns(def.get());
    }
    if (!read)
        throw damaged(m_file, QStringLiteral("表 %1 的定义无法读取").arg(table));
    return def;
}

QVector<AccessColumn> MdbFileReader::columns(const QString& table)
{
    const TablePtr def = openTable(table);
    QVector<AccessColumn> result;
    for (unsigned i = 0; i < def->num_cols; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, i));
        result.push_back({QString::fromUtf8(col->name), typeOf(col->col_type)});
    }
    return result;
}

qint64 MdbFileReader::rowCount(const QString& table)
{
    return openTable(table)->num_rows;
}

QString MdbFileReader::text(const unsigned char* p, size_t size)
{
    if (m_decoder)
        return m_decoder->decode(reinterpret_cast<const char*>(p), size);
    return decodeUnicode(p, size);
}

// The bytes of a memo or OLE value: inline after its 12-byte head, on one long-value page, or
// in a chain of them.
QByteArray MdbFileReader::longValue(MdbColumn* col)
{
    MdbHandle* mdb = m_mdb.get();
    const unsigned char* head = mdb->pg_buf + col->cur_value_start;
    if (col->cur_value_len < kMemoOverhead)
        return {};
    const quint32 word = le32(head);
    const qint64 length = word & 0x3fffffff;
    if (length > kLargestValue)
        throw damaged(m_file, QStringLiteral("列 %1 的长度不可信").arg(QString::fromUtf8(col->name)));
    if (word & 0x80000000) {
        const int inlineSize = qMin<qint64>(length, col->cur_value_len - kMemoOverhead);
        return QByteArray(reinterpret_cast<const char*>(head + kMemoOverhead), inlineSize);
    }
    QByteArray bytes;
    qint32 pgRow = qint32(le32(head + 4));
    const bool single = word & 0x40000000;
    for (int pieces = 0; pgRow != 0 && bytes.size() < length; ++pieces) {
        void* buf = nullptr;
        int off = 0;
        size_t len = 0;
        if (pieces > 100000 || Mdb().find_pg_row(mdb, pgRow, &buf, &off, &len) != 0)
            throw damaged(m_file, QStringLiteral("列 %1 的长值页无法读取").arg(QString::fromUtf8(col->name)));
        off &= kOffsetMask;
        if (off + qint64(len) > mdb->fmt->pg_size || (!single && len < 4))
            throw damaged(m_file, QStringLiteral("列 %1 的长值页无效").arg(QString::fromUtf8(col->name)));
        const auto* piece = static_cast<const unsigned char*>(buf) + off;
        if (single) {
            bytes.append(reinterpret_cast<const char*>(piece), int(len));
            break;
        }
        pgRow = qint32(le32(piece));
        bytes.append(reinterpret_cast<const char*>(piece + 4), int(len - 4));
    }
    if (bytes.size() > length)
        bytes.truncate(int(length));
    return bytes;
}

QVariant MdbFileReader::value(MdbColumn* col)
{
    // libmdb keeps a Yes/No value in its null bit: a "NULL" one is No.
    if (col->col_type == MDB_BOOL)
        return QVariant(col->cur_value_len == 0);
    if (col->cur_value_len == 0)
        return QVariant();
    const int start = col->cur_value_start;
    const int size = col->cur_value_len;
    if (start < 0 || size < 0 || start + size > m_mdb->fmt->pg_size)
        throw damaged(m_file, QStringLiteral("列 %1 的值越出页面").arg(QString::fromUtf8(col->name)));
    const unsigned char* p = m_mdb->pg_buf + start;
    const auto need = [&](int bytes) {
        if (size < bytes)
            throw damaged(m_file, QStringLiteral("列 %1 的值过短").arg(QString::fromUtf8(col->name)));
    };
    switch (col->col_type) {
    case MDB_BYTE:
        need(1);
        return QVariant(qlonglong(p[0]));
    case MDB_INT:
        need(2);
        return QVariant(qlonglong(qint16(p[0] | p[1] << 8)));
    case MDB_LONGINT:
        need(4);
        return QVariant(qlonglong(qint32(le32(p))));
    case MDB_MONEY: {
        need(8);
        const qint64 units = qint64(quint64(le32(p)) | quint64(le32(p + 4)) << 32);
        return QVariant(double(units) / 10000.0);
    }
    case MDB_FLOAT: {
        need(4);
        float f;
        std::memcpy(&f, p, sizeof f);
        return QVariant(double(f));
    }
    case MDB_DOUBLE: {
        need(8);
        double d;
        std::memcpy(&d, p, sizeof d);
        return QVariant(d);
    }
    case MDB_DATETIME: {
        need(8);
        double d;
        std::memcpy(&d, p, sizeof d);
        return QVariant(AccessDateTime(d));
    }
    case MDB_TEXT:
        return QVariant(text(p, size_t(size)));
    case MDB_MEMO: {
        const QByteArray bytes = longValue(col);
        return QVariant(
            text(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size())));
    }
    case MDB_OLE:
        return QVariant(longValue(col));
    default:
        return QVariant(QByteArray(reinterpret_cast<const char*>(p), size));
    }
}

void MdbFileReader::readRows(const QString& table, const std::function<bool(const QVariantList&)>& row)
{
    const TablePtr def = openTable(table);
    QVector<MdbColumn*> cols;
    for (unsigned i = 0; i < def->num_cols; ++i)
        cols << static_cast<MdbColumn*>(g_ptr_array_index(def->columns, i));
    Mdb().rewind_table(def.get());
    qint64 read = 0;
    while (Mdb().fetch_row(def.get())) {
        ++read;
        QVariantList values;
        values.reserve(cols.size());
        for (MdbColumn* col : cols)
            values << value(col);
        if (!row(values))
            return;
    }
    // libmdb ends quietly at a page it cannot read: the rows the table counts tell.
    if (read != qint64(def->num_rows))
        throw damaged(
            m_file, QStringLiteral("表 %1 记录 %2 行,只读到 %3 行").arg(table).arg(def->num_rows).arg(read));
}

} // namespace

std::unique_ptr<AccessSource> OpenAccessFile(const QString& file, const QString& codePage)
{
    if (!QFileInfo(file).isFile())
        throw LumoraError(QStringLiteral("找不到资料库文件: %1").arg(displayPath(file)));
    return std::make_unique<MdbFileReader>(file, codePage);
}

QDateTime AccessDateTime(double value)
{
    if (!std::isfinite(value) || std::fabs(value) > 1e8)
        return {};
    const double whole = std::trunc(value);
    qint64 seconds = std::llround(std::fabs(value - whole) * 86400.0);
    qint64 days = qint64(whole);
    // A time that rounds up to midnight is the start of the next day.
    days += seconds / 86400;
    seconds %= 86400;
    const QDate date = QDate(1899, 12, 30).addDays(days);
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(seconds * 1000)));
}
