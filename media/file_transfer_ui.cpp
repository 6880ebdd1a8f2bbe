/*
 * Carries out the questions and notices of a transfer with Qt dialogs and the program's own toast,
 * sound and notice functions. The dialogs run their own event loop, so a caller waits for the
 * answer while other events go on. A cancelled choice comes back as an empty optional or list.
 */
#include "media/file_transfer.h"

#include "core/session_context.h"
#include "text/language_strings.h"
#include "ui/modal_form_manager.h"
#include "ui/notify.h"
#include "ui/public_function.h"
#include "ui/riser_window.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace rilo {

namespace {

class TDesktopTransferUi : public TTransferUi {
public:
    TDesktopTransferUi(TSessionContext& context, std::function<TModalFormManager*()> modals)
        : context_(context)
        , modals_(std::move(modals))
    {
    }

    void Toast(QWidget* owner, const QString& text) override { ShowRiserPlain(owner, text); }

    // The rilo:: prefix reaches the free function; without it the member would call itself.
    void PlayNotifySound(int kind) override { rilo::PlayNotifySound(kind); }

    QStringList ChooseSendFiles(QWidget* owner) override
    {
        return QFileDialog::getOpenFileNames(owner, LangStr("ChatWin", "012_men"));
    }

    std::optional<QString> ChooseSendFile(QWidget* owner, const QString& start) override
    {
        const QString file = QFileDialog::getOpenFileName(owner, LangStr("ChatWin", "012_men"), start);
        return file.isEmpty() ? std::nullopt : std::optional<QString>(file);
    }

    std::optional<QString> ChooseSaveFile(
        QWidget* owner, const QString& title, const QString& folder, const QString& name) override
    {
        // An absolute name would override the folder here, because filePath returns it unchanged.
        QFileDialog dialog(owner, title, QDir(folder).filePath(name));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Qt's own overwrite question is off because the loop below asks with the program's text;
        // otherwise the user would be asked twice.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        // A shut-down closes the dialog as a refusal.
        const TModalRegistration registered(
            modals_ ? modals_() : nullptr, &dialog, TModalFormManager::CloseModeCancel);
        // A No to overwriting shows the same dialog again, so the user can pick another name
        // without starting over.
        for (;;) {
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return std::nullopt;
            const QString chosen = dialog.selectedFiles().first();
            // A name not yet in use returns without a question. Closing the box counts as No.
            if (!QFileInfo::exists(chosen)
                || QMessageBox::question(&dialog, LangStr("AudioInfoUnit", "005_msg"),
                       LangStr("Transfer", "064_msg"), QMessageBox::Yes | QMessageBox::No)
                    == QMessageBox::Yes)
                return chosen;
        }
    }

    bool AskChooseAgain() override
    {
        return QMessageBox::warning(nullptr, LangStr("RiloMain", "081_msg"), LangStr("Transfer", "020_msg"),
                   QMessageBox::Ok | QMessageBox::Cancel)
            == QMessageBox::Ok;
    }

    bool HasFreeDiskSpace(const QString& path, qint64 bytes) override
    {
        return rilo::HasFreeDiskSpace(path, bytes);
    }

    void Notify(QWidget* window, const QString& text) override
    {
        // The session is read at each call, so a notice goes with the one active at that moment.
        DoNotify(context_.ActiveSession, nullptr, window, QStringLiteral("notify_oob"), text, 22);
    }

    // fromLocalFile keeps a drive letter or a # in the path from being parsed as parts of a URL.
    void OpenFile(const QString& path) override { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

private:
    // Held by reference: the context must outlive this object.
    TSessionContext& context_;
    std::function<TModalFormManager*()> modals_;
};

} // namespace

// The caller owns the result. An empty modals is allowed, since it is tested before each call.
std::unique_ptr<TTransferUi> MakeDesktopTransferUi(
    TSessionContext& context, std::function<TModalFormManager*()> modals)
{
    return std::make_unique<TDesktopTransferUi>(context, std::move(modals));
}

} // namespace rilo
