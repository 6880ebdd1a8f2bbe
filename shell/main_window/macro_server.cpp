#include "shell/main_window/macro_server.h"

#include "core/jabber_id.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "platform/program_objects.h"
#include "shell/startup/startup_descriptor.h"
#include "ui/client_services.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// A descriptor is a small XML file; anything larger is not one.
constexpr qint64 kMaxDescriptorBytes = 1024 * 1024;

} // namespace

QString MacroServerClass()
{
    return updater::kClientProgram + u'.' + kMacroTopic;
}

TMacroServer::TMacroServer(TStartupActions& actions, TStartupActionTarget& target)
    : actions_(actions)
    , target_(target)
    , endpoint_(std::make_unique<TMessageWindow>(MacroServerClass(), [this](const TWindowMessage& message) {
        if (message.Msg == WM_DDE_EXECUTE)
            ExecuteMacro(message.Text);
    }))
{
}

TMacroServer::~TMacroServer() = default;

void TMacroServer::ExecuteMacro(const QString& macro)
{
    const QString line = macro.section(u'\n', 0, 0).section(u'\r', 0, 0);
    if (line == u"ignore"_s || !line.startsWith(u"open"_s))
        return;
    // The word, a blank and the opening quote, and the closing quote.
    OpenDescriptor(line.mid(6).chopped(line.size() > 6 ? 1 : 0));
}

void TMacroServer::OpenDescriptor(const QString& path)
{
    // The path is only ever read as a descriptor; a device or a pipe could hang the reader.
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile() || file.size() > kMaxDescriptorBytes)
        return;
    std::unique_ptr<TXMLTag> connect;
    TJabberID jid;
    // A "connect" instruction is not followed here: the session in use stays as it is.
    actions_.ReadStartupDescriptor(path, connect, jid);
    if (session_ && session_->Active())
        actions_.RunStartupActions(target_);
}

} // namespace rilo
