/*
 * Drives the built library through its exported functions, as a host program would. The fixture
 * redirects the configuration folder to a temporary one and loads the library; its tests then make
 * an object with create and check its interfaces, reference count and text operations, or call the
 * registration functions and read the entries back from the registry store. The last test does
 * without the fixture and registers the copy in the program folder through RegisterLibrary.
 */
#include "telephony/vormac/tessquil_api.h"

#include "cipher_test_support.h"
#include "platform/registry_store.h"
#include "shell/startup/library_registration.h"
#include "support/component_library.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

constexpr auto HKCU = TRegistryRoot::CurrentUser;
const QString kClassKey = u"Software\\Classes\\CLSID\\{A5CC953B-E74E-4CC7-93E8-E83C19B25CCF}"_s;
const QString kServerKey = kClassKey + u"\\InprocServer32"_s;
constexpr TGuid kOtherId = { 0x12345678, 0x9ABC, 0xDEF0, { 1, 2, 3, 4, 5, 6, 7, 8 } };

// The built library, loaded where the program finds it, with a registry store of its own.
class VormacLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(library.Loaded()) << library.Error().toStdString();
        handle = library.Handle();
        create = library.create;
        registerServer = library.registerServer;
        unregisterServer = library.unregisterServer;
    }

    TComPtr<ITessquil> NewObject()
    {
        TComPtr<ITessquil> object;
        // EXPECT, because ASSERT cannot be used in a function that returns a value; after a
        // failure the caller gets the pointer as create left it.
        EXPECT_EQ(create(&CLSID_Tessquil, &IID_ITessquil, object.Out()), kOk);
        return object;
    }

    // The order of these members matters: the folder exists before its path goes into the
    // environment, and the variable is set before the library loads. Destruction runs in reverse,
    // so the folder goes last.
    QTemporaryDir dir;
    test::ScopedEnv configHome { "XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(u"config"_s)) };
    test::ComponentLibrary library { test::VormacLibraryFile() };
    void* handle = nullptr;
    TCreateObject create = nullptr;
    TRegisterServer registerServer = nullptr;
    TRegisterServer unregisterServer = nullptr;
};

TEST_F(VormacLibraryTest, ExportsOnlyTheFactoryAndTheRegistration)
{
    // A symbol of the library's own code that the export list keeps inside.
    EXPECT_EQ(dlsym(handle, "_ZN4rilo8Tessquil7ReleaseEv"), nullptr);
    // dlsym also searches the libraries the handle depends on, so null means that none of those
    // exports the name either.
    EXPECT_EQ(dlsym(handle, "_ZN4rilo14TRegistryStoreC1ERK7QString"), nullptr);
}

TEST_F(VormacLibraryTest, FactoryMakesTessquilThatAnswersForItsInterfacesOnly)
{
    void* raw = nullptr;
    ASSERT_EQ(create(&CLSID_Tessquil, &IID_IRiloUnknown, &raw), kOk);
    auto unknown = TComPtr<IRiloUnknown>::Attach(static_cast<IRiloUnknown*>(raw));

    TComPtr<ITessquil> tessquil;
    ASSERT_EQ(unknown->QueryInterface(IID_ITessquil, tessquil.Out()), kOk);
    TComPtr<IRiloUnknown> again;
    // COM's identity rule: asking for the unknown interface through either pointer gives the same
    // address, so two references can be compared for being one object.
    ASSERT_EQ(tessquil->QueryInterface(IID_IRiloUnknown, again.Out()), kOk);
    EXPECT_EQ(again.Get(), unknown.Get());

    // A non-null start value, so the null check below shows that a refusal clears the result.
    raw = &raw;
    EXPECT_EQ(tessquil->QueryInterface(kOtherId, &raw), kNoInterface);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(tessquil->QueryInterface(IID_ITessquil, nullptr), kPointer);
}

