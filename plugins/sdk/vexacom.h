/*
 * Defines the binary contract between the client and its plug-ins: result codes, the argument type
 * of late-bound calls, the abstract interfaces and two templates that implement their common part.
 * Control runs both ways: a plug-in receives the controller in Startup, registers callbacks, menus
 * and chat plug-ins through it, and is then called back through IVEXAPlugin and IVEXAChatPlugin.
 * Ids handed out at registration link a later callback or removal to its registration. Since
 * callers use virtual slots, the order and signatures of the methods are part of the contract.
 * Strings cross the boundary as C++ objects, so both sides need compatible standard libraries.
 */
#pragma once

// VEXACOM: the interfaces a plug-in of the client is written against.
//
// A plug-in is a shared library in the program folder's "Plugins" folder. It exports
//   - "DllRegisterServer" (int ()): 0 when the library agrees to be registered;
//   - "VexaTypeLibrary" (const char* ()): its own type library as text, in the format of the
//     client's "VEXACOM" data, listing at least its coclasses with the interfaces they
//     implement; a coclass implementing IVEXAPlugin becomes the ProgID
//     "<library name>.<coclass name>";
//   - "RiloCreateObject" (platform/component_base.h): a new object of a class id.
//
// Every interface is dual: after the three IRiloUnknown slots come the four IVexaDispatch
// slots, so its own methods start at virtual slot 7, in the order below. Texts are UTF-16,
// booleans are automation booleans (-1 true, 0 false). An object handed in as an argument is
// borrowed; one handed out through an out parameter carries a reference for the caller.
// Nothing may throw across the library boundary: failures are negative results.

#include "platform/component_base.h"

#include <cstdint>
#include <string>

