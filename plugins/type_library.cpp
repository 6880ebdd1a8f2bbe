/*
 * Reads the text form of a type library into a searchable model of interfaces, coclasses and
 * enums. Parse goes line by line: a type line opens a new entry, and the lines after it are added
 * to the latest one until the next type line. Its helpers turn headers, members and GUIDs into
 * values or report failure, which Parse turns into an exception naming the line. Vexacom applies
 * this once to the embedded description of the client's own interfaces, and the Find functions
 * then look up types by name and members by id or name.
 */
#include "plugins/type_library.h"

#include "plugins/sdk/vexacom.h"

#include <QFile>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Slots 0 to 2 belong to IRiloUnknown and 3 to 6 to IVexaDispatch. Must agree with the interfaces
// in vexacom.h.
constexpr int kFirstOwnSlot = 7;

// Never returns, so callers can use their optional right after the check. The number is filled in
// before the line's text, so a "%1" inside that text is not taken for a placeholder.
[[noreturn]] void Fail(int lineNumber, const QString& line)
{
    throw ETypeLibraryError(
        u"type library line %1 does not read: %2"_s.arg(lineNumber).arg(line).toStdString());
}

// The header of a type: KEYWORD NAME GUID ["help"].
struct THeader {
    QString Name;
    TGuid Guid {};
    QString Rest;
    QString Help;
};

// For "RiloSample {...} 1.0 1033 "Rilo sample plug-in"" Rest becomes "1.0 1033" and Help the
// quoted text. The pattern accepts any hex digits and dashes between the braces; ParseGuid then
// checks the exact form.
std::optional<THeader> ReadHeader(const QString& text)
{
    static const QRegularExpression pattern(
        uR"re(^(\S+)\s+(\{[0-9A-Fa-f-]+\})\s*(.*?)\s*(?:"([^"]*)")?$)re"_s);
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto guid = ParseGuid(match.captured(2));
    if (!guid)
        return std::nullopt;
    return THeader { match.captured(1), *guid, match.captured(3), match.captured(4) };
}

// Reads for example "propget Count [5] () -> long Value": kind, name, dispatch id, parameters and
// the type of the return value. The return value's name is required but not kept.
std::optional<TMemberInfo> ReadMember(const QString& text)
{
    static const QRegularExpression pattern(
        uR"re(^(method|propget|propput)\s+(\w+)\s+\[(\d+)\]\s*\(([^)]*)\)\s*(?:->\s*(\S+)\s+\w+)?$)re"_s);
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    TMemberInfo member;
    const QString kind = match.captured(1);
    member.Kind = kind == u"method"_s ? TMemberInfo::TKind::Method
        : kind == u"propget"_s        ? TMemberInfo::TKind::PropertyGet
                                      : TMemberInfo::TKind::PropertyPut;
    member.Name = match.captured(2);
    member.DispId = match.captured(3).toInt();
    // Skipping empty parts makes "()" a list without parameters. Each parameter must be exactly a
    // type and a name; one word or three reject the whole line.
    for (const QString& param : match.captured(4).split(u',', Qt::SkipEmptyParts)) {
        const QStringList parts = param.simplified().split(u' ');
        if (parts.size() != 2)
            return std::nullopt;
        member.ParamTypes.append(parts[0]);
        member.ParamNames.append(parts[1]);
    }
    member.RetvalType = match.captured(5);
    return member;
}

} // namespace

std::optional<TGuid> ParseGuid(const QString& text)
{
    static const QRegularExpression pattern(
        uR"re(^\{([0-9A-Fa-f]{8})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{12})\}$)re"_s);
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    TGuid guid {};
    guid.Data1 = match.captured(1).toUInt(nullptr, 16);
    guid.Data2 = static_cast<uint16_t>(match.captured(2).toUInt(nullptr, 16));
    guid.Data3 = static_cast<uint16_t>(match.captured(3).toUInt(nullptr, 16));
    // The last two groups form one run of 16 digits, two per byte: "A241" and "5C3E7D90186B" give
    // A2, 41, 5C and so on. The pattern has already ensured hex digits, so the conversions need no
    // check.
    const QString tail = match.captured(4) + match.captured(5);
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = static_cast<uint8_t>(tail.mid(i * 2, 2).toUInt(nullptr, 16));
    return guid;
}