TEST_F(VormacLibraryTest, ObjectLivesWhileItHoldsReferences)
{
    TComPtr<ITessquil> object = NewObject();
    ASSERT_TRUE(object);
    // NewObject's pointer holds the first reference, so AddRef reports 2 and the matching Release
    // brings it back to 1.
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    // The copy holds a reference of its own; the sanitizer catches a use after the last Release.
    TComPtr<ITessquil> copy = object;
    object.Reset();
    char* digest = nullptr;
    EXPECT_EQ(copy->Digest("abc", 3, &digest), kOk);
    std::free(digest);
}

TEST_F(VormacLibraryTest, FactoryRefusesOtherClassesAndInterfaces)
{
    struct Case {
        const char* what;
        const TGuid* clsid;
        const TGuid* iid;
        TResult result;
    };
    const Case cases[] = {
        { "other class", &kOtherId, &IID_ITessquil, kClassNotAvailable },
        { "other interface", &CLSID_Tessquil, &kOtherId, kNoInterface },
        { "no class id", nullptr, &IID_ITessquil, kPointer },
        { "no interface id", &CLSID_Tessquil, nullptr, kPointer },
    };
    for (const Case& c : cases) {
        void* object = &object;
        EXPECT_EQ(create(c.clsid, c.iid, &object), c.result) << c.what;
        EXPECT_EQ(object, nullptr) << c.what;
    }
    EXPECT_EQ(create(&CLSID_Tessquil, &IID_ITessquil, nullptr), kPointer);
}

