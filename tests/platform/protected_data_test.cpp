/*
 * Tests the sealing of byte strings under a key kept in a file in the user's config folder. The
 * fixture points XDG_CONFIG_HOME at a temporary folder, so the key file is made, reused and
 * damaged there. ProtectData makes that file on first use, which is why tests that need a key seal
 * something first. They then alter the sealed bytes, the folder or the key file and try
 * UnprotectData. With an unusable key, sealing throws while opening returns an empty optional.
 */
#include "platform/protected_data.h"

#include "support/scoped_env.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::ReadBytes;

// Gives the permission bits alone, without the file type bits. A failed stat gives 0, so a missing
// file cannot pass a comparison with 0600.
mode_t ModeOf(const QString& fileName)
{
    struct stat info {};
    if (::stat(QFile::encodeName(fileName).constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

class ProtectedDataTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void UseConfigHome(const QString& name) { configHome.Set(QFile::encodeName(dir.filePath(name))); }

    QTemporaryDir dir;
    // Must stay below dir: members are built in declaration order and this initializer calls
    // dir.filePath.
    test::ScopedEnv configHome{"XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(u"config"_s))};
};

TEST_F(ProtectedDataTest, RoundTripsWithoutShowingThePlainBytes)
{
    QByteArray binary(1000, '\0');
    // The low byte of i * 7 runs through all 256 values before it repeats, so zero bytes turn up
    // in the middle too, for example at i = 256.
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 7);
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("secret-password"),
        u"密码ö"_s.toUtf8(),
        binary,
    };
    for (const QByteArray& plain : cases) {
        const QByteArray sealed = ProtectData(plain);
        EXPECT_EQ(ProtectedFormOf(sealed), TProtectedForm::Own);
        // Sealing adds a fixed 33 bytes: 5 of header, 12 of nonce and 16 of tag. Empty input
        // therefore still seals to 33 bytes.
        EXPECT_EQ(sealed.size(), plain.size() + 5 + 12 + 16);
        // An array contains the empty array at any time, so the check would fail for the empty
        // case.
        if (plain.size() >= 4) {
            EXPECT_FALSE(sealed.contains(plain));
        }
        const auto opened = UnprotectData(sealed);
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(*opened, plain);
    }
}

TEST_F(ProtectedDataTest, CreatesOnePrivateKeyFileOnFirstUseAndKeepsIt)
{
    const QString keyFile = ProtectedDataKeyFile();
    EXPECT_EQ(keyFile, dir.filePath(u"config/rilo/data_protection.key"_s));
    // Asking for the path must not create the file.
    EXPECT_FALSE(QFileInfo::exists(keyFile));

    const QByteArray first = ProtectData("abc");
    ASSERT_TRUE(QFileInfo::exists(keyFile));
    EXPECT_EQ(ModeOf(keyFile), 0600u);
    EXPECT_EQ(QFileInfo(keyFile).size(), 32);
    const QByteArray key = ReadBytes(keyFile);

    const QByteArray second = ProtectData("abc");
    EXPECT_EQ(ReadBytes(keyFile), key);
    EXPECT_NE(first, second); // a fresh nonce each time
    EXPECT_EQ(UnprotectData(first), QByteArray("abc"));
    EXPECT_EQ(UnprotectData(second), QByteArray("abc"));
}

TEST_F(ProtectedDataTest, AnyChangedByteIsRefused)
{
    const QByteArray sealed = ProtectData("a password of some length");
    // Positions in the header, the nonce, the cipher text and the tag.
    for (int at : {4, 5, 16, 17, 30, static_cast<int>(sealed.size()) - 1}) {
        // The text has 25 bytes, so the cipher text fills 17 to 41 and the tag 42 to 57. Positions
        // 4, 5, 16 and 17 sit on the borders between the parts.
        QByteArray damaged = sealed;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
        EXPECT_FALSE(UnprotectData(damaged).has_value()) << "byte " << at;
    }
    EXPECT_FALSE(UnprotectData(sealed.left(sealed.size() - 1)).has_value());
}

TEST_F(ProtectedDataTest, AnotherUsersKeyCannotOpenIt)
{
    const QByteArray sealed = ProtectData("mine");
    // The key path follows the environment at the time of the call, so this switch acts like
    // another user without a key.
    UseConfigHome(u"other-user"_s);
    EXPECT_FALSE(UnprotectData(sealed).has_value());
    // Opening never creates a key.
    EXPECT_FALSE(QFileInfo::exists(ProtectedDataKeyFile()));
}

TEST_F(ProtectedDataTest, TellsTheFormsApart)
{
    const unsigned char foreign[] = {0x01, 0x00, 0x00, 0x00, 0xD0, 0x8C, 0x9D, 0xDF, 0x01, 0x15, 0xD1, 0x11,
        0x8C, 0x7A, 0x00, 0xC0, 0x4F, 0xC2, 0x97, 0xEB, 0x01, 0x02};
    struct Case {
        QByteArray bytes;
        TProtectedForm form;
    };
    // The fourth entry has 45 bytes, more than the 33 a sealed empty text needs, so its fifth byte
    // alone rules it out.
    const Case cases[] = {
        {QByteArray(), TProtectedForm::None},
        {QByteArray("plain password"), TProtectedForm::None},
        {QByteArray("RLPD\x01", 5), TProtectedForm::None}, // a header with no room for nonce and tag
        {QByteArray("RLPD\x02") + QByteArray(40, 'x'), TProtectedForm::None},
        {ProtectData("x"), TProtectedForm::Own},
        {QByteArray(reinterpret_cast<const char*>(foreign), sizeof(foreign)), TProtectedForm::Foreign},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProtectedFormOf(c.bytes), c.form) << c.bytes.toHex().toStdString();
    // Index 5 is the foreign entry; keep it in step with the order of cases.
    EXPECT_FALSE(UnprotectData(cases[5].bytes).has_value());
}

TEST_F(ProtectedDataTest, AKeyFileOpenToOthersIsNarrowedAndADamagedOneRefused)
{
    const QByteArray sealed = ProtectData("x");
    const QString keyFile = ProtectedDataKeyFile();
    ASSERT_EQ(::chmod(QFile::encodeName(keyFile).constData(), 0644), 0);
    // Opening with a key file that others can read still works, and narrows the mode on the way.
    EXPECT_EQ(UnprotectData(sealed), QByteArray("x"));
    EXPECT_EQ(ModeOf(keyFile), 0600u);

    ASSERT_TRUE(test::WriteBytes(keyFile, "short"));
    // Five bytes are no 32-byte key. Making a new key here would leave everything sealed under the
    // old one unreadable for good.
    EXPECT_THROW(ProtectData("y"), EProtectedDataError);
    EXPECT_FALSE(UnprotectData(sealed).has_value());
    EXPECT_EQ(ReadBytes(keyFile), QByteArray("short")); // never replaced behind the user's back
}

} // namespace
} // namespace rilo
