/*
 * Carries calls between the client and its plug-ins without letting exceptions cross. Incoming
 * late-bound calls are resolved in two steps, type library first and bound entries second.
 * Outgoing calls run through CallPlugin, which turns a throw into a result and hands it to
 * CheckPluginResult for reporting.
 */
#include "plugins/automation.h"

#include <QDebug>

#include <exception>

namespace rilo {

TResult Guarded(const char* member, const std::function<void()>& body)
{
    try {
        body();
        return kOk;
    } catch (const std::exception& error) {
        qWarning("automation call %s failed: %s", member, error.what());
    } catch (...) {
        qWarning("automation call %s failed", member);
    }
    return kFail;
}

TResult DispatchInvoke(const TTypeInfo& type, const std::vector<TDispatchEntry>& entries, void* self,
    int32_t dispId, uint16_t flags, TVariant* args, int32_t argCount, TVariant* result)
{
    // The id and flags select the declaration; its kind and name then select the entry, since a
    // property's get and put can share a name.
    const TMemberInfo* member = type.FindMember(dispId, flags);
    if (!member)
        return kMemberNotFound;
    // A null args is accepted only with a count of zero.
    if (argCount != member->ParamTypes.size() || (argCount > 0 && !args))
        return kBadParamCount;
    for (const TDispatchEntry& entry : entries)
        if (entry.Kind == member->Kind && entry.Name == member->Name) {
            // Cleared before the call because the bound call writes the result only on success, so
            // a failure leaves it empty.
            if (result)
                *result = TVariant {};
            return entry.Call(self, args, argCount, result);
        }
    return kMemberNotFound;
}

TResult DispatchIDsOfNames(const TTypeInfo& type, const char16_t* name, int32_t* dispId)
{
    if (!name || !dispId)
        return kPointer;
    const TMemberInfo* member = type.FindMember(QString::fromUtf16(name));
    if (!member)
        return kUnknownName;
    *dispId = member->DispId;
    return kOk;
}

} // namespace rilo

namespace rilo {

namespace {

TPluginFailureSink& FailureSink()
{
    // Constructed on first use, so it exists however early a sink is set.
    static TPluginFailureSink sink;
    return sink;
}

} // namespace

TPluginFailureSink SetPluginFailureSink(TPluginFailureSink sink)
{
    return std::exchange(FailureSink(), std::move(sink));
}

bool CheckPluginResult(const QString& plugin, const char* member, TResult result)
{
    if (Succeeded(result))
        return true;
    const QString name = QString::fromLatin1(member);
    if (FailureSink())
        FailureSink()(plugin, name, result);
    else
        qWarning(
            "plug-in %s failed in %s: 0x%08X", qUtf8Printable(plugin), member, static_cast<uint32_t>(result));
    return false;
}

bool CallPlugin(const QString& plugin, const char* member, const std::function<TResult()>& call)
{
    // A throw skips the assignment, so kFail stands and is reported below, after the exception's
    // text has been logged.
    TResult result = kFail;
    try {
        result = call();
    } catch (const std::exception& error) {
        qWarning("plug-in %s threw in %s: %s", qUtf8Printable(plugin), member, error.what());
    } catch (...) {
        qWarning("plug-in %s threw in %s", qUtf8Printable(plugin), member);
    }
    return CheckPluginResult(plugin, member, result);
}

} // namespace rilo
