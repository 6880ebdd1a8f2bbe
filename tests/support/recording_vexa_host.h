/*
 * Stands in for the windows around the plug-in controller: requests are kept as text or pointers,
 * and questions are answered from fields the test sets. Toasts, docked windows and questions have
 * lists of their own, so only the requests in calls keep their order relative to each other.
 */
#pragma once

#include "plugins/vexa_controller.h"

#include <QMenu>
#include <QStringList>

namespace rilo::test {

// Records what the plug-in controller asks of the windows; its menus are real ones.
class RecordingVexaHost : public TVexaHost {
public:
    // The menu stays owned by this object; callers get a borrowed pointer that ends with the host.
    QMenu* MainMenu() override { return &mainMenu; }
    QMenu* ContactMenu() override { return &contactMenu; }
    void PostLogin() override { calls.append(QStringLiteral("PostLogin")); }
    void ShowOptions() override { calls.append(QStringLiteral("ShowOptions")); }
    void ShowBrowseWindow(const QString& jid) override
    {
        calls.append(QStringLiteral("ShowBrowseWindow ") + jid);
    }
    void ShowDebugForm() override { calls.append(QStringLiteral("ShowDebugForm")); }
    void ShowToast(QWidget* owner, const QString& text, int) override
    {
        // Both lists grow together, so the owner of toasts[i] is toastOwners[i].
        toasts.append(text);
        toastOwners.append(owner);
    }
    void TrackWindowsMsg(quint32 message) override
    {
        calls.append(QStringLiteral("TrackWindowsMsg %1").arg(message));
    }
    void ShowDockable(QWidget* window) override { docked.append(window); }
    void OpenChatWindow(const QString& jid, const QString& resource, const QString& nickname) override
    {
        // All three values are filled in by one arg call, so a percent sign inside a jid is not
        // taken for a placeholder. An empty resource leaves two spaces in a row.
        calls.append(QStringLiteral("OpenChatWindow %1 %2 %3").arg(jid, resource, nickname));
    }
    QString ActiveContact() override { return activeContact; }
    QString ActiveGroup() override { return activeGroup; }
    QStringList SelectedContacts(bool onlineOnly) override
    {
        return onlineOnly ? onlineContacts : selectedContacts;
    }
    TResponders* Responders() override { return responders; }
    bool AskYesNo(const QString& caption, const QString& text) override
    {
        questions.append(caption + QStringLiteral(": ") + text);
        return answer;
    }

    QMenu mainMenu;
    QMenu contactMenu;
    QStringList calls;
    QStringList toasts;
    QList<QWidget*> toastOwners;
    // Plain pointers, neither owned nor cleared when a window is deleted; compare them, but
    // dereference one only while its window lives.
    QList<QWidget*> docked;
    QStringList questions;
    bool answer = false;
    QString activeContact;
    QString activeGroup;
    QStringList selectedContacts;
    QStringList onlineContacts;
    TResponders* responders = nullptr;
};

} // namespace rilo::test
