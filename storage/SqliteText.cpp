#include "SqliteText.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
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

void lowerAscii(const unsigned char* s, int n, std::string& out)
{
    out.assign(reinterpret_cast<const char*>(s), size_t(n));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
}

void foldedCodePoints(const unsigned char* s, int n, std::u32string& out)
{
    out.clear();
    if (isAscii(s, n)) {
        for (int i = 0; i < n; ++i)
            out.push_back(char32_t(s[i] >= 'A' && s[i] <= 'Z' ? s[i] - 'A' + 'a' : s[i]));
        return;
    }
    for (char32_t c : FoldCase(QString::fromUtf8(reinterpret_cast<const char*>(s), n)).toUcs4())
        out.push_back(c);
}

// The folded pattern of one statement, kept by SQLite beside the pattern argument, with the
// answer for the last text: rows read through an index come grouped by the indexed text, so a
// scan over one folder's rows folds that folder's path once.
struct LikeState
{
    std::string pattern;
    bool asciiPattern = false;
    std::string asciiFolded;
    std::u32string folded;
    std::string lastText;
    int lastResult = -1;
};

void preparePattern(LikeState& state, const unsigned char* p, int pn)
{
    state.pattern.assign(reinterpret_cast<const char*>(p), size_t(pn));
    state.asciiPattern = isAscii(p, pn);
    if (state.asciiPattern)
        lowerAscii(p, pn, state.asciiFolded);
    foldedCodePoints(p, pn, state.folded);
}

LikeState* likeState(sqlite3_context* ctx, const unsigned char* p, int pn)
{
    auto* state = static_cast<LikeState*>(sqlite3_get_auxdata(ctx, 0));
    if (state && state->pattern.size() == size_t(pn) &&
        std::memcmp(state->pattern.data(), p, size_t(pn)) == 0)
        return state;
    auto fresh = std::make_unique<LikeState>();
    preparePattern(*fresh, p, pn);
    state = fresh.release();
    sqlite3_set_auxdata(ctx, 0, state, [](void* d) { delete static_cast<LikeState*>(d); });
    // SQLite may drop the state at once (it then calls the deleter): ask again.
    return static_cast<LikeState*>(sqlite3_get_auxdata(ctx, 0));
}

int likeResult(const LikeState& state, const unsigned char* t, int tn)
{
    thread_local std::string asciiText;
    thread_local std::u32string text;
    if (state.asciiPattern && isAscii(t, tn)) {
        lowerAscii(t, tn, asciiText);
        return likeImpl(state.asciiFolded.data(), state.asciiFolded.size(), asciiText.data(),
                        asciiText.size());
    }
    foldedCodePoints(t, tn, text);
    return likeImpl(state.folded.data(), state.folded.size(), text.data(), text.size());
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
    LikeState* state = likeState(ctx, p, pn);
    if (!state) {
        LikeState once;
        preparePattern(once, p, pn);
        sqlite3_result_int(ctx, likeResult(once, t, tn));
        return;
    }
    if (state->lastResult >= 0 && state->lastText.size() == size_t(tn) &&
        std::memcmp(state->lastText.data(), t, size_t(tn)) == 0) {
        sqlite3_result_int(ctx, state->lastResult);
        return;
    }
    const int result = likeResult(*state, t, tn);
    state->lastText.assign(reinterpret_cast<const char*>(t), size_t(tn));
    state->lastResult = result;
    sqlite3_result_int(ctx, result);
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

namespace {
sqlite3* sqliteHandle(QSqlDatabase& db)
{
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.constData());
}

constexpr int kBusyStepMicroseconds = 1000;

// SQLite's own busy timeout sleeps longer and longer (up to 100 ms) between its tries, so that
// with several writers waiting, the lock is often free while they all sleep. Short, even steps
// hand it on at once. The count of tries stands for the time waited.
int waitBriefly(void* timeoutMs, int tries)
{
    if (qint64(tries) * kBusyStepMicroseconds / 1000 >= qint64(reinterpret_cast<std::intptr_t>(timeoutMs)))
        return 0;
    ::usleep(kBusyStepMicroseconds);
    return 1;
}
} // namespace

