/*
 * Turns passwords into salted PBKDF2 hashes and checks typed passwords against the value an
 * account holds. A stored hash is the text tag$iterations$salt$key, with salt and key in Base64;
 * parse reads that form, and a check derives the key again with the salt and count found there.
 * Other text is refused if it resembles a hash and is otherwise compared as a legacy plain
 * password. The libcrypto functions are reached through the table that Crypto() gives, and derive
 * adds its iterations to a counter shared by its callers.
 */
#include "Password.h"

#include "AppState.h"
#include "LateLibrary.h"

#include <QStringList>

#include <atomic>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

// libcrypto's functions. The library is opened at the first hash or check instead of being
// linked: a run that logs nobody in (the tool's usage, its version) then never loads it.
struct CryptoFunctions
{
    // decltype uses only the type of the header's declaration, so naming a function here makes no
    // link reference to it. A member added here needs its own line in resolveCrypto.
    decltype(&PKCS5_PBKDF2_HMAC) pbkdf2Hmac;
    decltype(&EVP_sha256) sha256;
    decltype(&EVP_EncodeBlock) encodeBlock;
    decltype(&EVP_DecodeBlock) decodeBlock;
    decltype(&RAND_bytes) randomBytes;
    decltype(&CRYPTO_memcmp) memcmp;
};

void resolveCrypto(LateLibrary& library, CryptoFunctions& crypto)
{
    library.resolve("PKCS5_PBKDF2_HMAC", crypto.pbkdf2Hmac);
    library.resolve("EVP_sha256", crypto.sha256);
    library.resolve("EVP_EncodeBlock", crypto.encodeBlock);
    library.resolve("EVP_DecodeBlock", crypto.decodeBlock);
    library.resolve("RAND_bytes", crypto.randomBytes);
    library.resolve("CRYPTO_memcmp", crypto.memcmp);
}

const CryptoFunctions& Crypto()
{
    return LateFunctions<CryptoFunctions>("libcrypto.so.3", resolveCrypto, "无法载入密码计算所用的库: %1");
}

const QString kTag = QStringLiteral("pbkdf2-sha256");
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;

std::atomic<quint64> g_iterationsDerived{0};

QByteArray derive(const QByteArray& password, const QByteArray& salt, int iterations)
{
    g_iterationsDerived += quint64(iterations);
    QByteArray key(kKeyBytes, '\0');
    if (Crypto().pbkdf2Hmac(password.constData(), password.size(),
                            reinterpret_cast<const unsigned char*>(salt.constData()), salt.size(), iterations,
                            Crypto().sha256(), key.size(), reinterpret_cast<unsigned char*>(key.data())) != 1)
        throw LumoraError(QStringLiteral("密码计算失败。"));
    return key;
}

// The buffer holds the groups of four characters and the terminating zero that EVP_EncodeBlock
// writes: 16 bytes need 4 * 6 + 1 = 25, of which truncate keeps 24.
QString base64(const QByteArray& bytes)
{
    // EVP_EncodeBlock writes standard Base64 with padding and no line breaks.
    QByteArray out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n =
        Crypto().encodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                             reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    out.truncate(n);
    return QString::fromLatin1(out);
}

// Strict Base64 of exactly `bytes` bytes: the canonical alphabet, padding and length only.
bool decodeBase64(const QString& text, int bytes, QByteArray* out)
{
    const int expected = 4 * ((bytes + 2) / 3);
    if (text.size() != expected)
        return false;
    // A 16-byte salt has 24 characters, 2 of them padding; a 32-byte key has 44 with 1. The loop
    // requires '=' in those last places and refuses it elsewhere.
    const int pad = (3 - bytes % 3) % 3;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool isPad = i >= text.size() - pad;
        if (isPad) {
            if (c != QLatin1Char('='))
                return false;
            continue;
        }
        // isLetterOrNumber accepts letters of other scripts too; the limit of 128 leaves A-Z, a-z
        // and 0-9.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('+') && c != QLatin1Char('/'))
            return false;
    }
    const QByteArray latin = text.toLatin1();
    QByteArray decoded(3 * latin.size() / 4, '\0');
    const int n =
        Crypto().decodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                             reinterpret_cast<const unsigned char*>(latin.constData()), latin.size());
    if (n < 0)
        return false;
    // EVP_DecodeBlock counts the padding as decoded zero bytes: 24 characters give 18, and less
    // the 2 of padding that is 16.
    decoded.truncate(n - pad);
    if (decoded.size() != bytes)
        return false;
    // Reject non-canonical encodings (stray bits in the last character).
    if (base64(decoded) != text)
        return false;
    *out = decoded;
    return true;
}

