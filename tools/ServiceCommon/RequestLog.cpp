/*
 * Writes time-stamped lines to standard output under one process-wide mutex. It also builds each
 * request's line from the client, method, target and answer, passing every request-supplied text
 * through PrintableText so the line stays whole.
 */
#include "ServiceCommon/RequestLog.h"

#include "ServiceCommon/HttpRequest.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace services
{
namespace
{
std::mutex s_OutputMutex;

std::string UtcTimeStamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds come from the same time point as the seconds, so the fraction belongs to
    // the second printed, as in "YYYY-MM-DD HH:MM:SS.mmm".
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    const size_t length = std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &parts);
    char fraction[8];
    std::snprintf(fraction, sizeof(fraction), ".%03d", static_cast<int>(milliseconds));
    return std::string(text, length) + fraction;
}
}  // namespace

void LogLine(std::string_view text)
{
    // The whole line is built before the lock is taken, so the lock covers only the write and the
    // flush.
    const std::string line = UtcTimeStamp() + " " + std::string(text) + "\n";
    const std::lock_guard<std::mutex> lock(s_OutputMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void LogRequest(const HttpRequest& request)
{
    const std::string_view body = request.AnswerBody();
    // With no CR or LF, find_first_of gives npos and the whole body is kept; an empty body gives
    // an empty first line, which is left out.
    const std::string_view firstLine = body.substr(0, body.find_first_of("\r\n"));
    std::string line = PrintableText(request.ClientAddressText(), 64) + ":" + std::to_string(request.ClientPort()) +
                       " " + PrintableText(request.Method(), 16) + " " + PrintableText(request.Target(), 200) +
                       " -> " + std::to_string(request.AnswerStatus());
    if (!firstLine.empty())
        line += " " + PrintableText(firstLine, 200);
    if (request.ContentLength())
        line += " (request body " + PrintableText(*request.ContentLength(), 24) + " bytes)";
    LogLine(line);
}

std::string PrintableText(std::string_view text, size_t limit)
{
    std::string result;
    const std::string_view kept = text.substr(0, limit);
    for (const char c : kept)
    {
        const auto byte = static_cast<unsigned char>(c);
        // Backslash is escaped too, so a literal "\x41" in the input shows as "\x5Cx41" and no
        // escape can be faked.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\')
        {
            result += c;
        }
        else
        {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
            result += escaped;
        }
    }
    // The limit counts input bytes: limit 3 on "abcdef" gives "abc...", while each escaped byte
    // takes four output bytes.
    if (kept.size() < text.size())
        result += "...";
    return result;
}
}  // namespace services
