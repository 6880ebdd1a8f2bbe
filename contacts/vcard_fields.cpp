/*
 * Builds and sends the profile request, turns its reply into a card, and supplies small display
 * and input helpers for the same dialogs. What the callback of SendVCardGet receives goes to
 * ParseVCardReply, and the card holds the reply only when that returns true. The key filter
 * attaches itself to an edit and works independently of the requests.
 */
#include "contacts/vcard_fields.h"

#include "core/jabber_id.h"
#include "core/jabber_iq.h"
#include "core/jabber_pres.h"
#include "core/jabber_session.h"
#include "core/event_names.h"
#include "core/xml_vcard.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace rilo {

void SendVCardGet(TJabberSession& session, const QString& to, TSignalEvent callback)
{
    static const char* const fields[] = { "fn", "nickname", "email", "role", "bday", "gender", "desc", "sign",
        "street", "region", "country", "portraitid" };
    TJabberIQ* iq = TJabberIQ::Create(session, vcard_request_timeout, std::move(callback), session.NewID());
    iq->Namespace = XmlnsVCard;
    iq->Type = u"get"_s;
    iq->To = to;
    TXMLTag* card = iq->Query();
    card->SetName(u"vCard"_s);
    for (const char* field : fields)
        card->AddChild(QString::fromLatin1(field));
    iq->Send();
}

// Month and day play no part: "1990-05-17" with the year 2024 gives 34, whether or not the
// birthday has passed.
std::optional<int> AgeFromBirthday(const QString& bday, int year)
{
    bool ok = false;
    const int born = bday.left(4).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return year - born;
}

bool ParseVCardReply(const QString& event, const TXMLTag* tag, TXMLVCard& card)
{
    if (event != EventXml || !tag)
        return false;
    card.Parse(*tag);
    return true;
}

QString AccountIdText(const QString& jid)
{
    return TJabberID(jid).BareJid().left(9);
}

// A row takes column for the caption, column + 1 for the mark and column + 2 onwards for the
// field, so a second block in the same row must start behind all of them.
void AddProfileRow(QGridLayout& grid, int row, int column, const QString& caption, QWidget* field, bool required,
    int columnSpan)
{
    auto* label = new QLabel(caption);
    label->setTextFormat(Qt::PlainText);
    grid.addWidget(label, row, column, Qt::AlignRight | Qt::AlignVCenter);
    auto* mark = new QLabel(required ? u"*"_s : QString());
    mark->setStyleSheet(u"color: red;"_s);
    grid.addWidget(mark, row, column + 1);
    grid.addWidget(field, row, column + 2, 1, columnSpan);
}

TTypedCharFilter::TTypedCharFilter(QObject* edit, std::function<bool(QChar)> accepts)
    : QObject(edit)
    , accepts_(std::move(accepts))
{
    // The edit is also the parent, so the filter lives as long as the edit does.
    edit->installEventFilter(this);
}

bool TTypedCharFilter::eventFilter(QObject*, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Delete can carry a character in text(), so it is let through by its key code.
    if (text.isEmpty() || key->key() == Qt::Key_Delete)
        return false;
    if (OnTyped)
        OnTyped();
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && OnEnter) {
        OnEnter();
        return true;
    }
    // Without OnEnter, Enter is tested here like any other character.
    if (accepts_(text.at(0)))
        return false;
    if (OnRefused)
        OnRefused();
    return true;
}

} // namespace rilo
