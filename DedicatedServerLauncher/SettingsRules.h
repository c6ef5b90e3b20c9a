#pragma once
// The validity rules of the settings, one function per field: what the window's check
// icons show and what the control interface answers, with a reason an operator reads.
// A failed field blocks a save.

#include <string>

namespace dsl
{
enum class CheckIcon
{
    e_Untested,
    e_Passed,
    e_Warning,
    e_Failed,
};

struct FieldCheck
{
    CheckIcon m_Icon = CheckIcon::e_Passed;
    std::string m_Reason;  // empty when there is nothing to say
    bool IsInvalid() const { return m_Icon == CheckIcon::e_Failed; }
};

// The window reads its number boxes as the C library's atoi does.
int WindowNumber(const std::string& text);

FieldCheck CheckServerName(const std::string& name);
FieldCheck CheckServerPassword(const std::string& password);
FieldCheck CheckAdminPassword(const std::string& password);
FieldCheck CheckMaxPlayers(const std::string& text);
FieldCheck CheckTickRate(const std::string& text);
FieldCheck CheckModList(const std::string& text);
FieldCheck CheckGamePort(const std::string& text);
FieldCheck CheckQueryPort(const std::string& text, const std::string& gamePortText);
FieldCheck CheckMultihome(bool enabled, const std::string& address);
FieldCheck CheckRconPort(const std::string& text);
FieldCheck CheckBackupDays(const std::string& text);
// The launcher's own keys, edited in the file or through the control interface.
FieldCheck CheckLimit(const std::string& text);  // a whole number from 0; 0 switches it off
FieldCheck CheckWebhookUrl(const std::string& url);
FieldCheck CheckServerRunner(const std::string& text);
FieldCheck CheckOptionalAbsolutePath(const std::string& path);

// The window's icon for a check.
int CheckIconId(CheckIcon icon);
const char* CheckIconName(CheckIcon icon);  // "untested", "passed", "warning", "failed"
}  // namespace dsl