void WaitForOtherWriters(QSqlDatabase& db, int timeoutMs)
{
    if (sqlite3* handle = sqliteHandle(db))
        sqlite3_busy_handler(handle, waitBriefly, reinterpret_cast<void*>(std::intptr_t(timeoutMs)));
}

namespace {
// The distinct single characters and pairs of an already folded UTF-8 text, each as the token that
// the indexes of short texts keep: the hexadecimal digits of its bytes, separated by spaces. The
// characters are those of SQLite's own length() and substr(), which made the tokens of earlier
// layouts. Made from the bytes as they are: with a string of its own for every piece, making the
// pieces took about half the time of rebuilding the index of a large library.
void appendGramTokens(const unsigned char* s, int n, std::string& out)
{
    thread_local std::vector<int> starts;
    starts.clear();
    for (int i = 0; i < n;) {
        starts.push_back(i);
        if (s[i++] >= 0xc0)
            while (i < n && (s[i] & 0xc0) == 0x80)
                ++i;
    }
    starts.push_back(n);
    const size_t count = starts.size() - 1;
    std::unordered_set<std::string_view> seen;
    seen.reserve(count * 2);
    static const char digits[] = "0123456789ABCDEF";
    for (size_t k = 0; k < count; ++k)
        for (size_t len = 1; len <= 2 && k + len <= count; ++len) {
            const std::string_view piece(reinterpret_cast<const char*>(s) + starts[k], size_t(starts[k + len] - starts[k]));
            if (!seen.insert(piece).second)
                continue;
            if (!out.empty())
                out += ' ';
            for (const char c : piece) {
                out += digits[(static_cast<unsigned char>(c) >> 4) & 0xf];
                out += digits[static_cast<unsigned char>(c) & 0xf];
            }
        }
}

// lumora_text_grams(folded): the tokens of appendGramTokens.
void textGramsFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* s = sqlite3_value_text(argv[0]);
    std::string tokens;
    appendGramTokens(s, sqlite3_value_bytes(argv[0]), tokens);
    sqlite3_result_text(ctx, tokens.data(), int(tokens.size()), SQLITE_TRANSIENT);
}
} // namespace

QStringList ShortGrams(const QString& folded)
{
    const QList<uint> points = folded.toUcs4();
    // A piece is known by its one or two code points, packed into one number.
    std::unordered_set<quint64> seen;
    seen.reserve(size_t(points.size()) * 2);
    QStringList out;
    for (qsizetype i = 0; i < points.size(); ++i)
        for (qsizetype n = 1; n <= 2 && i + n <= points.size(); ++n) {
            const quint64 key = n == 1 ? quint64(points.at(i)) : (quint64(points.at(i)) << 32 | points.at(i + 1)) | (quint64(1) << 63);
            if (seen.insert(key).second)
                out << QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + i), n);
        }
    return out;
}

void HardenConnection(QSqlDatabase& db)
{
    sqlite3* handle = sqliteHandle(db);
    if (!handle)
        return;
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // The schema stays trusted: the name indexes are kept by triggers that write full-text tables,
    // which SQLite refuses in an untrusted schema. What may run is settled before instead: every
    // trigger of a library must be one the program makes, word for word (LibrarySchema).
    // The program makes no views; one found in a library file is never run, whatever its name.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
}

void RegisterTextFunctions(QSqlDatabase& db)
{
    sqlite3* handle = sqliteHandle(db);
    if (!handle)
        return;
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_function_v2(handle, "lumora_fold", 1, flags, nullptr, foldFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(handle, "like", 2, flags, nullptr, likeFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(handle, "like", 3, flags, nullptr, likeFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(handle, "lumora_text_grams", 1, flags, nullptr, textGramsFunction, nullptr, nullptr,
                               nullptr);
}

QString Fts5Phrase(QString text)
{
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString ShortGramPhrase(const QString& piece)
{
    return Fts5Phrase(QString::fromLatin1(piece.toUtf8().toHex().toUpper()));
}
