/*
 * Exercises the built control library from outside, through its factory and its two registration
 * entry points, which the fixture takes from the loaded library before a test body runs. The
 * registration tests write through the library and read back through a TRegistryStore that belongs
 * to the test, so both must resolve to the same file; XDG_CONFIG_HOME, pointed into a temporary
 * folder, ties them together. The last test also loads the SIP stack library by hand, and it holds
 * only if nothing in the process has loaded the stack earlier.
 */
#include "callagent/brenvar_api.h"
#include "callagent/sip_component.h"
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
#include <memory>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace rilo::callagent {
namespace {

constexpr auto HKCU = TRegistryRoot::CurrentUser;
const QString kControlKey = u"Software\\Classes\\CLSID\\{7CA5074D-41C7-4037-B74B-8322C7A7C3F4}"_s;
const QString kPageKey = u"Software\\Classes\\CLSID\\{A187BBC7-9F73-4A15-A595-84F115F65AEE}"_s;
const QString kTypeLibKey = u"Software\\Classes\\TypeLib\\{45487E9A-3616-4DA6-9BB6-2A6C44E26B52}"_s;
const QString kCategoriesKey = u"Software\\Classes\\Component Categories\\"_s;
// The two category ids serve as subkeys in two places: under Component Categories, where the
// description is stored, and under the control's own Implemented Categories.
const QString kScriptable = u"{7DD95801-9882-11CF-9FA9-00AA006C42C4}"_s;
const QString kInitializable = u"{7DD95802-9882-11CF-9FA9-00AA006C42C4}"_s;

// The path has to be absolute, because the registration tests compare it with the path stored in
// the registry, and the stack library is looked up relative to its folder.
QString LibraryFile()
{
    return QDir(QStringLiteral(RILO_PROGRAM_DIR)).absoluteFilePath(QString::fromLatin1(kBrenvarLibraryPath));
}

// The built library, loaded by its absolute path in the program folder, with a registry store
// of its own.
class BrenvarLibraryTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests may use the entry
    // points without checking them for null.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(library.Loaded()) << library.Error().toStdString();
        handle = library.Handle();
        create = library.create;
        registerServer = library.registerServer;
        unregisterServer = library.unregisterServer;
    }

    // Without a name the key's default value is read. A missing value comes back as an empty
    // optional, which equals no QString, so a comparison with expected text fails on it.
    std::optional<QString> Read(const QString& key, const QString& name = QString()) const
    {
        return store.ReadString(HKCU, key, name);
    }

    // The declaration order matters: the folder must exist before the variable is built from its
    // path, and the variable must be set before the store and the library are constructed.
    // Destruction runs the other way round, so the folder goes last.
    QTemporaryDir dir;
    test::ScopedEnv configHome { "XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(u"config"_s)) };
    TRegistryStore store;
    test::ComponentLibrary library { LibraryFile() };
    void* handle = nullptr;
    TCreateObject create = nullptr;
    TRegisterServer registerServer = nullptr;
    TRegisterServer unregisterServer = nullptr;
};

// The strings are the mangled names of CPondarelCtrl::Release and a TRegistryStore constructor.
// dlsym also returns null for a name that exists nowhere, so a rename or a changed signature must
// be carried over here, or the test passes without checking anything.
TEST_F(BrenvarLibraryTest, ExportsOnlyTheFactoryAndTheRegistration)
{
    EXPECT_EQ(dlsym(handle, "_ZN4rilo9callagent13CPondarelCtrl7ReleaseEv"), nullptr);
    EXPECT_EQ(dlsym(handle, "_ZN4rilo14TRegistryStoreC1ERK7QString"), nullptr);
}

