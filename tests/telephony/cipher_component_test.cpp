/*
 * Runs the cipher component against the built library: digests are compared with fixed SHA-256
 * values, sealed texts are opened again, and bad keys or data must raise ECipherError. The fixture
 * makes a new component for each of its tests and points it at the build's program folder, so the
 * library has to be built there first. Every sealed text is Base64 of nonce, ciphertext and tag,
 * and several failure cases damage one of these parts at a time. The last two tests do without the
 * fixture, as they look at how the library path is formed and at what happens when nothing
 * loadable lies there.
 */
#include "telephony/cipher_component.h"

#include "cipher_test_support.h"
#include "support/code_page_scope.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::kCipherKey;

class CipherComponentTest : public test::Cp936Test {
protected:
    TCipherComponent cipher { test::ProgramFolder() };
};

TEST_F(CipherComponentTest, DigestIsSha256OfTheCodePageBytesInLowerCaseHex)
{
    struct Case {
        int codePage;
        QString text;
        QString digest;
    };
    const Case cases[] = {
        { 936, u""_s, u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s },
        { 936, u"abc"_s, u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s },
        { 936, u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}1.2.0.0"_s,
            u"90aad8b006f6e29adb6fd8b77e6869430c23d07339d4de91a280138885b3e211"_s },
        // The same characters give other bytes, and so another digest, under each code page.
        { 936, u"呼叫"_s, u"28296f38e5bb4e35837c855575f9ab9b5d06e3cd21ced76a28eaadbd40e5fa89"_s },
        { 950, u"呼叫"_s, u"adcf3762ed3bd5c9e3fa4d833a997d82cbb61ca66f8241619f6dbb1fbc1dce31"_s },
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so each digest is taken under the code page of its own
        // case.
        test::CodePageScope codePage(c.codePage);
        EXPECT_EQ(cipher.Digest(c.text), c.digest) << c.text.toStdString() << " under " << c.codePage;
    }
}

