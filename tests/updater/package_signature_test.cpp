/*
 * Checks signature verification of package files against signatures made by the real signing
 * script, so the tool and the verifier have to agree on the format. Each test starts from a
 * freshly written file with a valid signature beside it and no bound version. The tests then
 * change the content, the signature text, the key or the version line, one at a time, and look at
 * the verdict and its reason. The fixture's paths lie in a temporary folder, so no test sees
 * another's files.
 */
#include "updater/package_signature.h"

#include "package_fixture.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

using namespace rilo;
using namespace rilo::test;
using namespace rilo::updater;
using namespace Qt::StringLiterals;

namespace {

class PackageSignatureTest : public ::testing::Test {
protected:
    // Signing runs an external process and comes after the write, because the signature covers the
    // bytes that are in the file at that moment.
    void SetUp() override
    {
        ASSERT_TRUE(WriteBytes(file_, "a package's bytes\n"));
        ASSERT_TRUE(SignWithTestKey(file_));
    }

    QTemporaryDir folder_;
    QString file_ = folder_.path() + u"/update.rilo"_s;
};

} // namespace

TEST_F(PackageSignatureTest, AFileSignedWithTheKeyVerifies)
{
    EXPECT_EQ(SignatureFileOf(file_), file_ + u".sig"_s);
    const TSignatureCheck check = VerifyFileSignature(file_, TestPublicKey());
    EXPECT_TRUE(check.Valid) << check.Reason.toStdString();
}

TEST_F(PackageSignatureTest, ATamperedMissingOrForeignSignedFileIsRefusedWithAReason)
{
    const QByteArray signature = ReadBytes(SignatureFileOf(file_));
    // The bit is flipped in the decoded bytes and the result encoded again. The text therefore
    // stays valid Base64 of the right length, and the refusal has to come from the cryptographic
    // check rather than from parsing.
    QByteArray flipped = QByteArray::fromBase64(signature);
    flipped[10] = char(flipped[10] ^ 1);
    // A case without signatureText has no signature file at all, while an empty QByteArray means a
    // file with nothing in it; the two give different reasons. The short signature decodes to 63
    // bytes, one less than the 64 of an Ed25519 signature.
    const struct {
        const char* name;
        QByteArray content;
        std::optional<QByteArray> signatureText;
        QByteArray key;
        QString reason;
    } cases[] = {
        { "tampered file", "a package's bytes!\n", signature, TestPublicKey(), u"does not match"_s },
        { "tampered signature", "a package's bytes\n", flipped.toBase64(), TestPublicKey(),
            u"does not match"_s },
        { "missing signature", "a package's bytes\n", std::nullopt, TestPublicKey(),
            u"has no signature file"_s },
        { "empty signature", "a package's bytes\n", QByteArray(), TestPublicKey(),
            u"holds no Ed25519 signature"_s },
        { "not Base64", "a package's bytes\n", "%%%%", TestPublicKey(), u"holds no Ed25519 signature"_s },
        { "short signature", "a package's bytes\n", QByteArray(63, 'x').toBase64(), TestPublicKey(),
            u"holds no Ed25519 signature"_s },
        { "another key", "a package's bytes\n", signature, ReleasePublicKey(), u"does not match"_s },
        { "no key", "a package's bytes\n", signature, QByteArray(), u"no valid public key"_s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteBytes(file_, c.content));
        // The signature left by SetUp or by the previous case has to go first, or the
        // missing-signature case would find one.
        QFile::remove(SignatureFileOf(file_));
        if (c.signatureText) {
            ASSERT_TRUE(WriteBytes(SignatureFileOf(file_), *c.signatureText));
        }
        const TSignatureCheck check = VerifyFileSignature(file_, c.key);
        EXPECT_FALSE(check.Valid);
        EXPECT_TRUE(check.Reason.contains(c.reason)) << check.Reason.toStdString();
        // Besides the cause, the reason must name the file concerned.
        EXPECT_TRUE(check.Reason.contains(file_)) << check.Reason.toStdString();
    }
}

