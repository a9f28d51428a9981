/*
 * Pins down how a stored password is read and checked. A value falls into one of three classes: a
 * hash of four fields joined by '$', a plain password, or something that looks like a hash but
 * cannot be used. VerifyPassword() answers with two flags, `match` for the login and `legacy` for
 * a value stored as plain text. stored() builds hash values around one known salt and key, so that
 * a test can spoil a single field and leave the others valid.
 */
#include "Password.h"

#include <QtTest>

namespace {
// PBKDF2-HMAC-SHA-256 of the UTF-8 bytes of "密码pässwörd", salt 00 01 .. 0f, 1000 iterations,
// computed independently of this code.
const QString kKnownPassword = QStringLiteral("密码pässwörd");
// The fields are tag, iteration count, salt and key, the last two in Base64.
const QString kKnownStored =
    QStringLiteral("pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==$wAVCz2BZcmcXuS80AXnT5b6edQ3g801TB8cMsxvi/Co=");
// The same salt and key as in kKnownStored, taken apart for stored(). If one is changed, the other
// has to follow, or the tests that expect a match will fail.
const QString kSalt = QStringLiteral("AAECAwQFBgcICQoLDA0ODw==");
const QString kKey = QStringLiteral("wAVCz2BZcmcXuS80AXnT5b6edQ3g801TB8cMsxvi/Co=");

// The count is passed as text, so that malformed ones such as "+1000" or "0x3e8" can be built too.
QString stored(const QString& count, const QString& salt = kSalt, const QString& key = kKey)
{
    return QStringLiteral("pbkdf2-sha256$") + count + QLatin1Char('$') + salt + QLatin1Char('$') + key;
}
} // namespace

