/*
 * Splits a parameter string into arguments: spaces and tabs separate them outside quotes, quotes
 * group text and are dropped, and backslashes are literal unless a quote follows.
 */
#include "Win32Toolbox/Shell.h"

namespace cv
{
std::vector<std::string> SplitCommandLine(const std::string& parameters)
{
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;  // so that "" gives an empty argument
    bool inQuotes = false;
    const size_t length = parameters.size();
    size_t at = 0;
    while (at < length)
    {
        const char c = parameters[at];
        if (!inQuotes && (c == ' ' || c == '\t'))
        {
            // Whitespace ends only an open argument, so a run of spaces gives no empty arguments.
            if (inArgument)
            {
                arguments.push_back(std::move(current));
                current.clear();
                inArgument = false;
            }
            ++at;
            continue;
        }
        inArgument = true;
        if (c == '\\')
        {
            size_t count = 0;
            while (at + count < length && parameters[at + count] == '\\')
                ++count;
            at += count;
            if (at < length && parameters[at] == '"')
            {
                // Example: three backslashes and a quote give one backslash and a literal quote;
                // two backslashes and a quote give one backslash, and the quote toggles grouping.
                current.append(count / 2, '\\');
                // An odd backslash escapes the quote; an even run leaves it to group.
                if (count % 2 == 1)
                {
                    current += '"';
                    ++at;
                }
            }
            else
            {
                // With no quote after them, as in a folder path ending in a backslash, the run is
                // kept as it is.
                current.append(count, '\\');
            }
            continue;
        }
        if (c == '"')
        {
            // Inside quotes, a doubled quote is one literal quote and grouping goes on: "a""b"
            // gives a"b.
            if (inQuotes && at + 1 < length && parameters[at + 1] == '"')
            {
                current += '"';
                at += 2;
            }
            else
            {
                inQuotes = !inQuotes;
                ++at;
            }
            continue;
        }
        current += c;
        ++at;
    }
    // An unclosed quote simply runs to the end, and the last argument is kept.
    if (inArgument)
        arguments.push_back(std::move(current));
    return arguments;
}
}  // namespace cv
