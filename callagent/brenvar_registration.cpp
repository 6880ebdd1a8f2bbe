/*
 * Writes and removes the current user's registry entries that describe the control: its type
 * library, interfaces, classes, ProgIDs and categories. Registration runs as three batches in a
 * fixed order and stops at the first that fails; the result tells whether the type library or the
 * classes were the trouble. Removal works in two batches with the same two failure codes. Both
 * directions build their key paths with the same small helpers, so a key name changed on one side
 * has to be changed on the other.
 */
#include "callagent/brenvar_registration.h"

#include "platform/registry_store.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace rilo::callagent {

namespace {

constexpr auto HKCU = TRegistryRoot::CurrentUser;
constexpr int kCategoryDescriptionLimit = 127;
// Stored as decimal text, so the registry holds "131473".
constexpr int kMiscStatus = 0x20191;

QString Id(const TGuid& guid)
{
    return QString::fromStdString(GuidText(guid));
}

// Nothing is put between the two parts, so kClassesRoot itself has to end with the separator.
QString ClassesKey(const QString& key)
{
    return QString::fromLatin1(kClassesRoot) + key;
}

QString ClassKey(const TGuid& clsid)
{
    return ClassesKey(u"CLSID\\"_s + Id(clsid));
}

// The key of a class's ProgID and the class's own keys that every class has.
void WriteClass(TRegistryStore& store, const TGuid& clsid, const QString& name, const QString& progId,
    const QString& path)
{
    const QString key = ClassKey(clsid);
    store.WriteString(HKCU, key, QString(), name);
    store.WriteString(HKCU, key + u"\\InprocServer32"_s, QString(), path);
    // Apartment is the COM model in which an object is called on the thread that made it, which
    // suits a control living on the GUI thread.
    store.WriteString(HKCU, key + u"\\InprocServer32"_s, u"ThreadingModel"_s, u"Apartment"_s);
    // The link goes both ways: the class names its ProgID, and the ProgID's key names the class
    // id, so a lookup can start from either.
    store.WriteString(HKCU, key + u"\\ProgID"_s, QString(), progId);
    store.WriteString(HKCU, ClassesKey(progId), QString(), name);
    store.WriteString(HKCU, ClassesKey(progId) + u"\\CLSID"_s, QString(), Id(clsid));
}

void WriteTypeLibrary(TRegistryStore& store, const QString& path)
{
    const QString key = ClassesKey(u"TypeLib\\"_s + Id(LIBID_BrenvarLib) + u"\\1.0"_s);
    store.WriteString(HKCU, key, QString(), u"Brenvar ActiveX Control module"_s);
    store.WriteString(HKCU, key + u"\\0\\linux"_s, QString(), path);
    store.WriteString(HKCU, key + u"\\FLAGS"_s, QString(), u"0"_s);
    // The folder of the library: "/opt/app/Brenvar.so" gives "/opt/app".
    store.WriteString(HKCU, key + u"\\HELPDIR"_s, QString(), QFileInfo(path).absolutePath());
    const std::pair<TGuid, QString> interfaces[]
        = { { DIID__DBrenvar, u"_DBrenvar"_s }, { DIID__DBrenvarEvents, u"_DBrenvarEvents"_s } };
    for (const auto& [iid, name] : interfaces) {
        const QString interfaceKey = ClassesKey(u"Interface\\"_s + Id(iid));
        store.WriteString(HKCU, interfaceKey, QString(), name);
        store.WriteString(HKCU, interfaceKey + u"\\TypeLib"_s, QString(), Id(LIBID_BrenvarLib));
        // Must stay equal to the version in the type library's key above, since the two together
        // identify the library an interface belongs to.
        store.WriteString(HKCU, interfaceKey + u"\\TypeLib"_s, u"Version"_s, u"1.0"_s);
    }
}

void WriteClasses(TRegistryStore& store, const QString& path)
{
    // UnregisterBrenvar repeats this ProgID and the property page's as literals; they must match
    // for the keys to be found again.
    WriteClass(store, CLSID_Brenvar, u"Brenvar Control"_s, u"Brenvar.BrenvarCtrl.1"_s, path);
    const QString key = ClassKey(CLSID_Brenvar);
    // This key carries no value; its presence alone marks the class as a control.
    store.CreateKey(HKCU, key + u"\\Control"_s);
    store.WriteString(HKCU, key + u"\\ToolboxBitmap32"_s, QString(), path + u", 1"_s);
    store.WriteString(HKCU, key + u"\\MiscStatus"_s, QString(), u"0"_s);
    store.WriteString(HKCU, key + u"\\MiscStatus\\1"_s, QString(), QString::number(kMiscStatus));
    store.WriteString(HKCU, key + u"\\TypeLib"_s, QString(), Id(LIBID_BrenvarLib));
    store.WriteString(HKCU, key + u"\\Version"_s, QString(), u"1.0"_s);
    WriteClass(
        store, CLSID_PondarelPropPage, u"Brenvar Property Page"_s, u"PONDAREL.PondarelPropPage.1"_s, path);
}

void CreateComponentCategory(TRegistryStore& store, const TGuid& catid, const QString& description)
{
    // Locale 1033 (0x409).
    store.WriteString(HKCU, ClassesKey(u"Component Categories\\"_s + Id(catid)), u"409"_s,
        description.left(kCategoryDescriptionLimit));
}

void RegisterClassInCategory(TRegistryStore& store, const TGuid& clsid, const TGuid& catid)
{
    // Membership is likewise the mere existence of the key named after the category.
    store.CreateKey(HKCU, ClassKey(clsid) + u"\\Implemented Categories\\"_s + Id(catid));
}

void WriteCategories(TRegistryStore& store)
{
    CreateComponentCategory(store, CATID_SafeForScripting, u"Controls that are safely scriptable"_s);
    CreateComponentCategory(
        store, CATID_SafeForInitializing, u"Controls safely initializable from persistent data"_s);
    RegisterClassInCategory(store, CLSID_Brenvar, CATID_SafeForScripting);
    RegisterClassInCategory(store, CLSID_Brenvar, CATID_SafeForInitializing);
}

// One step of the registration, written to the store at once; a store that cannot be written
// fails it with its code.
template <class TStep> bool RunStep(TRegistryStore& store, TStep step) noexcept
{
    // Only exceptions derived from std::exception become false. A step must not throw anything
    // else, because that would leave a noexcept function and end the program.
    try {
        store.Batch(step);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

TResult RegisterBrenvar(TRegistryStore& store, const QString& libraryPath)
{
    if (!RunStep(store, [&] { WriteTypeLibrary(store, libraryPath); }))
        return kRegisterTypeLibFailed;
    // The categories are written only once the classes are in place, and both steps share one
    // failure code.
    if (!RunStep(store, [&] { WriteClasses(store, libraryPath); })
        || !RunStep(store, [&] { WriteCategories(store); }))
        return kRegisterClassesFailed;
    return kOk;
}

TResult UnregisterBrenvar(TRegistryStore& store)
{
    if (!RunStep(store, [&] {
            // Deletes at the library's id, one level above the "1.0" key that registration wrote.
            store.DeleteKey(HKCU, ClassesKey(u"TypeLib\\"_s + Id(LIBID_BrenvarLib)));
            store.DeleteKey(HKCU, ClassesKey(u"Interface\\"_s + Id(DIID__DBrenvar)));
            store.DeleteKey(HKCU, ClassesKey(u"Interface\\"_s + Id(DIID__DBrenvarEvents)));
        }))
        return kRegisterTypeLibFailed;
    if (!RunStep(store, [&] {
            // Each class is removed together with its ProgID, the two places where WriteClass put
            // its entries.
            for (const auto& [clsid, progId] : { std::pair { CLSID_Brenvar, u"Brenvar.BrenvarCtrl.1"_s },
                     std::pair { CLSID_PondarelPropPage, u"PONDAREL.PondarelPropPage.1"_s } }) {
                store.DeleteKey(HKCU, ClassKey(clsid));
                store.DeleteKey(HKCU, ClassesKey(progId));
            }
        }))
        return kRegisterClassesFailed;
    return kOk;
}

} // namespace rilo::callagent
