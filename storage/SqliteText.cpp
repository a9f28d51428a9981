#include "SqliteText.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <vector>

namespace {

bool isAscii(const unsigned char* s, int n)
{
    for (int i = 0; i < n; ++i)
        if (s[i] & 0x80)
            return false;
    return true;
}

std::vector<char32_t> codePoints(const QString& s)
{
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (char32_t c : s.toUcs4())
        out.push_back(c);
    return out;
}

template <typename C>
bool likeImpl(const C* p, size_t pn, const C* t, size_t tn)
{
    // Iterative matcher with backtracking to the last "%".
    size_t pi = 0, ti = 0, star = size_t(-1), mark = 0;
    while (ti < tn) {
        if (pi < pn && p[pi] == C('%')) {
            star = pi++;
            mark = ti;
        } else if (pi < pn && (p[pi] == C('_') || p[pi] == t[ti])) {
            ++pi;
            ++ti;
        } else if (star != size_t(-1)) {
            pi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    while (pi < pn && p[pi] == C('%'))
        ++pi;
    return pi == pn;
}

void foldFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* s = sqlite3_value_text(argv[0]);
    const int n = sqlite3_value_bytes(argv[0]);
    if (isAscii(s, n)) {
        std::string out(reinterpret_cast<const char*>(s), size_t(n));
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        sqlite3_result_text(ctx, out.data(), int(out.size()), SQLITE_TRANSIENT);
        return;
    }
    const QByteArray folded = FoldCase(QString::fromUtf8(reinterpret_cast<const char*>(s), n)).toUtf8();
    sqlite3_result_text(ctx, folded.constData(), folded.size(), SQLITE_TRANSIENT);
}

// like(pattern, text): SQLite calls it for "text LIKE pattern".
void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (argc == 3) {
        sqlite3_result_error(ctx, "ESCAPE is not supported in library queries", -1);
        return;
    }
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* p = sqlite3_value_text(argv[0]);
    const int pn = sqlite3_value_bytes(argv[0]);
    const auto* t = sqlite3_value_text(argv[1]);
    const int tn = sqlite3_value_bytes(argv[1]);
    if (isAscii(p, pn) && isAscii(t, tn)) {
        std::string ps(reinterpret_cast<const char*>(p), size_t(pn));
        std::string ts(reinterpret_cast<const char*>(t), size_t(tn));
        for (char& c : ps)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        for (char& c : ts)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        sqlite3_result_int(ctx, likeImpl(ps.data(), ps.size(), ts.data(), ts.size()));
        return;
    }
    const QString fp = FoldCase(QString::fromUtf8(reinterpret_cast<const char*>(p), pn));
    const QString ft = FoldCase(QString::fromUtf8(reinterpret_cast<const char*>(t), tn));
    sqlite3_result_int(ctx, LikeMatch(fp, ft));
}

} // namespace

QString FoldCase(const QString& text)
{
    return text.toCaseFolded();
}

bool LikeMatch(const QString& pattern, const QString& text)
{
    const auto p = codePoints(pattern);
    const auto t = codePoints(text);
    return likeImpl(p.data(), p.size(), t.data(), t.size());
}

void RegisterTextFunctions(QSqlDatabase& db)
{
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return;
    sqlite3* handle = *static_cast<sqlite3* const*>(v.constData());
    if (!handle)
        return;
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_function_v2(handle, "lumora_fold", 1, flags, nullptr, foldFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(handle, "like", 2, flags, nullptr, likeFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(handle, "like", 3, flags, nullptr, likeFunction, nullptr, nullptr, nullptr);
}
