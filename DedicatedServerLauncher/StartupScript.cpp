/*
 * Splits the one-line startup script into a program and its parameters.
 */
#include "StartupScript.h"

namespace dsl
{
StartupCommand SplitStartupCommand(const std::string& text)
{
    StartupCommand command;
    if (!text.empty() && text[0] == '"')
    {
        const size_t closing = text.find('"', 1);
        // With no closing quote, the whole text, opening quote included, becomes the program and
        // there are no parameters.
        if (closing == std::string::npos)
        {
            command.m_Program = text;
            return command;
        }
        command.m_Program = text.substr(1, closing - 1);
        command.m_Parameters = text.substr(closing + 1);
        return command;
    }
    // Searching from index 1 keeps a leading blank in the program: " x y" gives program " x" and
    // parameters "y".
    const size_t blank = text.empty() ? std::string::npos : text.find(' ', 1);
    if (blank == std::string::npos)
    {
        command.m_Program = text;
        return command;
    }
    command.m_Program = text.substr(0, blank);
    command.m_Parameters = text.substr(blank + 1);
    return command;
}
}  // namespace dsl
