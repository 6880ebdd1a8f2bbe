#pragma once

// The call-agent control "Brenvar.so" of the program folder as its hosts see it: its class and
// interface ids, its dispatch interface (the members in dispatch-id order, which is also their
// order in the interface), its call-state event and its exports.
//
// Texts are NUL-terminated UTF-16 (char16_t); a null pointer is the empty text. They are used
// in the system code page: characters it cannot hold become "?". GetVersion's result is
// allocated with malloc; the caller frees it with free.

#include "platform/component_base.h"

#include <cstdint>

namespace rilo::callagent {

// The library's file under the program folder.
inline constexpr char kBrenvarLibraryPath[] = "Brenvar.so";
// The SIP stack's library that it loads on first use, under the same folder.
inline constexpr char kSipStackLibraryPath[] = "Rilo/Dlls/SipStack.so";

inline constexpr TGuid LIBID_BrenvarLib
    = { 0x45487E9A, 0x3616, 0x4DA6, { 0x9B, 0xB6, 0x2A, 0x6C, 0x44, 0xE2, 0x6B, 0x52 } };
inline constexpr TGuid DIID__DBrenvar
    = { 0x882B5C98, 0xA400, 0x41F1, { 0x89, 0x1A, 0x5B, 0x47, 0x64, 0x1F, 0xEB, 0xE0 } };
inline constexpr TGuid DIID__DBrenvarEvents
    = { 0xA3848C78, 0x7124, 0x4612, { 0xB6, 0x80, 0x77, 0x95, 0xBE, 0x0F, 0x3F, 0x20 } };
inline constexpr TGuid CLSID_Brenvar
    = { 0x7CA5074D, 0x41C7, 0x4037, { 0xB7, 0x4B, 0x83, 0x22, 0xC7, 0xA7, 0xC3, 0xF4 } };
inline constexpr TGuid CLSID_PondarelPropPage
    = { 0xA187BBC7, 0x9F73, 0x4A15, { 0xA5, 0x95, 0x84, 0xF1, 0x15, 0xF6, 0x5A, 0xEE } };
inline constexpr TGuid CATID_SafeForScripting
    = { 0x7DD95801, 0x9882, 0x11CF, { 0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4 } };
inline constexpr TGuid CATID_SafeForInitializing
    = { 0x7DD95802, 0x9882, 0x11CF, { 0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4 } };

// Dispatch ids of _DBrenvar.
enum TBrenvarDispId : int32_t {
    DISPID_nCallStatusCode = 1,
    DISPID_AudioTuning = 2,
    DISPID_InitComm = 3,
    DISPID_MakeCallTo = 4,
    DISPID_SetProxyServer = 5,
    DISPID_DropCall = 6,
    DISPID_SetUserId = 7,
    DISPID_GetVersion = 8,
    DISPID_SendDTMF = 9,
    DISPID_GetCallFailCode = 10,
    DISPID_AnswerCall = 11,
    DISPID_SetBandWidth = 12,
    DISPID_UnRegister = 13,
};
// Dispatch id of OnCallStateChange in _DBrenvarEvents.
inline constexpr int32_t DISPID_OnCallStateChange = 1;

// Member results.
inline constexpr int16_t kBrenvarOk = 0;
inline constexpr int16_t kBrenvarFailed = -1; // the component could not be made (or is not there)
inline constexpr int16_t kBrenvarNoPassword = -2; // SetUserId without a password: nothing registers
inline constexpr int16_t kBrenvarNotInitialised = -8; // InitComm has not succeeded yet

inline constexpr char16_t kBrenvarVersion[] = u"Brenvar-1.0.2.1";

// The host's sink of the call-state event. The control calls it on the host's GUI thread and
// keeps no reference: the host unadvises (or releases the control) before the sink goes.
class IBrenvarEvents {
public:
    virtual void OnCallStateChange(int32_t* p_dwNewCallState) = 0;

protected:
    ~IBrenvarEvents() = default;
};

class IBrenvar : public IRiloUnknown {
public:
    // 1: the last call state 0 to 9.
    virtual int32_t get_nCallStatusCode() = 0;
    virtual void put_nCallStatusCode(int32_t value) = 0;
    // 2 to 13.
    virtual int16_t AudioTuning() = 0;
    virtual int16_t InitComm() = 0;
    virtual int16_t MakeCallTo(const char16_t* sCalleeName) = 0;
    virtual int16_t SetProxyServer(const char16_t* sServerName) = 0;
    virtual int16_t DropCall() = 0;
    virtual int16_t SetUserId(const char16_t* sUserId, const char16_t* sUserPassword) = 0;
    virtual char16_t* GetVersion() = 0;
    virtual void SendDTMF(const char16_t* sDTMF) = 0;
    virtual int32_t GetCallFailCode() = 0;
    virtual int32_t AnswerCall() = 0;
    virtual int16_t SetBandWidth(int16_t nBandValue) = 0;
    virtual int16_t UnRegister() = 0;

    // The connection of the event interface: one sink at a time, null to disconnect.
    virtual void Advise(IBrenvarEvents* sink) = 0;

protected:
    ~IBrenvar() = default;
};

// The library's exports are those of component_base.h: the factory makes the control with a
// reference on IID_IRiloUnknown or DIID__DBrenvar (it runs on the calling, GUI, thread); the
// registration exports return 0, or kRegisterTypeLibFailed / kRegisterClassesFailed.
inline constexpr TResult kRegisterTypeLibFailed = static_cast<TResult>(0x80040200);
inline constexpr TResult kRegisterClassesFailed = static_cast<TResult>(0x80040201);

} // namespace rilo::callagent
