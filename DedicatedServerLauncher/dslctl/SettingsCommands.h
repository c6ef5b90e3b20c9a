#pragma once
// settings get [KEY] and settings set KEY=VALUE...

#include <string>
#include <vector>

#include "dslctl/CtlArguments.h"
#include "dslctl/CtlSession.h"

namespace dslctl
{
// Every setting as KEY=VALUE lines, or the value of one alone (for scripts).
CtlExit RunSettingsGet(CtlSession& session, const std::string& key);
// One change of all the values, each read by its setting's kind: all are saved or none.
CtlExit RunSettingsSet(CtlSession& session, const std::vector<std::string>& assignments);
}  // namespace dslctl
