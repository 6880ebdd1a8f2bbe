#pragma once

// What the contacts' dialogs share about vCards: the request they send and the fields they
// read out of a reply.

#include "core/event_bus.h"
#include "ui/qe_utils.h"

#include <QString>

#include <optional>

namespace rilo {

class TJabberSession;
class TXMLTag;
class TXMLVCard;

// Time-out of the dialogs' vCard requests, in seconds.
constexpr int vcard_request_timeout = 300;

// Sends an iq get to the JID holding the service's vCard with its fields empty (fn, nickname,
// email, role, bday, gender, desc, sign, street, region, country, portraitid, in this order).
// The callback gets "xml" and the reply, or "timeout" and no element.
void SendVCardGet(TJabberSession& session, const QString& to, TSignalEvent callback);

// The age a birthday gives in the year: the year less the birthday's first four characters
// read as a number; nothing when the birthday is empty or does not begin with a number.
std::optional<int> AgeFromBirthday(const QString& bday, int year);

// The card of a vCard reply; false for a time-out.
bool ParseVCardReply(const QString& event, const TXMLTag* tag, TXMLVCard& card);

// The first nine characters of the JID's bare form: the account id as the dialogs show it.
QString AccountIdText(const QString& jid);

} // namespace rilo

class QGridLayout;
class QWidget;

namespace rilo {

// One row of a profile page: the caption at the left (with a red "*" for a required field)
// and the field beside it, spanning the columns given.
void AddProfileRow(QGridLayout& grid, int row, int column, const QString& caption, QWidget* field,
    bool required = false, int columnSpan = 1);

} // namespace rilo

#include <QObject>

#include <functional>

namespace rilo {

// The key filter of an edit: a typed character (control characters such as Backspace, Ctrl+V
// or Enter included) goes through only when Accepts takes it, otherwise it is consumed.
// Keys that type nothing (arrows, Delete) always go through.
class TTypedCharFilter : public QObject {
public:
    TTypedCharFilter(QObject* edit, std::function<bool(QChar)> accepts);

    // Runs first for every typed character.
    std::function<void()> OnTyped;
    // Runs for a refused character.
    std::function<void()> OnRefused;
    // Enter: runs it and consumes the key, when set.
    std::function<void()> OnEnter;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool(QChar)> accepts_;
};

} // namespace rilo
