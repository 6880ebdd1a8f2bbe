#pragma once

// What a recording fake of a seam keeps: the calls it receives, in order, each as the
// operation's name and its arguments as text. Its OnCall hook runs inside every call, after it
// was recorded, for a test that must act there.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

namespace rilo::test {

// One call a recorder received.
struct Call {
    QString name;
    QStringList args;

    bool operator==(const Call&) const = default;
    // "Name arg1 arg2".
    QString Text() const { return args.isEmpty() ? name : name + u' ' + args.join(u' '); }
};

inline void PrintTo(const Call& call, std::ostream* out)
{
    *out << call.name.toStdString() << '(' << call.args.join(QStringLiteral(", ")).toStdString() << ')';
}

// A handle or pointer as a recorder writes it.
inline QString HandleArg(std::uintptr_t handle)
{
    return QStringLiteral("0x") + QString::number(handle, 16);
}
inline QString PointerArg(const void* pointer)
{
    return HandleArg(reinterpret_cast<std::uintptr_t>(pointer));
}

// The calls of one recorder (or of a recorder and the objects it made), in order.
class CallLog {
public:
    void Add(const QString& name, const QStringList& args = {})
    {
        calls_.push_back({ name, args });
        if (OnCall)
            OnCall(calls_.back());
    }

    const std::vector<Call>& All() const { return calls_; }
    bool IsEmpty() const { return calls_.empty(); }
    void Clear() { calls_.clear(); }
    // The operations' names, in order.
    QStringList Names() const
    {
        QStringList names;
        for (const Call& call : calls_)
            names.append(call.name);
        return names;
    }
    // The arguments of each call of the operation, in order.
    QList<QStringList> Of(const QString& name) const
    {
        QList<QStringList> found;
        for (const Call& call : calls_) {
            if (call.name == name)
                found.append(call.args);
        }
        return found;
    }
    qsizetype Count(const QString& name) const { return Of(name).size(); }

    bool operator==(const std::vector<Call>& calls) const { return calls_ == calls; }

    // Runs inside each call, after it was recorded.
    std::function<void(const Call&)> OnCall;

private:
    std::vector<Call> calls_;
};

inline void PrintTo(const CallLog& log, std::ostream* out)
{
    for (const Call& call : log.All()) {
        PrintTo(call, out);
        *out << "; ";
    }
}

} // namespace rilo::test
