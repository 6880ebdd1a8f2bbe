/*
 * Builds the roster snapshot publisher on the session it is given.
 */
#include "shell/program/plugins_part.h"

namespace rilo {

TPluginsPart::TPluginsPart(TJabberSession& session)
    : snapshot_(session)
{
}

} // namespace rilo