TEST_F(VormacLibraryTest, OperationsTakeTheGivenLengthsAndHandOutMallocdTexts)
{
    TComPtr<ITessquil> object = NewObject();
    // Only the first three bytes count: the digest of "abc".
    char* digest = nullptr;
    ASSERT_EQ(object->Digest("abcdef", 3, &digest), kOk);
    EXPECT_STREQ(digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // The key and the data are read up to their lengths, not to a terminator.
    const std::u16string key = test::kCipherKey.toStdU16String() + u"FFFF";
    const std::u16string text = u"授权数据";
    char16_t* sealed = nullptr;
    // Lengths count 16-bit units, not bytes: 2 takes 授权 out of the four characters, and that is
    // what Decipher gives back.
    ASSERT_EQ(object->Encipher(key.data(), 48, text.data(), 2, &sealed), kOk);
    ASSERT_NE(sealed, nullptr);
    // A result variable holding an earlier result gets it freed (the leak checker sees the rest).
    char16_t* plain = static_cast<char16_t*>(std::malloc(4));
    ASSERT_EQ(object->Decipher(key.data(), 48, sealed,
                  static_cast<int32_t>(std::char_traits<char16_t>::length(sealed)), &plain),
        kOk);
    EXPECT_EQ(std::u16string(plain), u"授权");
    std::free(plain);
    std::free(sealed);
    std::free(digest);
}

TEST_F(VormacLibraryTest, EmptyTextsAreNullResults)
{
    TComPtr<ITessquil> object = NewObject();
    const std::u16string key = test::kCipherKey.toStdU16String();
    char16_t* sealed = nullptr;
    // Sealing no text still yields a sealed text, and opening it succeeds with a null result. A
    // caller tells empty from failed by the returned code, not by the pointer.
    ASSERT_EQ(object->Encipher(key.data(), 48, nullptr, 0, &sealed), kOk);
    ASSERT_NE(sealed, nullptr);
    char16_t* plain = nullptr;
    EXPECT_EQ(object->Decipher(key.data(), 48, sealed,
                  static_cast<int32_t>(std::char_traits<char16_t>::length(sealed)), &plain),
        kOk);
    EXPECT_EQ(plain, nullptr);
    std::free(sealed);
}

TEST_F(VormacLibraryTest, BadArgumentsFailWithTheirResultAndLeaveNoResult)
{
    TComPtr<ITessquil> object = NewObject();
    const std::u16string key = test::kCipherKey.toStdU16String();
    const std::u16string data = u"AAAA";
    struct Case {
        const char* what;
        const char16_t* key;
        int32_t keyLength;
        const char16_t* data;
        int32_t dataLength;
        TResult result;
    };
    // The first four rows are turned down for their pointers or lengths. AAAA with length 4 passes
    // those checks but is no sealed text, so it alone gives kInvalidData.
    const Case cases[] = {
        { "short key", key.data(), 47, data.data(), 4, kInvalidArg },
        { "no key", nullptr, 48, data.data(), 4, kInvalidArg },
        { "negative length", key.data(), 48, data.data(), -1, kInvalidArg },
        { "no data with a length", key.data(), 48, nullptr, 4, kInvalidArg },
        { "not a sealed text", key.data(), 48, data.data(), 4, kInvalidData },
    };
    for (const Case& c : cases) {
        // Each round begins with an allocated result, so the expected null shows that a failing
        // call gives up the old buffer too; the test keeps no other pointer to free it by.
        char16_t* result = static_cast<char16_t*>(std::malloc(8));
        EXPECT_EQ(object->Decipher(c.key, c.keyLength, c.data, c.dataLength, &result), c.result) << c.what;
        EXPECT_EQ(result, nullptr) << c.what;
    }
    char* digest = nullptr;
    EXPECT_EQ(object->Digest("abc", -1, &digest), kInvalidArg);
    EXPECT_EQ(digest, nullptr);
    EXPECT_EQ(object->Digest("abc", 3, nullptr), kPointer);
    EXPECT_EQ(object->Encipher(key.data(), 48, data.data(), 4, nullptr), kPointer);
}

TEST_F(VormacLibraryTest, RegistrationWritesTheClassAndUnregistrationRemovesIt)
{
    TRegistryStore store;
    // A neighbour under the same CLSID parent, read again at the end to show that removal stops at
    // the library's own key.
    store.WriteString(
        HKCU, u"Software\\Classes\\CLSID\\{00000000-0000-0000-0000-000000000001}"_s, QString(), u"Other"_s);

    ASSERT_EQ(registerServer(), 0);
    ASSERT_EQ(registerServer(), 0); // again: the same entries
    EXPECT_EQ(store.ReadString(HKCU, kClassKey, QString()), u"Tessquil"_s);
    const std::optional<QString> path = store.ReadString(HKCU, kServerKey, QString());
    ASSERT_TRUE(path);
    EXPECT_TRUE(QDir::isAbsolutePath(*path)) << path->toStdString();
    // Canonical paths are compared because the same file may be spelled with links or dots.
    EXPECT_EQ(QFileInfo(*path).canonicalFilePath(), QFileInfo(test::VormacLibraryFile()).canonicalFilePath());
    EXPECT_EQ(store.GetKeyNames(HKCU, kClassKey), QStringList { u"InprocServer32"_s });

    EXPECT_EQ(unregisterServer(), 0);
    EXPECT_FALSE(store.KeyExists(HKCU, kClassKey));
    EXPECT_EQ(unregisterServer(), 0); // nothing left to remove
    // Another class's entry stays.
    EXPECT_EQ(store.ReadString(
                  HKCU, u"Software\\Classes\\CLSID\\{00000000-0000-0000-0000-000000000001}"_s, QString()),
        u"Other"_s);
}

TEST_F(VormacLibraryTest, RegistrationFailsWhenTheStoreCannotBeWritten)
{
    // The configuration folder's place is taken by a file.
    QFile blocker(dir.filePath(u"config"_s));
    // configHome names this very path, so the store cannot make its folder there. A file in the
    // way works even for root, whom missing permissions would not stop.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_NE(registerServer(), 0);
}

TEST(VormacStartUpTest, TheProgramFolderHoldsTheLibraryAndItRegisters)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Must be set before RegisterLibrary, so that the entries go into the temporary folder and not
    // into the user's own configuration.
    test::ScopedEnv configHome("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    // Where the start-up looks for it.
    const QString file = test::ProgramFolder() + u"/Rilo/Dlls/Vormac.so"_s;
    ASSERT_TRUE(QFileInfo(file).isFile());
    EXPECT_NO_THROW(RegisterLibrary(file));
    EXPECT_EQ(TRegistryStore().ReadString(HKCU, kClassKey, QString()), u"Tessquil"_s);
}

} // namespace
} // namespace rilo