TEST_F(CipherComponentTest, EncipheredTextDeciphersToTheOriginal)
{
    // The emoji has no place in code page 936, so a text sent through the code page on its way
    // would not come back whole. The last text is 5000 characters of three UTF-8 bytes, which
    // makes 15000 bytes of ciphertext.
    const QString texts[] = {
        u"<?xml version=\"1.0\"?><RiloAuthData><FromRiloId>100001</FromRiloId></RiloAuthData>"_s,
        u"呼叫已授权：张三 → 李四 😀"_s,
        u""_s,
        QString(5000, u'字'),
    };
    for (const QString& text : texts) {
        const QString sealed = cipher.Encipher(kCipherKey, text);
        // Base64 of nonce (12) || ciphertext (as long as the UTF-8 text) || tag (16).
        const auto bytes
            = QByteArray::fromBase64Encoding(sealed.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // Ends the test here because the lines below read the decoded bytes. With the abort option
        // a stray character makes the result false; without it Qt would skip the character.
        ASSERT_TRUE(bytes) << sealed.toStdString();
        // GCM adds no padding, so the lengths simply add up: the empty text gives 12 + 0 + 16 = 28
        // bytes.
        EXPECT_EQ(bytes.decoded.size(), 12 + text.toUtf8().size() + 16);
        EXPECT_EQ(cipher.Decipher(kCipherKey, sealed), text);
        // A fresh nonce every time.
        EXPECT_NE(cipher.Encipher(kCipherKey, text), sealed);
    }
}

TEST_F(CipherComponentTest, KeyIsReadWithoutRegardToCase)
{
    const QString sealed = cipher.Encipher(kCipherKey, u"授权"_s);
    EXPECT_EQ(cipher.Decipher(kCipherKey.toLower(), sealed), u"授权"_s);
}

TEST_F(CipherComponentTest, DeciphersWhatAnotherImplementationOfTheFormatEnciphered)
{
    // AES-192-GCM under the key, nonce 00 01 .. 0b, no additional data, made outside the project.
    const QString sealed
        = u"AAECAwQFBgcICQoLk5bNh9jYWOrhm6AZGj+D04z6eyMjN+csLByBeaQqgqjYnlk6g+8h7ZHmhSw86oi3UgG1hFvhbbeK"
          u"+FC+cwwPzNaw+f4MCJSX8I+6PEJ5jxQd"_s;
    // A round trip cannot show this: if both directions put the tag first, they would still agree
    // with each other. Only a fixed text from elsewhere ties down the order of the parts.
    EXPECT_EQ(cipher.Decipher(kCipherKey, sealed),
        u"<?xml version=\"1.0\"?><StateMessage>呼叫已授权</StateMessage>"_s);
}

// A text whose character at the index is replaced by another Base64 character.
QString Changed(QString text, qsizetype index)
{
    // The character always changes, while the length and the Base64 alphabet are kept, so the text
    // still decodes and the failure has to come from the tag check.
    text[index] = text[index] == u'A' ? u'B' : u'A';
    return text;
}

TEST_F(CipherComponentTest, DecipherFailsOnAWrongKeyOrChangedData)
{
    const QString sealed = cipher.Encipher(kCipherKey, u"<StateCode>1000</StateCode>"_s);
    // Only the last digit differs, 4 for 3. The key is still well formed, so it is the data that
    // does not fit it.
    const QString otherKey = kCipherKey.left(47) + u'4';
    struct Case {
        const char* what;
        QString key;
        QString data;
    };
    // The 27 bytes of text make 55 sealed bytes, or 76 Base64 characters. Character 2 lies in the
    // nonce, character 20 in byte 15 and so in the ciphertext, and character 72 in byte 54, the
    // last of the tag. Cutting four characters drops that one byte, and 36 characters hold 27
    // bytes, one less than nonce and tag take.
    const Case cases[] = {
        { "other key", otherKey, sealed },
        { "changed nonce", kCipherKey, Changed(sealed, 2) },
        { "changed ciphertext", kCipherKey, Changed(sealed, 20) },
        { "changed tag", kCipherKey, Changed(sealed, sealed.size() - 4) },
        { "cut short", kCipherKey, sealed.left(sealed.size() - 4) },
        { "shorter than nonce and tag", kCipherKey, sealed.left(36) },
        { "empty", kCipherKey, QString() },
        { "not Base64", kCipherKey, u"@@not base64@@"_s },
        { "Chinese", kCipherKey, u"授权授权"_s },
        // Sealed correctly, but the plain bytes "ok" FF FE are not UTF-8.
        { "not UTF-8 inside", kCipherKey, u"AAECAwQFBgcICQoLwMJKFH2HgPa+J3fpPzatCoM9VOo="_s },
    };
    for (const Case& c : cases)
        EXPECT_THROW(cipher.Decipher(c.key, c.data), ECipherError) << c.what;
}

TEST_F(CipherComponentTest, KeysThatAreNotFortyEightHexDigitsAreRefused)
{
    // Sealed under the right key, so that only the key can be at fault when Decipher throws below.
    const QString sealed = cipher.Encipher(kCipherKey, u"text"_s);
    // The last three keys have the full 48 characters, so a check of the length alone would let
    // them through.
    const QString keys[] = {
        QString(), kCipherKey.left(47), kCipherKey + u'0', kCipherKey.left(47) + u'G',
        kCipherKey.left(46) + u" 0"_s,
        kCipherKey.left(47) + u'３', // a full-width digit
    };
    for (const QString& key : keys) {
        EXPECT_THROW(cipher.Encipher(key, u"text"_s), ECipherError) << key.toStdString();
        EXPECT_THROW(cipher.Decipher(key, sealed), ECipherError) << key.toStdString();
    }
}

TEST(CipherComponentLibraryTest, LibraryPathLiesUnderAnAbsoluteProgramFolder)
{
    EXPECT_EQ(TCipherComponent::LibraryPath(u"/opt/rilo/"_s), u"/opt/rilo/Rilo/Dlls/Vormac.so"_s);
    EXPECT_EQ(TCipherComponent::LibraryPath(u"/opt/rilo"_s), u"/opt/rilo/Rilo/Dlls/Vormac.so"_s);
    // A relative or empty folder gives no path at all, rather than one that depends on the current
    // directory.
    EXPECT_EQ(TCipherComponent::LibraryPath(u"rilo"_s), QString());
    EXPECT_EQ(TCipherComponent::LibraryPath(QString()), QString());
}

TEST(CipherComponentLibraryTest, OperationsRaiseWhenTheLibraryCannotBeUsed)
{
    QTemporaryDir missing;
    QTemporaryDir broken;
    ASSERT_TRUE(missing.isValid() && broken.isValid());
    ASSERT_TRUE(QDir(broken.path()).mkpath(u"Rilo/Dlls"_s));
    QFile file(broken.filePath(u"Rilo/Dlls/Vormac.so"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("not a library") > 0);
    // Closing writes out what QFile still buffers, so the bytes are on disk when the library is
    // looked for.
    file.close();

    for (const QString& folder : { missing.path(), broken.path(), u"program"_s }) {
        // Made without the library; the first use finds out.
        TCipherComponent cipher(folder);
        EXPECT_THROW(cipher.Digest(u"abc"_s), ECipherError) << folder.toStdString();
        EXPECT_THROW(cipher.Encipher(kCipherKey, u"abc"_s), ECipherError) << folder.toStdString();
    }
}

} // namespace
} // namespace rilo