namespace rilo {

using VexaBool = int16_t;
// True is all sixteen bits set, so a comparison with 1 fails for it; test against VexaFalse or for
// nonzero.
inline constexpr VexaBool VexaTrue = -1;
inline constexpr VexaBool VexaFalse = 0;
using VexaText = std::u16string;

// The top bit of each code is set, which makes the value negative once cast: 0x80004001 becomes
// -2147467263. That sign is what marks a failure.
inline constexpr TResult kNotImplemented = static_cast<TResult>(0x80004001);
inline constexpr TResult kMemberNotFound = static_cast<TResult>(0x80020003);
inline constexpr TResult kTypeMismatch = static_cast<TResult>(0x80020005);
inline constexpr TResult kUnknownName = static_cast<TResult>(0x80020006);
inline constexpr TResult kBadParamCount = static_cast<TResult>(0x8002000E);
// The client object behind an automation object is gone (a presence that went away).
inline constexpr TResult kObjectGone = static_cast<TResult>(0x800401FD);

// One argument or result of a late-bound call.
enum class TVariantKind : int32_t { Empty, Bool, Int, Text, TextRef, Bytes, Object };

// A tagged record, not a union: Kind says which field counts, and the others keep their defaults.
// Writing a field without setting Kind therefore leaves the value unseen by a reader that goes by
// Kind.
struct TVariant {
    TVariantKind Kind = TVariantKind::Empty;
    VexaBool Bool = VexaFalse;
    int32_t Int = 0;
    VexaText Text;
    // An in/out text argument ("pointer to string"): the callee may change it.
    VexaText* TextRef = nullptr;
    // Raw bytes in a std::string, which carries its own length, so zero bytes inside are kept.
    std::string Bytes;
    // As an argument borrowed; as a result it carries a reference the caller releases.
    IRiloUnknown* Object = nullptr;
};

// Invoke's flags.
inline constexpr uint16_t kDispatchMethod = 1;
// The flags are single bits and can be combined: 1 | 2 = 3 accepts a method or a property read.
// TTypeInfo::FindMember tests them with a bitwise and.
inline constexpr uint16_t kDispatchPropertyGet = 2;
inline constexpr uint16_t kDispatchPropertyPut = 4;

// The same id that COM gives IDispatch.
inline constexpr TGuid IID_IVexaDispatch
    = { 0x00020400, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };

// Its four methods take slots 3 to 6, after the three of IRiloUnknown. A virtual method added here
// would shift the own methods of every interface below and break plug-ins already built.
class IVexaDispatch : public IRiloUnknown {
public:
    // The count goes through the pointer; the return value only reports success, as everywhere in
    // these interfaces.
    virtual TResult GetTypeInfoCount(uint32_t* count) = 0;
    // The type information is the library's data; objects answer kNotImplemented.
    virtual TResult GetTypeInfo(uint32_t index, IRiloUnknown** info) = 0;
    // Looks up a single name per call; the id it yields is what Invoke expects.
    virtual TResult GetIDsOfNames(const char16_t* name, int32_t* dispId) = 0;
    // Calls the member of that dispatch id; the arguments in declaration order, the retval
    // parameter (when the member has one) into result.
    virtual TResult Invoke(int32_t dispId, uint16_t flags, TVariant* args, int32_t argCount, TVariant* result)
        = 0;

protected:
    // Protected, so nobody can delete an object through an interface pointer; lifetime goes
    // through Release. It is not virtual because a virtual destructor would take up slots and move
    // the methods of the derived interfaces.
    ~IVexaDispatch() = default;
};

// The interfaces name each other in their signatures, the plug-in the controller and the
// controller the plug-in, so no order of definition would do without these declarations.
class IVEXAController;
class IVEXAChat;
class IVEXAChatPlugin;
class IVEXARoster;
class IVEXAPPDB;
class IVEXARosterItem;
class IVEXAPresence;
class IVEXAAuth;

inline constexpr TGuid LIBID_VEXACOM
    = { 0x8C7FAAED, 0x5B75, 0x447F, { 0x81, 0x74, 0xC2, 0x7D, 0xD0, 0x4C, 0xB1, 0xD3 } };

// Implemented by the plug-in and called by the client. Startup has slot 7 and NewOutgoingIM slot
// 16; since the methods are pure virtual, a plug-in must define all of them, and those it has no
// use for can just return kOk, as the sample does.
class IVEXAPlugin : public IVexaDispatch {
public:
    static constexpr TGuid kIid
        = { 0xBA532FC0, 0xB027, 0x44E1, { 0x80, 0xD8, 0x13, 0xE7, 0xCB, 0x1D, 0x85, 0x3E } };
    // The controller is borrowed for the call. A plug-in that wants to use it later takes a
    // reference here and gives it back in Shutdown.
    virtual TResult Startup(IVEXAController* CorvaxController) = 0;
    virtual TResult Shutdown() = 0;
    // Receives what was asked for with RegisterCallback; xml holds the packet as text.
    virtual TResult Process(const VexaText& xpath, const VexaText& event, const VexaText& xml) = 0;
    // The chance to attach a chat plug-in to the new chat with RegisterPlugin. The chat too is
    // only borrowed.
    virtual TResult NewChat(const VexaText& jid, IVEXAChat* Chat) = 0;
    virtual TResult NewRoom(const VexaText& jid, IVEXAChat* Room) = 0;
    // Body, Subject and AddXML are pointers and can be changed in place, while jid and XTags are
    // read-only.
    virtual TResult NewIM(
        const VexaText& jid, VexaText* Body, VexaText* Subject, const VexaText& XTags, VexaText* AddXML)
        = 0;
    virtual TResult Configure() = 0;
    // Serves main-menu and contact-menu items alike, so the plug-in compares ID with the texts it
    // got from addPluginMenu and addContactMenu.
    virtual TResult MenuClick(const VexaText& ID) = 0;
    virtual TResult MsgMenuClick(const VexaText& ID, const VexaText& jid, VexaText* Body, VexaText* Subject)
        = 0;
    virtual TResult NewOutgoingIM(const VexaText& jid, IVEXAChat* InstantMsg) = 0;

protected:
    ~IVEXAPlugin() = default;
};

// Implemented by a plug-in that takes over authentication and handed to the client with
// setPluginAuth. The controller's setAuthenticated and setAuthJID are the calls in the opposite
// direction.
class IVEXAAuth : public IVexaDispatch {
public:
    static constexpr TGuid kIid
        = { 0xCCD663D9, 0xD2F6, 0x491D, { 0xB7, 0x28, 0xFA, 0x66, 0x45, 0xE3, 0x59, 0xC7 } };
    virtual TResult StartAuth() = 0;
    virtual TResult CancelAuth() = 0;
    // RegSupported is an answer of its own, apart from the result: the call can succeed and still
    // report VexaFalse.
    virtual TResult StartRegistration(VexaBool* RegSupported) = 0;
    virtual TResult CancelRegistration() = 0;

protected:
    ~IVEXAAuth() = default;
};

// The client's side of the contract, and the object from which a plug-in reaches the rest.
// get_Connected has slot 7 and RegisterCallback slot 10; inserting, removing or swapping a method
// moves the ones after it, and a plug-in built earlier would then call the wrong method.
class IVEXAController : public IVexaDispatch {
public:
    // The interface id that QueryInterface compares, read by TVexaUnknown as TInterface::kIid; an
    // interface used with that template must declare it.
    static constexpr TGuid kIid
        = { 0x0E631E43, 0x210C, 0x41B6, { 0xA5, 0xDF, 0x65, 0x01, 0x81, 0x87, 0x18, 0x9D } };
    // A class id, distinct from the interface id above. The interfaces that plug-ins implement
    // (IVEXAPlugin, IVEXAAuth, IVEXAChatPlugin) have none here, because each plug-in class brings
    // its own.
    static constexpr TGuid kClsid
        = { 0x761D88FA, 0x85F4, 0x4172, { 0x8A, 0x76, 0xD3, 0x56, 0x03, 0xFF, 0xF9, 0xA2 } };
    virtual TResult get_Connected(VexaBool* Value) = 0;
    virtual TResult get_Username(VexaText* Value) = 0;
    virtual TResult get_Server(VexaText* Value) = 0;
    // Matching packets arrive in the callback's Process. ID is the only handle for undoing this,
    // so it has to be kept until UnRegisterCallback.
    virtual TResult RegisterCallback(const VexaText& xpath, IVEXAPlugin* callback, int32_t* ID) = 0;
    virtual TResult UnRegisterCallback(int32_t ID) = 0;
    virtual TResult Send(const VexaText& xml) = 0;
    virtual TResult isRosterJID(const VexaText& jid, VexaBool* Value) = 0;
    virtual TResult isSubscribed(const VexaText& jid, VexaBool* Value) = 0;
    virtual TResult ChangePresence(const VexaText& Show, const VexaText& Status, int32_t Priority) = 0;
    virtual TResult StartChat(const VexaText& jid, const VexaText& resource, const VexaText& nickname) = 0;
    virtual TResult GetProfile(const VexaText& jid) = 0;
    // HWND: a top-level window the plug-in made itself, named by its native id (QWidget::winId()).
    virtual TResult CreateDockableWindow(int32_t HWND, const VexaText& Caption) = 0;
    // ID is an output although it is a text: the same value comes back in MenuClick and is what
    // removePluginMenu takes.
    virtual TResult addPluginMenu(const VexaText& Caption, VexaText* ID) = 0;
    virtual TResult removePluginMenu(const VexaText& ID) = 0;
    virtual TResult getAgentList(const VexaText& Server) = 0;
    virtual TResult getAgentService(const VexaText& Server, const VexaText& Service, VexaText* JabberID) = 0;
    virtual TResult generateID(VexaText* ID) = 0;
    virtual TResult isBlocked(const VexaText& JabberID, VexaBool* Blocked) = 0;
    virtual TResult Block(const VexaText& JabberID) = 0;
    virtual TResult UnBlock(const VexaText& JabberID) = 0;
    virtual TResult get_resource(VexaText* Value) = 0;
    virtual TResult get_Port(int32_t* Value) = 0;
    virtual TResult get_Priority(int32_t* Value) = 0;
    virtual TResult get_PresenceStatus(VexaText* Value) = 0;
    virtual TResult get_PresenceShow(VexaText* Value) = 0;
    virtual TResult get_IsPaused(VexaBool* Value) = 0;
    virtual TResult get_IsInvisible(VexaBool* Value) = 0;
    virtual TResult Connect() = 0;
    virtual TResult Disconnect() = 0;
    virtual TResult getPrefAsString(const VexaText& Key, VexaText* Value) = 0;
    virtual TResult getPrefAsInt(const VexaText& Key, int32_t* Value) = 0;
    virtual TResult getPrefAsBool(const VexaText& Key, VexaBool* Value) = 0;
    virtual TResult setPrefAsString(const VexaText& Key, const VexaText& Value) = 0;
    virtual TResult setPrefAsInt(const VexaText& Key, int32_t Value) = 0;
    virtual TResult setPrefAsBool(const VexaText& Key, VexaBool Value) = 0;
    virtual TResult findChat(const VexaText& JabberID, const VexaText& resource, int32_t* Handle) = 0;
    virtual TResult startSearch(const VexaText& SearchJID) = 0;
    virtual TResult startRoom(const VexaText& RoomJID, const VexaText& nickname, const VexaText& Password)
        = 0;
    virtual TResult startInstantMsg(const VexaText& JabberID) = 0;
    virtual TResult startBrowser(const VexaText& BrowseJID) = 0;
    virtual TResult showJoinRoom(const VexaText& RoomJID, const VexaText& nickname, const VexaText& Password)
        = 0;
    virtual TResult showPrefs() = 0;
    virtual TResult showCustomPresDialog() = 0;
    virtual TResult showDebug() = 0;
    virtual TResult showLogin() = 0;
    virtual TResult showToast(const VexaText& Message, int32_t wndHandle, int32_t imageIndex) = 0;
    virtual TResult setPresence(const VexaText& Show, const VexaText& Status, int32_t Priority) = 0;
    // The roster comes with a reference, so the caller releases it when done. The sample also
    // tests the pointer for null before using it.
    virtual TResult get_Roster(IVEXARoster** Value) = 0;
    virtual TResult get_PPDB(IVEXAPPDB** Value) = 0;
    virtual TResult registerBrowseNS(const VexaText& Namespace, VexaText* ID) = 0;
    virtual TResult registerDiscoItem(const VexaText& JabberID, const VexaText& Name, VexaText* ID) = 0;
    virtual TResult registerDiscoFeature(const VexaText& Feature, VexaText* ID) = 0;
    virtual TResult removeBrowseNS(const VexaText& ID) = 0;
    virtual TResult removeDiscoItem(const VexaText& ID) = 0;
    virtual TResult removeDiscoFeature(const VexaText& ID) = 0;
    virtual TResult registerPresenceXML(const VexaText& xml, VexaText* ID) = 0;
    virtual TResult removePresenceXML(const VexaText& ID) = 0;
    virtual TResult trackWindowsMsg(int32_t Message) = 0;
    // A click on the item arrives in MenuClick with this ID but without a contact;
    // getActiveContact tells which one is meant.
    virtual TResult addContactMenu(const VexaText& Caption, VexaText* ID) = 0;
    virtual TResult removeContactMenu(const VexaText& ID) = 0;
    virtual TResult getActiveContact(VexaText* jid) = 0;
    virtual TResult getActiveGroup(VexaText* Name) = 0;
    virtual TResult getActiveContacts(VexaBool Online, VexaText* JIDS) = 0;
    virtual TResult get_LocalIP(VexaText* Value) = 0;
    virtual TResult setPluginAuth(IVEXAAuth* AuthAgent) = 0;
    virtual TResult setAuthenticated(VexaBool Authed, const VexaText& xml) = 0;
    virtual TResult setAuthJID(const VexaText& Username, const VexaText& Host, const VexaText& resource) = 0;
    virtual TResult addMessageMenu(const VexaText& Caption, VexaText* ID) = 0;
    virtual TResult SkinForm(int32_t aHandle) = 0;

protected:
    ~IVEXAController() = default;
};

// The parts of a chat window getMagicInt names.
enum ChatParts : int32_t { HWND_MsgInput = 0, Ptr_MsgInput = 1, HWND_MsgOutput = 2, Ptr_MsgOutput = 3 };

// One chat as a plug-in sees it. It arrives as a borrowed argument of NewChat, NewRoom or
// NewOutgoingIM, so a plug-in that uses it after that call needs its own reference.
class IVEXAChat : public IVexaDispatch {
public:
    static constexpr TGuid kIid
        = { 0xC4D5D3F6, 0x97DC, 0x42A1, { 0x9C, 0xF6, 0xEF, 0xF4, 0x8B, 0xC7, 0x50, 0x42 } };
    static constexpr TGuid kClsid
        = { 0xAE45D171, 0x1A78, 0x4EF2, { 0xAB, 0x4B, 0xCD, 0x6D, 0x79, 0x6A, 0x6A, 0x95 } };
    virtual TResult get_jid(VexaText* Value) = 0;
    virtual TResult AddContextMenu(const VexaText& Caption, VexaText* ID) = 0;
    virtual TResult get_MsgOutText(VexaText* Value) = 0;
    // Plugin is borrowed like any argument, so the chat needs a reference of its own to keep it.
    // The creator can then release its own right after the call, as the sample does.
    virtual TResult RegisterPlugin(IVEXAChatPlugin* Plugin, int32_t* ID) = 0;
    // Takes the number from RegisterPlugin. Success is reported apart from the result, so a caller
    // has to look at both.
    virtual TResult UnRegister(int32_t ID, VexaBool* Success) = 0;
    // Part takes the values of ChatParts; that enum is unscoped and based on int32_t, so its names
    // can be passed without a cast.
    virtual TResult getMagicInt(int32_t Part, int32_t* Value) = 0;
    virtual TResult RemoveContextMenu(const VexaText& ID) = 0;
    virtual TResult AddMsgOut(const VexaText& Value) = 0;
    virtual TResult AddMsgOutMenu(const VexaText& Caption, VexaText* MenuID) = 0;
    virtual TResult RemoveMsgOutMenu(const VexaText& MenuID) = 0;
    // RTF is a byte format, hence the std::string next to the UTF-16 plain text.
    virtual TResult SendMsg(const VexaText& txt, const std::string& rtf) = 0;

protected:
    ~IVEXAChat() = default;
};

// Implemented by the plug-in, one registration per chat. Outgoing messages pass the first two
// hooks, where text is handed over by pointer and can be changed; the hooks for received messages
// get constant text and can only observe.
class IVEXAChatPlugin : public IVexaDispatch {
public:
    static constexpr TGuid kIid
        = { 0x4388C621, 0x18C8, 0x4E4D, { 0x9D, 0xC2, 0xD8, 0xDB, 0xA8, 0x17, 0x57, 0xC8 } };
    virtual TResult onBeforeMessage(VexaText* Body) = 0;
    // Text put into Additional_XML is the plug-in's way to add its own elements to the message, as
    // the sample does with its tag.
    virtual TResult onAfterMessage(VexaText* Body, VexaText* Additional_XML) = 0;
    virtual TResult onKeyPress(const VexaText& Key) = 0;
    virtual TResult onContextMenu(const VexaText& ID) = 0;
    virtual TResult onRecvMessage(const VexaText& Body, const VexaText& xml) = 0;
    virtual TResult onClose() = 0;
    virtual TResult onMenu(const VexaText& ID) = 0;
    virtual TResult onNewWindow(int32_t HWND) = 0;
    virtual TResult onAfterRecvMessage(const VexaText& Body, const VexaText& xml) = 0;

protected:
    ~IVEXAChatPlugin() = default;
};

// The contact list as a collection: Count gives the size, Item an entry by position and Find one
// by JID.
class IVEXARoster : public IVexaDispatch {
public:
    static constexpr TGuid kIid
        = { 0x3F97A492, 0xCCB2, 0x40F3, { 0x9F, 0xBC, 0x9B, 0xD6, 0xDA, 0xF3, 0x2A, 0xB1 } };
    static constexpr TGuid kClsid
        = { 0xE7F5E6D6, 0x4135, 0x4637, { 0xA8, 0x5C, 0x1F, 0xC0, 0x98, 0x1C, 0x6F, 0x33 } };
    virtual TResult Fetch() = 0;
    virtual TResult SaveBookmarks() = 0;
    virtual TResult AddItem(
        const VexaText& JabberID, const VexaText& nickname, const VexaText& Group, VexaBool Subscribe)
        = 0;
    virtual TResult AddBookmark(const VexaText& JabberID, const VexaText& bmType, const VexaText& bmName,
        const VexaText& nickname, VexaBool AutoJoin)
        = 0;
    virtual TResult RemoveBookmark(const VexaText& JabberID) = 0;
    virtual TResult Find(const VexaText& JabberID, IVEXARosterItem** Item) = 0;
    // The sample walks Index from 0 to Count - 1. Each item handed out carries its own reference,
    // so a loop releases it before fetching the next.
    virtual TResult Item(int32_t Index, IVEXARosterItem** Item) = 0;
    virtual TResult Count(int32_t* ItemCount) = 0;

protected:
    ~IVEXARoster() = default;
};

// Access to the presences known for a JID. Find, Next and get_LastPresence hand out objects with a
// reference each, so a caller stepping from one to the next releases every one of them.
class IVEXAPPDB : public IVexaDispatch {
public:
    static constexpr TGuid kIid
        = { 0xC89BC180, 0x3B92, 0x4C2F, { 0xB0, 0xC6, 0xBB, 0xD8, 0x6F, 0x0B, 0x07, 0x25 } };
    static constexpr TGuid kClsid
        = { 0x9D792EBF, 0xD37A, 0x4AF7, { 0xA3, 0x28, 0x4B, 0xB5, 0xBF, 0x9D, 0xD2, 0x27 } };
    virtual TResult Find(const VexaText& JabberID, const VexaText& resource, IVEXAPresence** Presence) = 0;
    virtual TResult Next(const VexaText& JabberID, const VexaText& resource, IVEXAPresence** Value) = 0;
    virtual TResult get_Count(int32_t* Value) = 0;
    virtual TResult get_LastPresence(IVEXAPresence** Value) = 0;

protected:
    ~IVEXAPPDB() = default;
};

// One contact of the roster. The get_ and put_ pairs are the read and write halves of a property;
// Ask and RawNickname have no put_ and can only be read.
class IVEXARosterItem : public IVexaDispatch {
public:
    static constexpr TGuid kIid
        = { 0x16EDAFFD, 0x84A4, 0x4813, { 0x9A, 0x41, 0x07, 0x68, 0x74, 0xBC, 0x9B, 0x3F } };
    static constexpr TGuid kClsid
        = { 0x9328F789, 0xC46A, 0x4FF6, { 0xAB, 0x8F, 0x98, 0xCD, 0x1A, 0xF1, 0x6D, 0xE5 } };
    virtual TResult get_JabberID(VexaText* Value) = 0;
    virtual TResult put_JabberID(const VexaText& Value) = 0;
    virtual TResult get_Subscription(VexaText* Value) = 0;
    virtual TResult put_Subscription(const VexaText& Value) = 0;
    virtual TResult get_Ask(VexaText* Value) = 0;
    virtual TResult get_GroupCount(int32_t* Value) = 0;
    // Index is bounded by get_GroupCount; a contact can be in several groups.
    virtual TResult Group(int32_t Index, VexaText* Value) = 0;
    virtual TResult xml(VexaText* Value) = 0;
    virtual TResult Remove() = 0;
    virtual TResult Update() = 0;
    virtual TResult get_nickname(VexaText* Value) = 0;
    virtual TResult put_nickname(const VexaText& Value) = 0;
    virtual TResult get_RawNickname(VexaText* Value) = 0;

protected:
    ~IVEXARosterItem() = default;
};

// One presence as an object. A plug-in can hold its reference longer than the presence lasts, and
// calls then answer kObjectGone, so code that keeps one must check each result.
class IVEXAPresence : public IVexaDispatch {
public:
    static constexpr TGuid kIid
        = { 0xC6121AC0, 0x4B74, 0x46BF, { 0x9F, 0xD6, 0x0A, 0x73, 0x62, 0x7B, 0x90, 0x5E } };
    static constexpr TGuid kClsid
        = { 0xCA905AAB, 0xEA24, 0x4472, { 0xA9, 0xE9, 0x7E, 0xE8, 0x98, 0x52, 0x53, 0x06 } };
    virtual TResult get_PresType(VexaText* Value) = 0;
    virtual TResult put_PresType(const VexaText& Value) = 0;
    virtual TResult get_Status(VexaText* Value) = 0;
    virtual TResult put_Status(const VexaText& Value) = 0;
    virtual TResult get_Show(VexaText* Value) = 0;
    virtual TResult put_Show(const VexaText& Value) = 0;
    virtual TResult get_Priority(int32_t* Value) = 0;
    virtual TResult put_Priority(int32_t Value) = 0;
    virtual TResult get_ErrorString(VexaText* Value) = 0;
    virtual TResult put_ErrorString(const VexaText& Value) = 0;
    virtual TResult xml(VexaText* Value) = 0;
    virtual TResult isSubscription(VexaBool* Subscription) = 0;
    virtual TResult get_toJid(VexaText* Value) = 0;
    virtual TResult put_toJid(const VexaText& Value) = 0;
    virtual TResult get_fromJid(VexaText* Value) = 0;
    virtual TResult put_fromJid(const VexaText& Value) = 0;

protected:
    ~IVEXAPresence() = default;
};

// The exports of a plug-in library besides RiloCreateObject and DllRegisterServer.
inline constexpr char kTypeLibraryExport[] = "VexaTypeLibrary";
using TTypeLibraryExport = const char* (*)();

// Reference counting and interface queries of an object implementing one interface (and
// IVexaDispatch and IRiloUnknown through it); the last Release frees it.
template <class TInterface> class TVexaUnknown : public TInterface {
public:
    // One pointer serves all three ids because the interfaces form a single line of inheritance
    // with one table of slots. Any other id yields kNoInterface and a null pointer, so the caller
    // never keeps an old value.
    TResult QueryInterface(const TGuid& iid, void** object) override
    {
        if (!object)
            return kPointer;
        if (iid == TInterface::kIid || iid == IID_IVexaDispatch || iid == IID_IRiloUnknown) {
            *object = static_cast<TInterface*>(this);
            // The pointer handed out carries a reference, which the caller has to release.
            this->AddRef();
            return kOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    uint32_t AddRef() override { return count_.Increment(); }
    uint32_t Release() override
    {
        // The count is copied first because the object, count_ included, no longer exists after
        // the delete below. The template is compiled into the library that uses it, so the object
        // is freed by the same code base that created it.
        const uint32_t count = count_.Decrement();
        if (count == 0)
            delete this;
        return count;
    }

protected:
    // Virtual so that the delete in Release runs the destructor of the most derived class;
    // protected so that outside code cannot bypass the count. Being declared below the interface,
    // it adds its slots after the interface's own.
    virtual ~TVexaUnknown() = default;

private:
    TReferenceCount count_;
};

// A plug-in's objects: late-bound calls are not offered (plug-ins are called through their
// slots).
template <class TInterface> class TVexaPluginObject : public TVexaUnknown<TInterface> {
public:
    // Reports zero type descriptions, in line with GetTypeInfo below. A null count is tolerated.
    TResult GetTypeInfoCount(uint32_t* count) override
    {
        if (count)
            *count = 0;
        return kOk;
    }
    TResult GetTypeInfo(uint32_t, IRiloUnknown**) override { return kNotImplemented; }
    // No name is known and no id can be invoked, so a script-style caller is refused at both
    // steps. The outputs are not written, so callers must check the result before reading them.
    TResult GetIDsOfNames(const char16_t*, int32_t*) override { return kUnknownName; }
    TResult Invoke(int32_t, uint16_t, TVariant*, int32_t, TVariant*) override { return kMemberNotFound; }
};

} // namespace rilo
