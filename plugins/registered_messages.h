#pragma once

// The window messages the program registers by name when it loads: the presence and
// single-instance broadcasts to the other instances of the user and the desktop's notice that
// its task bar came back.

#include <QString>

namespace rilo {

inline const QString kVexaPresenceName = QStringLiteral("Vexa_PRESENCE");
inline const QString kVexaMessageName = QStringLiteral("Vexa_MESSAGE");
inline const QString kTaskbarCreatedName = QStringLiteral("TaskbarCreated");

struct TRegisteredMessages {
    quint32 VexaPresence = 0;
    quint32 VexaMessage = 0;
    quint32 TaskbarCreated = 0;
};

// The three numbers, registered through the message layer once, when the program loads.
const TRegisteredMessages& RegisteredMessages();

} // namespace rilo
