// The type library "VEXACOM" as data: its types in order with their ids, and the client's
// late-bound entries in the slot order it declares.

#include "plugins/automation.h"
#include "plugins/type_library.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

TEST(TypeLibraryTest, TheBuiltInLibraryListsItsTypesInOrderWithTheHeadersIds)
{
    const TTypeLibrary& library = TTypeLibrary::Vexacom();
    EXPECT_EQ(library.Name(), u"VEXACOM"_s);
    EXPECT_EQ(library.LibId(), LIBID_VEXACOM);
    EXPECT_EQ(library.Version(), u"1.0"_s);
    EXPECT_EQ(library.Locale(), 1033);
    EXPECT_EQ(library.HelpString(), u"VEXA COM Plugin interfaces"_s);

    struct Expected {
        const char* name;
        TTypeInfo::TKind kind;
        TGuid guid;
    };
    using K = TTypeInfo::TKind;
    const Expected expected[] = { { "IVEXAController", K::Interface, IVEXAController::kIid },
        { "VEXAController", K::CoClass, IVEXAController::kClsid },
        { "IVEXAChat", K::Interface, IVEXAChat::kIid }, { "VEXAChat", K::CoClass, IVEXAChat::kClsid },
        { "ChatParts", K::Enum,
            { 0xEAD2D04E, 0x6A6A, 0x4E9E, { 0xB0, 0x19, 0x48, 0x35, 0x5E, 0x13, 0x77, 0x11 } } },
        { "IVEXAPlugin", K::Interface, IVEXAPlugin::kIid },
        { "IVEXAChatPlugin", K::Interface, IVEXAChatPlugin::kIid },
        { "IVEXARoster", K::Interface, IVEXARoster::kIid }, { "VEXARoster", K::CoClass, IVEXARoster::kClsid },
        { "IVEXAPPDB", K::Interface, IVEXAPPDB::kIid }, { "VEXAPPDB", K::CoClass, IVEXAPPDB::kClsid },
        { "IVEXARosterItem", K::Interface, IVEXARosterItem::kIid },
        { "VEXARosterItem", K::CoClass, IVEXARosterItem::kClsid },
        { "IVEXAPresence", K::Interface, IVEXAPresence::kIid },
        { "VEXAPresence", K::CoClass, IVEXAPresence::kClsid },
        { "ActiveItem", K::Enum,
            { 0x55A3B6F4, 0x795A, 0x4BF8, { 0x8A, 0x05, 0x06, 0x88, 0x67, 0x20, 0x90, 0xF2 } } },
        { "IVEXAAuth", K::Interface, IVEXAAuth::kIid } };
    ASSERT_EQ(library.Types().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(library.Types()[i].Name, QString::fromLatin1(expected[i].name));
        EXPECT_EQ(library.Types()[i].Kind, expected[i].kind);
        EXPECT_EQ(library.Types()[i].Guid, expected[i].guid);
    }
    const TTypeInfo* parts = library.Find(u"ChatParts"_s);
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts->Values.size(), 4u);
    EXPECT_EQ(parts->Values[3], std::make_pair(u"Ptr_MsgOutput"_s, int(Ptr_MsgOutput)));
    // The controller's members: 69, from slot 7, e.g. SkinForm last with dispatch id 202.
    const TTypeInfo* controller = library.Find(u"IVEXAController"_s);
    ASSERT_EQ(controller->Members.size(), 69u);
    EXPECT_EQ(controller->Members.front().Slot, 7);
    EXPECT_EQ(controller->Members.back().Name, u"SkinForm"_s);
    EXPECT_EQ(controller->Members.back().DispId, 202);
    EXPECT_EQ(controller->Members.back().Slot, 75);
}

TEST(TypeLibraryTest, EveryMemberOfTheClientsInterfacesHasALateBoundEntryInSlotOrder)
{
    const std::pair<const char*, const std::vector<TDispatchEntry>*> interfaces[]
        = { { "IVEXAController", &ControllerEntries() }, { "IVEXAChat", &ChatEntries() },
              { "IVEXARoster", &RosterEntries() }, { "IVEXAPPDB", &PPDBEntries() },
              { "IVEXARosterItem", &RosterItemEntries() }, { "IVEXAPresence", &PresenceEntries() } };
    for (const auto& [name, entries] : interfaces) {
        SCOPED_TRACE(name);
        const TTypeInfo* type = TTypeLibrary::Vexacom().Find(QString::fromLatin1(name));
        ASSERT_NE(type, nullptr);
        ASSERT_EQ(entries->size(), type->Members.size());
        for (size_t i = 0; i < entries->size(); ++i) {
            const TMemberInfo& member = type->Members[i];
            SCOPED_TRACE(member.Name.toStdString());
            EXPECT_EQ((*entries)[i].Name, member.Name);
            EXPECT_EQ((*entries)[i].Kind, member.Kind);
            EXPECT_EQ((*entries)[i].Arity, member.ParamTypes.size() + (member.RetvalType.isEmpty() ? 0 : 1));
        }
    }
}

TEST(TypeLibraryTest, LinesThatDoNotReadAreRefusedWithTheirNumber)
{
    const QString header = u"library L {8C7FAAED-5B75-447F-8174-C27DD04CB1D3} 1.0 1033 \"h\"\n"_s;
    for (const QString& bad : { u"interface I {nonsense}"_s,
             u"interface I {8C7FAAED-5B75-447F-8174-C27DD04CB1D3}\n"
             u"  method M (string a)"_s,
             u"enum E {8C7FAAED-5B75-447F-8174-C27DD04CB1D3}\n  A = x"_s, u"  method M [1] ()"_s }) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_THROW(TTypeLibrary::Parse(header + bad), ETypeLibraryError);
    }
    EXPECT_THROW(
        TTypeLibrary::Parse(u"interface I {8C7FAAED-5B75-447F-8174-C27DD04CB1D3}"_s), ETypeLibraryError);
    const TTypeLibrary parsed = TTypeLibrary::Parse(header
        + u"interface I {8C7FAAED-5B75-447F-8174-C27DD04CB1D3}\n  method M [3] (string& a, int b) -> bool r\n"_s);
    const TMemberInfo& member = parsed.Types().at(0).Members.at(0);
    EXPECT_EQ(member.ParamTypes, (QStringList { u"string&"_s, u"int"_s }));
    EXPECT_EQ(member.RetvalType, u"bool"_s);
    EXPECT_EQ(member.DispId, 3);
}

} // namespace
} // namespace rilo