// There is no init() or cleanup(): the tests share only constants and can run in any order.
class TestPassword : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newValueHasTheHashFormAtFullStrength()
    {
        const QString value = HashPassword(QStringLiteral("secret"));
        // 13 characters of tag, 6 of count, 24 of salt and 44 of key, with three '$' between them,
        // make 90. A count with more digits would change this total.
        QCOMPARE(value.size(), 90);
        QVERIFY(value.startsWith(QStringLiteral("pbkdf2-sha256$600000$")));
        const QStringList fields = value.split(QLatin1Char('$'));
        QCOMPARE(fields.size(), 4);
        // Padded Base64 turns 16 bytes into 24 characters and 32 bytes into 44.
        QCOMPARE(fields.at(2).size(), 24);
        QCOMPARE(fields.at(3).size(), 44);
        QVERIFY(IsPasswordHash(value));

        const PasswordCheck right = VerifyPassword(QStringLiteral("secret"), value);
        QVERIFY(right.match);
        QVERIFY(!right.legacy);
        QVERIFY(!VerifyPassword(QStringLiteral("Secret"), value).match);
    }

    // Hashing and then verifying with the same code would succeed even if both shared a mistake. A
    // fixed value from elsewhere shows such an error, for instance in the text encoding or the
    // byte order.
    void derivationMatchesAnIndependentComputation()
    {
        QVERIFY(IsPasswordHash(kKnownStored));
        const PasswordCheck check = VerifyPassword(kKnownPassword, kKnownStored);
        QVERIFY(check.match);
        QVERIFY(!check.legacy);
        // Only one letter differs, ä against a, so characters outside ASCII must take part in the
        // derivation.
        QVERIFY(!VerifyPassword(QStringLiteral("密码passwörd"), kKnownStored).match);
        QVERIFY(!VerifyPassword(QString(), kKnownStored).match);
        // The stored value itself is not the password.
        QVERIFY(!VerifyPassword(kKnownStored, kKnownStored).match);
    }

    // With equal salts, equal passwords would be visible as equal values. The low count only keeps
    // the test short.
    void everyHashDrawsANewSalt()
    {
        const QString a = HashPasswordWithIterations(QStringLiteral("same"), 1000);
        const QString b = HashPasswordWithIterations(QStringLiteral("same"), 1000);
        QVERIFY(a != b);
        QVERIFY(a.split(QLatin1Char('$')).at(2) != b.split(QLatin1Char('$')).at(2));
        QVERIFY(VerifyPassword(QStringLiteral("same"), a).match);
        QVERIFY(VerifyPassword(QStringLiteral("same"), b).match);
    }

    void leadingZerosStillCountAsDecimal()
    {
        // Ten digits, yet the number is 1000. The limit applies to the value and not to the length
        // of the text.
        const QString value = stored(QStringLiteral("0000001000"));
        QVERIFY(IsPasswordHash(value));
        QVERIFY(VerifyPassword(kKnownPassword, value).match);
    }

    void hashLikeValueRefusesEveryLogin_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("other tag") << QStringLiteral("pbkdf2-sha1$1000$") + kSalt + QLatin1Char('$') + kKey;
        // The tag must be in small letters to be accepted, but in capitals it is still recognised
        // as a hash. Otherwise the value would pass as a plain password.
        QTest::newRow("tag in capitals") << QStringLiteral("PBKDF2-SHA256$1000$") + kSalt + QLatin1Char('$') + kKey;
        QTest::newRow("three fields") << QStringLiteral("pbkdf2-sha256$1000$") + kSalt;
        QTest::newRow("five fields") << stored(QStringLiteral("1000")) + QStringLiteral("$x");
        QTest::newRow("empty count") << stored(QString());
        // QString::toInt() would read this and the count with a leading blank as 1000, so a
        // successful conversion is not enough.
        QTest::newRow("count with a sign") << stored(QStringLiteral("+1000"));
        QTest::newRow("negative count") << stored(QStringLiteral("-1000"));
        QTest::newRow("count with a blank") << stored(QStringLiteral(" 1000"));
        QTest::newRow("hexadecimal count") << stored(QStringLiteral("0x3e8"));
        // QChar::isDigit() is true for these full-width digits; only 0 to 9 may count.
        QTest::newRow("count in other digits") << stored(QStringLiteral("１０００"));
        QTest::newRow("zero iterations") << stored(QStringLiteral("0"));
        QTest::newRow("zeros only") << stored(QStringLiteral("0000"));
        // Too large for 32 bits. It must be refused and not wrap round to some smaller count.
        QTest::newRow("count beyond range") << stored(QStringLiteral("99999999999"));
        // A count that stalls a login for minutes is no value this program wrote.
        QTest::newRow("nine digits") << stored(QStringLiteral("999999999"));
        // Together with ceilingItselfIsAHashCount() this fixes the border: the ceiling is allowed,
        // one more is not.
        QTest::newRow("just above the ceiling") << stored(QString::number(kMaxPasswordIterations + 1));
        QTest::newRow("salt not Base64") << stored(QStringLiteral("1000"), QStringLiteral("AAECAwQFBgcICQoLDA0O*w=="));
        QTest::newRow("salt of 15 bytes") << stored(QStringLiteral("1000"), QStringLiteral("AAAAAAAAAAAAAAAAAAAA"));
        // Also 24 characters long, like a valid salt, so the length of the text does not tell 16
        // bytes from 17.
        QTest::newRow("salt of 17 bytes") << stored(QStringLiteral("1000"), QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAA="));
        // The 22 characters still decode to the right 16 bytes; the missing padding alone is the
        // reason for refusal.
        QTest::newRow("salt without padding") << stored(QStringLiteral("1000"), QStringLiteral("AAECAwQFBgcICQoLDA0ODw"));
        QTest::newRow("key in URL alphabet")
            << stored(QStringLiteral("1000"), kSalt, QStringLiteral("wAVCz2BZcmcXuS80AXnT5b6edQ3g801TB8cMsxvi_Co="));
        // With two padding signs the last character holds four unused bits. w is 48 and x is 49,
        // so only an unused bit differs and the decoded salt is the same. Each salt has just one
        // accepted spelling.
        QTest::newRow("salt non-canonical") << stored(QStringLiteral("1000"), QStringLiteral("AAECAwQFBgcICQoLDA0ODx=="));
        QTest::newRow("key of 31 bytes")
            << stored(QStringLiteral("1000"), kSalt, QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=="));
        // The same for the key, where two bits are unused: o is 40, p is 41, and both give the
        // same 32 bytes.
        QTest::newRow("key non-canonical")
            << stored(QStringLiteral("1000"), kSalt, QStringLiteral("wAVCz2BZcmcXuS80AXnT5b6edQ3g801TB8cMsxvi/Cp="));
        // QByteArray::fromBase64() skips foreign characters by default and would return the
        // correct key here.
        QTest::newRow("key with a line break")
            << stored(QStringLiteral("1000"), kSalt, QStringLiteral("wAVCz2BZcmcXuS80AXnT5b6edQ3g801TB8cMsxvi/C\no="));
        QTest::newRow("trailing blank") << kKnownStored + QLatin1Char(' ');
        QTest::newRow("above the ceiling") << stored(QStringLiteral("20000000"));
        // Hashes in foreign formats must also be recognised as such, or their text would work as a
        // password.
        QTest::newRow("another program's PBKDF2") << QStringLiteral("pbkdf2_sha256$600000$c2FsdA$aGFzaA==");
        QTest::newRow("bcrypt") << QStringLiteral("$2y$10$abcdefghijklmnopqrstuuABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
        QTest::newRow("tag only") << QStringLiteral("pbkdf2-sha256$");
    }

    // A value in the hash form that cannot be checked is no plain password: neither the stored text
    // nor the password it was made from logs in, and nothing asks for it to be rewritten.
    void hashLikeValueRefusesEveryLogin()
    {
        QFETCH(QString, value);
        QVERIFY(!IsPasswordHash(value));
        QCOMPARE(ClassifyStoredPassword(value), StoredPassword::Unusable);
        for (const QString& typed : {value, kKnownPassword, QString()}) {
            const PasswordCheck check = VerifyPassword(typed, value);
            QVERIFY(!check.match);
            QVERIFY(!check.legacy);
        }
    }

    void plainValueIsThePasswordItself_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain word") << QStringLiteral("secret");
        QTest::newRow("empty") << QString(QLatin1String(""));
        // A '$' alone does not make a hash, since it may well occur in a real password.
        QTest::newRow("dollars inside") << QStringLiteral("my$pass$word");
        QTest::newRow("dollars only") << QStringLiteral("$$");
        // The tag counts only at the start of the value.
        QTest::newRow("tag in the middle") << QStringLiteral("x") + kKnownStored;
    }
    void plainValueIsThePasswordItself()
    {
        QFETCH(QString, value);
        QCOMPARE(ClassifyStoredPassword(value), StoredPassword::Plain);
        const PasswordCheck same = VerifyPassword(value, value);
        QVERIFY(same.match);
        QVERIFY(same.legacy);
        QVERIFY(!VerifyPassword(kKnownPassword, value).match);
        QVERIFY(!VerifyPassword(value + QLatin1Char('x'), value).match);
    }

    void ceilingItselfIsAHashCount()
    {
        // Only the form is tested: verifying at this count would run the full, slow derivation.
        QVERIFY(IsPasswordHash(stored(QString::number(kMaxPasswordIterations))));
        QCOMPARE(ClassifyStoredPassword(stored(QString::number(kMaxPasswordIterations))), StoredPassword::Hash);
    }

    // Every byte of the stored key counts, the last ones too.
    void keyDifferingInOneByteFails_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("bits");
        QTest::newRow("first byte") << 0 << 0xff;
        QTest::newRow("middle byte") << 16 << 0x01;
        QTest::newRow("last but one byte") << 30 << 0x80;
        QTest::newRow("last byte") << 31 << 0xff;
        QTest::newRow("lowest bit of the last byte") << 31 << 0x01;
    }
    void keyDifferingInOneByteFails()
    {
        QFETCH(int, byte);
        QFETCH(int, bits);
        // The changed key is encoded again in proper Base64, so it still passes IsPasswordHash()
        // and can fail only when the keys are compared.
        QByteArray key = QByteArray::fromBase64(kKey.toLatin1());
        QCOMPARE(key.size(), 32);
        // XOR flips the chosen bits: 0x01 changes a single one, 0xff all eight.
        key[byte] = char(key.at(byte) ^ bits);
        const QString changed = stored(QStringLiteral("1000"), kSalt, QString::fromLatin1(key.toBase64()));
        QVERIFY(IsPasswordHash(changed));
        const PasswordCheck check = VerifyPassword(kKnownPassword, changed);
        QVERIFY(!check.match);
        QVERIFY(!check.legacy);
    }

    void plainValuesCompareExactly()
    {
        const PasswordCheck upper = VerifyPassword(QStringLiteral("Secret"), QStringLiteral("secret"));
        QVERIFY(!upper.match);
        // `legacy` describes the stored value, not the login: it is true even for a wrong
        // password. A caller must look at `match` before acting on it.
        QVERIFY(upper.legacy);
        QVERIFY(!VerifyPassword(QStringLiteral("secret "), QStringLiteral("secret")).match);
        QVERIFY(VerifyPassword(QStringLiteral("密码"), QStringLiteral("密码")).match);
    }

    // Without a stored value nobody logs in. A null variant turned into text is empty and would
    // equal an empty entry, so null has to be recognised before the texts are compared.
    void nullMatchesNothing()
    {
        for (const QString& typed : {QString(), QString(QLatin1String("")), QStringLiteral("secret")}) {
            const PasswordCheck check = VerifyPassword(typed, QVariant());
            QVERIFY(!check.match);
            QVERIFY(!check.legacy);
        }
        // A Null as the database driver hands it over: a typed, empty variant.
        QVERIFY(!VerifyPassword(QString(), QVariant(QMetaType::fromType<QString>(), nullptr)).match);
    }
};

// No widgets are involved, so the test needs no display.
QTEST_GUILESS_MAIN(TestPassword)
#include "test_password.moc"
