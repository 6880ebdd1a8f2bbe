#pragma once

// The client's automation objects: reference counting, interface queries and the late-bound
// call by dispatch id, which the type library's data drives: Invoke finds the member of the
// dispatch id there, checks the argument count and types it declares, and calls the member
// through its slot in the object's interface.

#include "plugins/sdk/vexacom.h"
#include "plugins/type_library.h"

#include <QString>

#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace rilo {

inline QString FromVexa(const VexaText& text)
{
    return QString::fromStdU16String(text);
}

inline VexaText ToVexa(const QString& text)
{
    return text.toStdU16String();
}

// Writes a text out parameter; a missing one is the caller's fault.
inline void SetVexaText(VexaText* out, const QString& value)
{
    if (!out)
        throw std::invalid_argument("no out parameter");
    *out = ToVexa(value);
}

// Runs the body of an interface method: an exception becomes a failing result (logged with
// its text), never crossing the interface.
TResult Guarded(const char* member, const std::function<void()>& body);

// One member of an interface as Invoke calls it.
struct TDispatchEntry {
    QString Name;
    TMemberInfo::TKind Kind;
    // The C++ method's parameter count (the retval parameter included).
    int Arity;
    std::function<TResult(void* self, TVariant* args, int32_t count, TVariant* result)> Call;
};

namespace dispatch {

template <class A> struct TArg;

template <> struct TArg<const VexaText&> {
    VexaText Value;
    bool In(const TVariant& v)
    {
        if (v.Kind == TVariantKind::Text)
            Value = v.Text;
        else if (v.Kind == TVariantKind::TextRef && v.TextRef)
            Value = *v.TextRef;
        else
            return false;
        return true;
    }
    const VexaText& Get() { return Value; }
    bool Retval() { return false; }
    void Out(TVariant&) { }
};

// An in/out text, or the retval text.
template <> struct TArg<VexaText*> {
    VexaText Local;
    VexaText* Pointer = &Local;
    bool In(TVariant& v)
    {
        if (v.Kind == TVariantKind::TextRef && v.TextRef)
            Pointer = v.TextRef;
        else if (v.Kind == TVariantKind::Text)
            Pointer = &v.Text;
        else
            return false;
        return true;
    }
    VexaText* Get() { return Pointer; }
    bool Retval() { return true; }
    void Out(TVariant& result)
    {
        result.Kind = TVariantKind::Text;
        result.Text = Local;
    }
};

template <> struct TArg<int32_t> {
    int32_t Value = 0;
    bool In(const TVariant& v)
    {
        if (v.Kind == TVariantKind::Int)
            Value = v.Int;
        else if (v.Kind == TVariantKind::Bool)
            Value = v.Bool;
        else
            return false;
        return true;
    }
    int32_t Get() { return Value; }
    bool Retval() { return false; }
    void Out(TVariant&) { }
};

template <> struct TArg<VexaBool> {
    VexaBool Value = VexaFalse;
    bool In(const TVariant& v)
    {
        if (v.Kind == TVariantKind::Bool || v.Kind == TVariantKind::Int)
            Value = (v.Kind == TVariantKind::Bool ? v.Bool != 0 : v.Int != 0) ? VexaTrue : VexaFalse;
        else
            return false;
        return true;
    }
    VexaBool Get() { return Value; }
    bool Retval() { return false; }
    void Out(TVariant&) { }
};

template <> struct TArg<int32_t*> {
    int32_t Local = 0;
    bool In(const TVariant&) { return false; }
    int32_t* Get() { return &Local; }
    bool Retval() { return true; }
    void Out(TVariant& result)
    {
        result.Kind = TVariantKind::Int;
        result.Int = Local;
    }
};

template <> struct TArg<VexaBool*> {
    VexaBool Local = VexaFalse;
    bool In(const TVariant&) { return false; }
    VexaBool* Get() { return &Local; }
    bool Retval() { return true; }
    void Out(TVariant& result)
    {
        result.Kind = TVariantKind::Bool;
        result.Bool = Local;
    }
};

template <> struct TArg<const std::string&> {
    std::string Value;
    bool In(const TVariant& v)
    {
        if (v.Kind == TVariantKind::Bytes)
            Value = v.Bytes;
        else if (v.Kind == TVariantKind::Text)
            Value = FromVexa(v.Text).toStdString();
        else
            return false;
        return true;
    }
    const std::string& Get() { return Value; }
    bool Retval() { return false; }
    void Out(TVariant&) { }
};

// An object argument, asked for the interface the member declares; empty passes none.
template <class I> struct TArg<I*> {
    TComPtr<I> Value;
    bool In(const TVariant& v)
    {
        if (v.Kind == TVariantKind::Empty)
            return true;
        if (v.Kind != TVariantKind::Object || !v.Object)
            return false;
        return Succeeded(v.Object->QueryInterface(I::kIid, Value.Out()));
    }
    I* Get() { return Value.Get(); }
    bool Retval() { return false; }
    void Out(TVariant&) { }
};

// The retval object: its reference goes to the caller.
template <class I> struct TArg<I**> {
    I* Local = nullptr;
    bool In(const TVariant&) { return false; }
    I** Get() { return &Local; }
    bool Retval() { return true; }
    void Out(TVariant& result)
    {
        result.Kind = TVariantKind::Object;
        result.Object = std::exchange(Local, nullptr);
    }
    ~TArg()
    {
        if (Local)
            Local->Release();
    }
};

template <class I, class... A, size_t... N>
TResult Call(I* self, TResult (I::*method)(A...), TVariant* args, int32_t count, TVariant* result,
    std::index_sequence<N...>)
{
    std::tuple<TArg<A>...> holders;
    bool ok = true;
    ((ok = ok
             && (static_cast<int32_t>(N) < count ? std::get<N>(holders).In(args[N])
                                                 : std::get<N>(holders).Retval())),
        ...);
    if (!ok)
        return kTypeMismatch;
    const TResult called = (self->*method)(std::get<N>(holders).Get()...);
    if (Succeeded(called) && result)
        ((static_cast<int32_t>(N) >= count ? std::get<N>(holders).Out(*result) : void()), ...);
    return called;
}

} // namespace dispatch

