// The launcher's update dialog: with release notes, and while RUN installs the package.

#include "render_registry.h"

#include "platform/system_text.h"
#include "updater/launcher/update_dlg.h"

#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// Starts nothing: the dialog is only looked at.
class NoPrograms : public rilo::updater::IProgramRunner {
public:
    std::optional<qint64> Start(const QString&, const QString&) override { return std::nullopt; }
    void WaitForExit(qint64, int) override { }
};

} // namespace

RILO_RENDER("update_dialog")
{
    rilo::SetSystemCodePage(936);
    const QTemporaryDir folder;
    NoPrograms runner;
    rilo::updater::CUpdateDlg dialog(folder.path() + u'/', runner, {});
    // The notes as the package's version file brings them.
    dialog.NotesBox->setPlainText(u"Rilo 新版本 2.3 更新说明：\n"
                                  "1. 修正了登录时偶尔断线的问题；\n"
                                  "2. 聊天窗口支持更多表情；\n"
                                  "3. 语音通话音质更清晰，文件传输更稳定。"_s);
    shots.Shot(u"notes"_s, dialog);

    dialog.RunButton->setEnabled(false);
    dialog.Progress->SetPos(62);
    shots.Shot(u"installing"_s, dialog);
}