struct Parsed
{
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

bool parse(const QString& stored, Parsed* parsed)
{
    if (!stored.startsWith(kTag + QLatin1Char('$')))
        return false;
    // The Base64 alphabet has no '$', so a well-formed value splits into exactly four fields.
    const QStringList fields = stored.split(QLatin1Char('$'));
    if (fields.size() != 4 || fields.at(0) != kTag)
        return false;
    const QString& count = fields.at(1);
    if (count.isEmpty())
        return false;
    for (QChar c : count)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    // Leading zeros are still a decimal number; a count beyond 9 digits cannot be derived.
    qsizetype first = 0;
    // Stops before the last digit: "000" leaves "0", which is refused below, and "000600" leaves
    // 600. At most 9 digits go on to toInt, and 999999999 still fits an int.
    while (first < count.size() - 1 && count.at(first) == QLatin1Char('0'))
        ++first;
    if (count.size() - first > 9)
        return false;
    const int iterations = count.mid(first).toInt();
    if (iterations <= 0 || iterations > kMaxPasswordIterations)
        return false;
    Parsed p;
    p.iterations = iterations;
    if (!decodeBase64(fields.at(2), kSaltBytes, &p.salt) || !decodeBase64(fields.at(3), kKeyBytes, &p.key))
        return false;
    *parsed = p;
    return true;
}

// "pbkdf2…" in any letter case, or "$id$…" as the crypt formats write their values.
bool looksLikeHash(const QString& stored)
{
    if (stored.startsWith(QLatin1String("pbkdf2"), Qt::CaseInsensitive))
        return true;
    if (!stored.startsWith(QLatin1Char('$')))
        return false;
    // Looks for a non-empty id closed by a second '$'. "$2b$10$abc" stops at the '$' after "2b"
    // and counts as a hash; "$100" runs to its end and "$$x" has no id, so both remain possible
    // plain passwords.
    qsizetype i = 1;
    while (i < stored.size() && stored.at(i).unicode() < 128 &&
           (stored.at(i).isLetterOrNumber() || stored.at(i) == QLatin1Char('-') ||
            stored.at(i) == QLatin1Char('_')))
        ++i;
    return i > 1 && i < stored.size() && stored.at(i) == QLatin1Char('$');
}

} // namespace

QString HashPasswordWithIterations(const QString& password, int iterations)
{
    if (iterations <= 0)
        throw LumoraError(QStringLiteral("密码计算失败。"));
    QByteArray salt(kSaltBytes, '\0');
    if (Crypto().randomBytes(reinterpret_cast<unsigned char*>(salt.data()), salt.size()) != 1)
        throw LumoraError(QStringLiteral("无法取得安全的随机数。"));
    // The password goes in as UTF-8 here, in VerifyPassword and in DeriveForNothing. Another
    // encoding at the check would make passwords with non-ASCII letters fail against their stored
    // hashes.
    const QByteArray key = derive(password.toUtf8(), salt, iterations);
    return kTag + QLatin1Char('$') + QString::number(iterations) + QLatin1Char('$') + base64(salt) +
           QLatin1Char('$') + base64(key);
}

QString HashPassword(const QString& password)
{
    return HashPasswordWithIterations(password, kPasswordIterations);
}

bool IsPasswordHash(const QString& stored)
{
    Parsed p;
    return parse(stored, &p);
}

void DeriveForNothing(const QString& typed)
{
    // A fixed salt will do because the key is dropped: the iteration count sets the work, and it
    // is the one HashPassword uses.
    static const QByteArray salt(kSaltBytes, '\x5a');
    derive(typed.toUtf8(), salt, kPasswordIterations);
}

quint64 PasswordIterationsDerived()
{
    return g_iterationsDerived.load();
}

StoredPassword ClassifyStoredPassword(const QVariant& stored)
{
    if (stored.isNull())
        return StoredPassword::None;
    const QString value = stored.toString();
    if (IsPasswordHash(value))
        return StoredPassword::Hash;
    return looksLikeHash(value) ? StoredPassword::Unusable : StoredPassword::Plain;
}

PasswordCheck VerifyPassword(const QString& typed, const QVariant& stored)
{
    PasswordCheck result;
    if (stored.isNull())
        return result;
    const QString value = stored.toString();
    Parsed p;
    if (parse(value, &p)) {
        const QByteArray key = derive(typed.toUtf8(), p.salt, p.iterations);
        // Both keys are kKeyBytes long, since parse accepts no other length. CRYPTO_memcmp takes
        // the same time wherever they differ.
        result.match = Crypto().memcmp(key.constData(), p.key.constData(), size_t(key.size())) == 0;
        return result;
    }
    // A hash of another form, or one this program will not derive (above the ceiling), is no
    // password: typing the stored text must not log in.
    if (looksLikeHash(value))
        return result;
    // Set whether or not the text matches, so callers must look at match before they act on
    // legacy.
    result.legacy = true;
    result.match = typed == value;
    return result;
}

NewPasswordProblem CheckNewPassword(const QString& first, const QString& repeated)
{
    // Tested first, so two empty entries give Empty although they are equal.
    if (first.isEmpty())
        return NewPasswordProblem::Empty;
    return first == repeated ? NewPasswordProblem::None : NewPasswordProblem::Differ;
}
