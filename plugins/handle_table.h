#pragma once

// Window handles handed to plug-ins: ids from a table of live objects, never addresses. An
// id names its object as long as it lives; an id of an object that is gone, or one never
// handed out, finds nothing.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <map>

namespace rilo {

class THandleTable {
public:
    // The one table of the process.
    static THandleTable& Instance();

    // The object's id (the same one each time while it lives); 0 for none.
    int32_t IdOf(QObject* object);
    // The live object of the id; nullptr otherwise.
    QObject* Find(int32_t id);

private:
    std::map<int32_t, QPointer<QObject>> entries_;
    int32_t next_ = 1;
};

} // namespace rilo
