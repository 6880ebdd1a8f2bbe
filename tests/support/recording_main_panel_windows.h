/*
 * Gives the panel plain QWidgets in place of real forms and logs the operations on them by object
 * name. The widgets have no parent and are never deleted here, so the receiver or the test must
 * own them; the QPointer fields turn null when they are destroyed.
 */
#pragma once

// The recording fake of the windows the main window's bottom panel shows.

#include "shell/main_window/main_panels.h"
#include "support/call_log.h"

#include <QPointer>
#include <QWidget>

namespace rilo::test {

class RecordingMainPanelWindows : public TMainPanelWindows {
public:
    QString RosterSelectedGroup() override { return selectedGroup; }
    QWidget* CreateAddContactForm(const QString& group) override
    {
        calls.Add(QStringLiteral("CreateAddContactForm"), { group });
        // A new widget on every call; addForm follows only the newest.
        addForm = new QWidget;
        addForm->setObjectName(QStringLiteral("frmAdd"));
        return addForm;
    }
    void ResetAddContactForm(QWidget* form, const QString& account, const QString& group) override
    {
        calls.Add(QStringLiteral("ResetAddContactForm"), { form->objectName(), account, group });
    }
    void FocusAddContactForm(QWidget* form) override
    {
        calls.Add(QStringLiteral("FocusAddContactForm"), { form->objectName() });
    }
    QWidget* GetRecentCallForm() override
    {
        // Reused while it lives and made again once destroyed. The request isn't logged.
        if (!recentCalls) {
            recentCalls = new QWidget;
            recentCalls->setObjectName(QStringLiteral("frmRecentCall"));
        }
        return recentCalls;
    }

    CallLog calls;
    QString selectedGroup;
    QPointer<QWidget> addForm;
    QPointer<QWidget> recentCalls;
};

} // namespace rilo::test
