#pragma once
// The commands about the server itself: status, start, stop, restart, update, broadcast,
// and the panel's address.

#include <string>

#include "dslctl/CtlArguments.h"
#include "dslctl/CtlSession.h"

namespace dslctl
{
CtlExit RunStatus(CtlSession& session, bool asJson);
// start, stop, restart or update; stop and restart wait until the server has settled.
CtlExit RunServerCommand(CtlSession& session, CtlCommand command);
CtlExit RunBroadcast(CtlSession& session, const std::string& message);
CtlExit RunPanelUrl(CtlSession& session);
}  // namespace dslctl
