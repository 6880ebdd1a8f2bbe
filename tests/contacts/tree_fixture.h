#pragma once

// A connected session with a roster of contacts in groups, some of them online, for the tree
// and the pickers.

#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "support/gui_application.h"
#include "support/session_fixture.h"
#include "ui/image_list.h"

#include <QPainter>

namespace rilo::test {

class RosterFixture : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        EnsureGuiApplication();
        context.Ui = nullptr;
        MakeConnectedSession();
        // Numbered pictures, so that a row's picture can be told by its colour.
        for (int i = 0; i < 80; ++i) {
            QImage picture(24, 24, QImage::Format_RGB32);
            picture.fill(QColor(i, 0, 0));
            images.Add(picture);
        }
    }

    // One roster push of the items.
    void Push(const QString& items)
    {
        Receive(QStringLiteral("<iq type=\"set\" id=\"push\"><query xmlns=\"jabber:iq:roster\">") + items
            + QStringLiteral("</query></iq>"));
    }
    static QString Item(const QString& user, const QStringList& groups, const QString& extra = QString())
    {
        QString item = QStringLiteral("<item jid=\"%1@example.net\" name=\"%1\" %2>").arg(user, extra);
        for (const QString& group : groups)
            item += QStringLiteral("<group>%1</group>").arg(group);
        return item + QStringLiteral("</item>");
    }
    static QString Both(const QString& user, const QStringList& groups)
    {
        return Item(user, groups, QStringLiteral("subscription=\"both\""));
    }
    void Online(const QString& user, const QString& show = QString())
    {
        Receive(QStringLiteral("<presence from=\"%1@example.net/Vexa\">%2</presence>")
                    .arg(user, show.isEmpty() ? QString() : QStringLiteral("<show>%1</show>").arg(show)));
    }
    static QStringList Users(const std::vector<TJabberRosterItem*>& items)
    {
        QStringList users;
        for (const TJabberRosterItem* item : items)
            users << item->jid->User();
        return users;
    }

    TImageList images { 24, 24 };
};

} // namespace rilo::test