// The id alone is not enough, since the read and write halves of a property may share it; the
// flags choose between them. With several flags set, the first fitting member in declaration order
// wins. The pointer refers into Members and is valid only while that list is unchanged.
const TMemberInfo* TTypeInfo::FindMember(int dispId, uint16_t flags) const
{
    for (const TMemberInfo& member : Members) {
        if (member.DispId != dispId)
            continue;
        const bool matches = member.Kind == TMemberInfo::TKind::PropertyGet ? (flags & kDispatchPropertyGet)
            : member.Kind == TMemberInfo::TKind::PropertyPut                ? (flags & kDispatchPropertyPut)
                                                                            : (flags & kDispatchMethod);
        if (matches)
            return &member;
    }
    return nullptr;
}

// Ignores case. If a property's two halves have the same name, the one declared first is returned.
const TMemberInfo* TTypeInfo::FindMember(const QString& name) const
{
    for (const TMemberInfo& member : Members)
        if (member.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &member;
    return nullptr;
}

TTypeLibrary TTypeLibrary::Parse(const QString& text)
{
    TTypeLibrary library;
    const QStringList lines = text.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        // Trimming removes indentation and the carriage return of a CR LF line end.
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // A line without a blank gives -1; left(-1) then returns the whole line as the keyword,
        // and rest stays empty.
        const qsizetype blank = line.indexOf(u' ');
        const QString keyword = line.left(blank);
        const QString rest = blank < 0 ? QString() : line.mid(blank + 1).trimmed();
        if (keyword == u"library"_s) {
            const auto header = ReadHeader(rest);
            // Exactly two fields must stand between the GUID and the help text: version, then
            // locale.
            const QStringList fields = header ? header->Rest.split(u' ', Qt::SkipEmptyParts) : QStringList();
            if (!header || fields.size() != 2)
                Fail(i + 1, line);
            library.name_ = header->Name;
            library.libId_ = header->Guid;
            library.version_ = fields[0];
            library.locale_ = fields[1].toInt();
            library.help_ = header->Help;
            continue;
        }
        if (keyword == u"interface"_s || keyword == u"coclass"_s || keyword == u"enum"_s) {
            const auto header = ReadHeader(rest);
            // Types have nothing between GUID and help text, so leftover words there are an error.
            if (!header || !header->Rest.isEmpty())
                Fail(i + 1, line);
            TTypeInfo type;
            type.Kind = keyword == u"interface"_s ? TTypeInfo::TKind::Interface
                : keyword == u"coclass"_s         ? TTypeInfo::TKind::CoClass
                                                  : TTypeInfo::TKind::Enum;
            type.Name = header->Name;
            type.Guid = header->Guid;
            type.HelpString = header->Help;
            library.types_.push_back(std::move(type));
            continue;
        }
        // A member line before the first type has no owner.
        if (library.types_.empty())
            Fail(i + 1, line);
        // Fetched anew for each line, because adding a type can move the stored ones.
        TTypeInfo& current = library.types_.back();
        if (current.Kind == TTypeInfo::TKind::CoClass && keyword == u"implements"_s && !rest.isEmpty()) {
            current.Implements.append(rest);
        } else if (current.Kind == TTypeInfo::TKind::Enum) {
            const QStringList parts = line.split(u'=');
            bool number = false;
            // Anything but exactly one "=" leaves number false, and so does a value that is not an
            // integer; both end in Fail.
            const int value = parts.size() == 2 ? parts[1].trimmed().toInt(&number) : 0;
            if (!number)
                Fail(i + 1, line);
            current.Values.emplace_back(parts[0].trimmed(), value);
        } else if (current.Kind == TTypeInfo::TKind::Interface) {
            auto member = ReadMember(line);
            if (!member)
                Fail(i + 1, line);
            // The slot follows from the position: the first member gets 7, the third 9. The order
            // of lines in the text must therefore match the order of the virtual methods.
            member->Slot = kFirstOwnSlot + static_cast<int>(current.Members.size());
            current.Members.push_back(std::move(*member));
        } else {
            Fail(i + 1, line);
        }
    }
    // Checked at the end because the library line may stand anywhere in the text.
    if (library.name_.isEmpty())
        throw ETypeLibraryError("type library without a library line");
    return library;
}

const TTypeLibrary& TTypeLibrary::Vexacom()
{
    // Parsed on the first call and shared afterwards. If opening or parsing throws, the static
    // stays uninitialised and the next call tries again.
    static const TTypeLibrary library = [] {
        QFile file(u":/typelib/VEXACOM.tlb.txt"_s);
        if (!file.open(QIODevice::ReadOnly))
            throw ETypeLibraryError("the VEXACOM type library is not built in");
        return Parse(QString::fromUtf8(file.readAll()));
    }();
    return library;
}

// The pointer refers into this library's own list, so it must not outlive the library.
const TTypeInfo* TTypeLibrary::Find(const QString& name) const
{
    for (const TTypeInfo& type : types_)
        if (type.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &type;
    return nullptr;
}

} // namespace rilo