TEST_F(BrenvarLibraryTest, FactoryMakesTheControlThatAnswersBeforeInitComm)
{
    void* raw = nullptr;
    ASSERT_EQ(create(&CLSID_Brenvar, &DIID__DBrenvar, &raw), kOk);
    auto control = TComPtr<IBrenvar>::Attach(static_cast<IBrenvar*>(raw));

    char16_t* version = control->GetVersion();
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(QString::fromUtf16(version), u"Brenvar-1.0.2.1"_s);
    // The caller owns the text that GetVersion returns and releases it with std::free.
    std::free(version);
    EXPECT_EQ(control->get_nCallStatusCode(), 0);
    EXPECT_EQ(control->AudioTuning(), kBrenvarNotInitialised);
    EXPECT_EQ(control->MakeCallTo(u"5"), kBrenvarNotInitialised);
    // Not every member reports the missing InitComm in the same way: the bandwidth gives the
    // general failure, and an empty password is refused with its own code.
    EXPECT_EQ(control->SetBandWidth(0), kBrenvarFailed);
    EXPECT_EQ(control->SetUserId(u"123", u""), kBrenvarNoPassword);

    TComPtr<IRiloUnknown> unknown;
    ASSERT_EQ(control->QueryInterface(IID_IRiloUnknown, unknown.Out()), kOk);
    // Both pointers are compared as plain addresses: asking the control for its base interface
    // must lead to the same object identity.
    EXPECT_EQ(static_cast<void*>(unknown.Get()), static_cast<void*>(control.Get()));
}

TEST_F(BrenvarLibraryTest, FactoryRefusesOtherClassesAndInterfaces)
{
    // Starts as a non-null value, so that the null after the first refusal proves the factory
    // cleared it.
    void* raw = reinterpret_cast<void*>(1);
    EXPECT_EQ(create(&CLSID_PondarelPropPage, &DIID__DBrenvar, &raw), kClassNotAvailable);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(create(&CLSID_Brenvar, &DIID__DBrenvarEvents, &raw), kNoInterface);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(create(&CLSID_Brenvar, &DIID__DBrenvar, nullptr), kPointer);
}