TEST_F(PackageSignatureTest, TheBuiltInReleaseKeyIsAKeyAndNotTheTestKey)
{
    // A raw Ed25519 public key is 32 bytes, so a key that failed to decode would show up here by
    // its size.
    EXPECT_EQ(ReleasePublicKey().size(), 32);
    EXPECT_EQ(TestPublicKey().size(), 32);
    EXPECT_NE(ReleasePublicKey(), TestPublicKey());
}

TEST_F(PackageSignatureTest, TheSigningToolPrintsThePublicKeyOfAPrivateKeyAndRefusesOtherKeyFiles)
{
    QProcess tool;
    tool.start(QStringLiteral(RILO_SOURCE_DIR "/tools/sign_release.sh"),
        { u"--public-key"_s, TestSigningKeyFile() });
    ASSERT_TRUE(tool.waitForFinished(60000));
    // The tool prints the key as Base64 text, which goes through the same decoder as the stored
    // public key file.
    EXPECT_EQ(PublicKeyFromBase64(tool.readAllStandardOutput()), TestPublicKey());

    // A public key cannot sign: the tool fails and leaves the old signature alone.
    const QByteArray before = ReadBytes(SignatureFileOf(file_));
    const QString notPrivate = folder_.path() + u"/key.pub"_s;
    ASSERT_TRUE(WriteBytes(notPrivate, "-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n"));
    tool.start(QStringLiteral(RILO_SOURCE_DIR "/tools/sign_release.sh"), { notPrivate, file_ });
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_NE(tool.exitCode(), 0);
    EXPECT_EQ(ReadBytes(SignatureFileOf(file_)), before);
}

// A signature that binds a version covers it with the bytes: the version it names is the one
// the file was released as, and a version line changed afterwards makes the signature fail.
TEST_F(PackageSignatureTest, ASignatureBindsTheVersionItWasMadeFor)
{
    const TSignatureCheck unversioned = VerifyFileSignature(file_, TestPublicKey());
    ASSERT_TRUE(unversioned.Valid);
    EXPECT_EQ(unversioned.Version, std::nullopt);

    ASSERT_TRUE(SignWithTestKey(file_, 13));
    const QByteArray signature = ReadBytes(SignatureFileOf(file_));
    // A bound version adds a second line after the Base64 line; the check for an absent version
    // above uses a signature made without one.
    EXPECT_TRUE(signature.endsWith("\nversion 13\n")) << signature.toStdString();
    const TSignatureCheck versioned = VerifyFileSignature(file_, TestPublicKey());
    ASSERT_TRUE(versioned.Valid) << versioned.Reason.toStdString();
    EXPECT_EQ(versioned.Version, 13);

    // A well-formed line with the wrong number, or an empty one, gets as far as the cryptographic
    // check and fails there. The others are refused while the line is parsed: "+13" has the right
    // value but is still not an accepted spelling.
    const struct {
        const char* what;
        QByteArray versionLine;
        QString reason;
    } changed[] = {
        { "another version", "version 14", u"does not match"_s },
        { "no version", "", u"does not match"_s },
        { "a signed number", "version +13", u"unreadable version line"_s },
        { "no number", "version x", u"unreadable version line"_s },
        { "another word", "release 13", u"unreadable version line"_s },
    };
    // Only the Base64 line is kept. It stays the genuine signature for version 13 in every case,
    // so the version line alone decides the outcome.
    const QByteArray base64 = signature.left(signature.indexOf('\n'));
    for (const auto& c : changed) {
        ASSERT_TRUE(WriteBytes(SignatureFileOf(file_), base64 + "\n" + c.versionLine + "\n"));
        const TSignatureCheck check = VerifyFileSignature(file_, TestPublicKey());
        EXPECT_FALSE(check.Valid) << c.what;
        EXPECT_TRUE(check.Reason.contains(c.reason)) << c.what << ": " << check.Reason.toStdString();
    }
}
