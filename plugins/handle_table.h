#pragma once

// Window handles handed to plug-ins: ids from a table of live objects, never addresses. An
// id names its object as long as it lives; an id of an object that is gone, or one never
// handed out, finds nothing. The ids are taken from kFirstId up, a range no native window id
// reaches (a plug-in names a window of its own by its native id, QWidget::winId()), so that the
// two kinds never name the same number.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <map>

namespace rilo {

class THandleTable {
public:
    static constexpr int32_t kFirstId = 0x40000000;

    // The one table of the process.
    static THandleTable& Instance();

    // The object's id (the same one each time while it lives); 0 for none. clientMade: one of
    // the client's own objects (its windows and their controls), which a plug-in may name but
    // never take; false for a window a plug-in made itself.
    int32_t IdOf(QObject* object, bool clientMade = true);
    // The live object of the id; nullptr otherwise.
    QObject* Find(int32_t id);
    // Whether the id names a live object of the client's own.
    bool IsClientMade(int32_t id);
    // Whether the object, or one inside it, was handed out as the client's.
    bool HoldsClientObject(const QObject* object);

private:
    struct TEntry {
        QPointer<QObject> Object;
        bool ClientMade = true;
    };
    std::map<int32_t, TEntry> entries_;
    int32_t next_ = kFirstId;
};

} // namespace rilo