TEST_F(BrenvarLibraryTest, RegistrationWritesTheControlIntoTheRegistryStore)
{
    RegisterLibrary(LibraryFile());

    EXPECT_EQ(Read(kControlKey), u"Brenvar Control"_s);
    EXPECT_EQ(Read(kControlKey + u"\\InprocServer32"_s), LibraryFile());
    EXPECT_EQ(Read(kControlKey + u"\\InprocServer32"_s, u"ThreadingModel"_s), u"Apartment"_s);
    EXPECT_EQ(Read(kControlKey + u"\\ProgID"_s), u"Brenvar.BrenvarCtrl.1"_s);
    EXPECT_EQ(Read(kControlKey + u"\\MiscStatus\\1"_s), u"131473"_s);
    EXPECT_EQ(Read(kControlKey + u"\\TypeLib"_s), u"{45487E9A-3616-4DA6-9BB6-2A6C44E26B52}"_s);
    EXPECT_EQ(Read(kControlKey + u"\\Version"_s), u"1.0"_s);
    EXPECT_EQ(Read(kControlKey + u"\\ToolboxBitmap32"_s), LibraryFile() + u", 1"_s);
    EXPECT_TRUE(store.KeyExists(HKCU, kControlKey + u"\\Control"_s));
    // The list comparison is exact: a further category, a missing one or another order fails it.
    EXPECT_EQ(store.GetKeyNames(HKCU, kControlKey + u"\\Implemented Categories"_s),
        QStringList({ kScriptable, kInitializable }));
    EXPECT_EQ(Read(u"Software\\Classes\\Brenvar.BrenvarCtrl.1\\CLSID"_s),
        u"{7CA5074D-41C7-4037-B74B-8322C7A7C3F4}"_s);
    EXPECT_EQ(Read(kPageKey), u"Brenvar Property Page"_s);
    EXPECT_EQ(Read(kPageKey + u"\\ProgID"_s), u"PONDAREL.PondarelPropPage.1"_s);
    EXPECT_EQ(Read(kTypeLibKey + u"\\1.0"_s), u"Brenvar ActiveX Control module"_s);
    EXPECT_EQ(Read(kTypeLibKey + u"\\1.0\\0\\linux"_s), LibraryFile());
    EXPECT_EQ(
        Read(u"Software\\Classes\\Interface\\{882B5C98-A400-41F1-891A-5B47641FEBE0}"_s), u"_DBrenvar"_s);
    EXPECT_EQ(Read(u"Software\\Classes\\Interface\\{A3848C78-7124-4612-B680-7795BE0F3F20}"_s),
        u"_DBrenvarEvents"_s);
    EXPECT_EQ(Read(kCategoriesKey + kScriptable, u"409"_s), u"Controls that are safely scriptable"_s);
    EXPECT_EQ(Read(kCategoriesKey + kInitializable, u"409"_s),
        u"Controls safely initializable from persistent data"_s);

    // Registering again changes nothing.
    const QByteArray before = [&] {
        // Read inside a lambda so that this file object is closed before the second registration
        // writes. Comparing the raw bytes also catches reordered or duplicated entries, which
        // single value reads would miss.
        QFile file(store.FileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    EXPECT_EQ(registerServer(), kOk);
    QFile file(store.FileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(BrenvarLibraryTest, UnregistrationRemovesTheClassesAndKeepsTheCategories)
{
    ASSERT_EQ(registerServer(), kOk);
    EXPECT_EQ(unregisterServer(), kOk);
    EXPECT_FALSE(store.KeyExists(HKCU, kControlKey));
    EXPECT_FALSE(store.KeyExists(HKCU, kPageKey));
    EXPECT_FALSE(store.KeyExists(HKCU, kTypeLibKey));
    EXPECT_FALSE(store.KeyExists(HKCU, u"Software\\Classes\\Brenvar.BrenvarCtrl.1"_s));
    // The category descriptions outlive the control, since other controls may be listed under the
    // same categories. Unregistering a second time finds no classes and still succeeds.
    EXPECT_TRUE(Read(kCategoriesKey + kScriptable, u"409"_s).has_value());
    EXPECT_EQ(unregisterServer(), kOk);
}

TEST_F(BrenvarLibraryTest, StoreThatCannotBeWrittenFailsTheTypeLibraryStep)
{
    // The configuration folder lies below a plain file.
    QFile blocker(dir.filePath(u"blocker"_s));
    // No folder can be created below a regular file, whatever the user's rights, so the write
    // fails even when the tests run as root.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The library is already loaded at this point, so the test relies on the folder being looked
    // up when the registration runs.
    configHome.Set(QFile::encodeName(dir.filePath(u"blocker/config"_s)));
    EXPECT_EQ(registerServer(), kRegisterTypeLibFailed);
    // RegisterLibrary turns the entry point's failure code into an exception.
    EXPECT_THROW(RegisterLibrary(LibraryFile()), ERegistrationFailed);
}

// Registering the control at every start must not load the SIP stack and all it links; the
// stack comes from its own library when a component is first made.
TEST_F(BrenvarLibraryTest, RegistrationLeavesTheSipStackUnloadedUntilItsLibraryMakesAComponent)
{
    ASSERT_EQ(registerServer(), 0);
    // With RTLD_NOLOAD dlopen loads nothing and returns a handle only if the library is already in
    // the process, so null means that registration did not pull it in.
    EXPECT_EQ(dlopen("liblinphone.so.10", RTLD_NOW | RTLD_NOLOAD), nullptr);

    const QString stackFile = QFileInfo(LibraryFile()).absolutePath() + u"/Rilo/Dlls/SipStack.so"_s;
    void* stack = dlopen(QFile::encodeName(stackFile).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(stack, nullptr) << dlerror();
    using TCreate = ISipComponent* (*)();
    const auto createComponent = reinterpret_cast<TCreate>(dlsym(stack, "RiloCreateSipComponent"));
    ASSERT_NE(createComponent, nullptr);
    std::unique_ptr<ISipComponent> component(createComponent());
    EXPECT_NE(component, nullptr);
    // The component's destructor lives in the stack library, so it has to run before dlclose may
    // unmap that code.
    component.reset();
    dlclose(stack);
}

} // namespace
} // namespace rilo::callagent
