// The UDP target gives its controller a session context but makes no session and no stream:
// the few entry points of theirs that the controller's code refers to stop the run should they
// ever be reached, and the context's code-page conversion has no functions.

#include "core/jabber_session.h"
#include "core/xml_socket_stream.h"
#include "core/xml_tag.h"

#include <cstdlib>

namespace rilo {

TBig5Conversion::TBig5Conversion() { }

QString TJabberSession::GetServer() const
{
    std::abort();
}

QString TJabberSession::NewID()
{
    std::abort();
}

void TJabberSession::SendTag(std::unique_ptr<TXMLTag>)
{
    std::abort();
}

} // namespace rilo
