#pragma once

#include <QString>
#include <QVariant>

// The one rule for storing and checking passwords.
// Stored form: "pbkdf2-sha256$<iterations>$<salt, Base64 of 16 bytes>$<key, Base64 of 32 bytes>".

constexpr int kPasswordIterations = 600000;
// A stored count above this is no hash of this program: deriving it would stall the login.
constexpr int kMaxPasswordIterations = 10000000;

// A new stored value for `password`, with a fresh random salt. Throws LumoraError when the
// random source or the derivation fails.
QString HashPassword(const QString& password);
// The same with another iteration count: for tests and benchmarks only.
QString HashPasswordWithIterations(const QString& password, int iterations);

struct PasswordCheck
{
    bool match = false;
    bool legacy = false; // the stored value was a plain password, to be rewritten
};

// What a stored value is. A value that looks like a stored hash (it begins with "pbkdf2" in any
// letter case, or has the "$scheme$" shape of other hash formats) but is not the hash form this
// program checks is Unusable: it is never taken for a plain password, so it refuses every login.
enum class StoredPassword { None, Hash, Plain, Unusable };
StoredPassword ClassifyStoredPassword(const QVariant& stored);

// Checks `typed` against a stored value: Null and unusable values match nothing, the hash form
// is derived and compared, a legacy plain value is compared exactly.
PasswordCheck VerifyPassword(const QString& typed, const QVariant& stored);

// The rule for a new password that is typed twice: it may not be empty, and the repetition
// must be the same text.
enum class NewPasswordProblem { None, Empty, Differ };
NewPasswordProblem CheckNewPassword(const QString& first, const QString& repeated);

// True when `stored` is in the hash form.
bool IsPasswordHash(const QString& stored);

// Derives a key from `typed` as for a new stored value and throws it away: a refused login that
// met no hash to check (no such account, a plain or Null stored value) then takes as long as one
// that did, so the time does not tell which names exist.
void DeriveForNothing(const QString& typed);

// The iterations derived by this process so far, for tests of the rule above.
quint64 PasswordIterationsDerived();
