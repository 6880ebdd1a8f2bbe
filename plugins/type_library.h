#pragma once

// The type library as data: the client's own "VEXACOM" (resources/typelib/VEXACOM.tlb.txt,
// compiled in) and the libraries plug-ins carry in the same text format.

#include "platform/component_base.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace rilo {

class ETypeLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TMemberInfo {
    enum class TKind { Method, PropertyGet, PropertyPut };
    TKind Kind = TKind::Method;
    QString Name;
    int DispId = 0;
    // The virtual slot (the first member of an interface is slot 7).
    int Slot = 0;
    // Types of the parameters before the retval one ("string", "int", "bool", "bytes",
    // "string&" or an interface name).
    QStringList ParamTypes;
    QStringList ParamNames;
    // Empty when the member has no retval parameter.
    QString RetvalType;
};

struct TTypeInfo {
    enum class TKind { Interface, CoClass, Enum };
    TKind Kind = TKind::Interface;
    QString Name;
    TGuid Guid {};
    QString HelpString;
    std::vector<TMemberInfo> Members;
    // A coclass's interfaces.
    QStringList Implements;
    // An enumeration's values.
    std::vector<std::pair<QString, int>> Values;

    // The member of the dispatch id for the Invoke flags; nullptr when none.
    const TMemberInfo* FindMember(int dispId, uint16_t flags) const;
    // By name, without regard to case (the get of a property before its put).
    const TMemberInfo* FindMember(const QString& name) const;
};

class TTypeLibrary {
public:
    // Throws ETypeLibraryError with the line that does not read.
    static TTypeLibrary Parse(const QString& text);
    // The client's own library.
    static const TTypeLibrary& Vexacom();

    const QString& Name() const { return name_; }
    const TGuid& LibId() const { return libId_; }
    const QString& Version() const { return version_; }
    int Locale() const { return locale_; }
    const QString& HelpString() const { return help_; }
    // In the library's order.
    const std::vector<TTypeInfo>& Types() const { return types_; }
    const TTypeInfo* Find(const QString& name) const;

private:
    QString name_;
    TGuid libId_ {};
    QString version_;
    int locale_ = 0;
    QString help_;
    std::vector<TTypeInfo> types_;
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (any case); none when the text is not one.
std::optional<TGuid> ParseGuid(const QString& text);

} // namespace rilo
