#pragma once

#include "core/jabber_roster.h"
#include "core/wide_string_list.h"
#include "core/xml_tag.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>

namespace rilo {

class TGUIFactoryServices;
class TJabberSession;

// The kinds of an event record.
constexpr std::uint8_t jevent_none = 0;
constexpr std::uint8_t jevent_message = 1;
constexpr std::uint8_t jevent_invitation = 2;
constexpr std::uint8_t jevent_roster_items = 3;
constexpr std::uint8_t jevent_version = 5;
constexpr std::uint8_t jevent_time = 6;
constexpr std::uint8_t jevent_last = 7;

// One received normal message or query reply, read for the user.
class TJabberEvent {
public:
    TJabberEvent();

    // Reads the element into the record (a copy of it is kept).
    void Parse(const TXMLTag& tag);
    // The user-facing step: notifies and logs a normal message, adds the ping line of a time
    // reply. windows may be nullptr (no message log then).
    void Show(TJabberSession& session, TGUIFactoryServices* windows);

    // Text lines; the roster items of a kind-3 record hang on their lines.
    TWideStringList<TJabberRosterItem> lines;
    std::unique_ptr<TXMLTag> element;
    std::uint8_t kind = jevent_none;
    QString from;
    QString id;
    QDateTime time;
    QString data;
    bool delayed = false;
    // Seconds the query took; set by the caller for query replies.
    std::int32_t elapsed = 0;
    bool error = false;

private:
    void ParseMessage(const TXMLTag& tag);
    void ParseIq(const TXMLTag& tag);
    void ShowMessage(TJabberSession& session, TGUIFactoryServices* windows);
};

// A new record with the element parsed into it.
std::unique_ptr<TJabberEvent> CreateJabberEvent(const TXMLTag& tag);

} // namespace rilo
