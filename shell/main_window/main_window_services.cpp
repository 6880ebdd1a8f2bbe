/*
 * Carries out the main window's outside requests through Qt message boxes, the desktop's browser,
 * the contact services, the modal-window registry and the public configuration. Parts that may be
 * absent (modalForms_, Contacts, the HistoryFolder callback) are tested before use. The session
 * context is held by reference, so it must outlive this object.
 */
#include "shell/main_window/main_window_services.h"

#include "core/session_context.h"
#include "ui/message_box_dlg.h"
#include "ui/modal_form_manager.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QUrl>

#include <utility>

namespace rilo {

TDesktopMainWindowServices::TDesktopMainWindowServices(
    QWidget* mainWindow, TSessionContext& context, TModalFormManager* modalForms)
    : mainWindow_(mainWindow)
    , context_(context)
    , modalForms_(modalForms)
{
}

void TDesktopMainWindowServices::MessageBoxOk(const QString& text)
{
    // mainWindow_ is a QPointer: once the window is destroyed it reads as null and the box simply
    // has no parent.
    QMessageBox::information(mainWindow_, QString(), text, QMessageBox::Ok);
}

bool TDesktopMainWindowServices::MessageBoxYesNo(
    const QString& caption, const QString& text, bool questionIcon)
{
    QMessageBox box(questionIcon ? QMessageBox::Question : QMessageBox::NoIcon, caption, text,
        QMessageBox::Yes | QMessageBox::No, mainWindow_);
    return box.exec() == QMessageBox::Yes;
}

bool TDesktopMainWindowServices::MessageBoxDlgOkCancel(const QString& caption, const QString& text)
{
    // The box frees itself when it is closed.
    auto* box = new TfrmMessageBoxDlg(mainWindow_, modalForms_);
    box->setWindowTitle(caption);
    box->labMessage->setText(text);
    return box->exec() == QDialog::Accepted;
}

void TDesktopMainWindowServices::CloseModalWindows()
{
    if (modalForms_)
        modalForms_->CloseAll();
}

void TDesktopMainWindowServices::ShowOwnVCardModal(std::function<void()> closed)
{
    // Without contact services the callback still runs at once, so a caller's follow-up is not
    // lost; an empty std::function would throw if called.
    if (context_.Contacts)
        context_.Contacts->ShowOwnVCardModal(std::move(closed));
    else if (closed)
        closed();
}

void TDesktopMainWindowServices::SetupHistoryFolder(
    const QString& documentsFolder, const QString& accountId, TJabberProfile& profile)
{
    if (HistoryFolder)
        HistoryFolder(documentsFolder, accountId, profile);
}

void TDesktopMainWindowServices::OpenUrl(const QString& url)
{
    QDesktopServices::openUrl(QUrl(url));
}

QString TDesktopMainWindowServices::WebServerAddress()
{
    const QUrl welcome(context_.Config.PublicConfig.WelcomeUrl);
    // A relative address such as "start.html" parses as valid but has no host, hence the second
    // test.
    if (!welcome.isValid() || welcome.host().isEmpty())
        return QString();
    return welcome
        .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString();
}

} // namespace rilo