// The entry of a member: the method pointer calls through the interface's slot.
template <class I, class... A>
TDispatchEntry Bind(const char* name, TMemberInfo::TKind kind, TResult (I::*method)(A...))
{
    return TDispatchEntry { QString::fromLatin1(name), kind, static_cast<int>(sizeof...(A)),
        [method](void* self, TVariant* args, int32_t count, TVariant* result) {
            return dispatch::Call(
                static_cast<I*>(self), method, args, count, result, std::index_sequence_for<A...> {});
        } };
}

template <class I, class... A> TDispatchEntry Method(const char* name, TResult (I::*method)(A...))
{
    return Bind(name, TMemberInfo::TKind::Method, method);
}
template <class I, class... A> TDispatchEntry Get(const char* name, TResult (I::*method)(A...))
{
    return Bind(name, TMemberInfo::TKind::PropertyGet, method);
}
template <class I, class... A> TDispatchEntry Put(const char* name, TResult (I::*method)(A...))
{
    return Bind(name, TMemberInfo::TKind::PropertyPut, method);
}

// Invoke on an object of the interface type (self points at that interface).
TResult DispatchInvoke(const TTypeInfo& type, const std::vector<TDispatchEntry>& entries, void* self,
    int32_t dispId, uint16_t flags, TVariant* args, int32_t argCount, TVariant* result);
TResult DispatchIDsOfNames(const TTypeInfo& type, const char16_t* name, int32_t* dispId);

// The late-bound entries of each interface the client implements, in slot order.
const std::vector<TDispatchEntry>& ControllerEntries();
const std::vector<TDispatchEntry>& ChatEntries();
const std::vector<TDispatchEntry>& RosterEntries();
const std::vector<TDispatchEntry>& PPDBEntries();
const std::vector<TDispatchEntry>& RosterItemEntries();
const std::vector<TDispatchEntry>& PresenceEntries();

// An automation object of the client implementing the interface I.
template <class I> class TAutomationObject : public TVexaUnknown<I> {
public:
    TResult GetTypeInfoCount(uint32_t* count) override
    {
        if (!count)
            return kPointer;
        *count = 1;
        return kOk;
    }
    TResult GetTypeInfo(uint32_t, IRiloUnknown**) override { return kNotImplemented; }
    TResult GetIDsOfNames(const char16_t* name, int32_t* dispId) override
    {
        return DispatchIDsOfNames(Type(), name, dispId);
    }
    TResult Invoke(
        int32_t dispId, uint16_t flags, TVariant* args, int32_t argCount, TVariant* result) override
    {
        return DispatchInvoke(
            Type(), Entries(), static_cast<I*>(this), dispId, flags, args, argCount, result);
    }

protected:
    TAutomationObject(const char* interfaceName, const std::vector<TDispatchEntry>& entries)
        : interfaceName_(interfaceName)
        , entries_(entries)
    {
    }
    // The type library is read when a plug-in first asks: the controller exists from the start.
    const TTypeInfo& Type() const
    {
        if (!type_)
            type_ = TTypeLibrary::Vexacom().Find(QString::fromLatin1(interfaceName_));
        return *type_;
    }
    const std::vector<TDispatchEntry>& Entries() const { return entries_; }

private:
    const char* interfaceName_;
    mutable const TTypeInfo* type_ = nullptr;
    const std::vector<TDispatchEntry>& entries_;
};

// Where a plug-in's failure is reported: the plug-in's name, the member and the result.
using TPluginFailureSink = std::function<void(const QString& plugin, const QString& member, TResult result)>;
// Replaces the sink (none: the log); returns the one before.
TPluginFailureSink SetPluginFailureSink(TPluginFailureSink sink);
// Reports a failing result of a plug-in's member; true when the result succeeded.
bool CheckPluginResult(const QString& plugin, const char* member, TResult result);
// Calls into a plug-in: what it throws stays here and is reported like a failure result,
// naming the plug-in; false for either.
bool CallPlugin(const QString& plugin, const char* member, const std::function<TResult()>& call);

} // namespace rilo
