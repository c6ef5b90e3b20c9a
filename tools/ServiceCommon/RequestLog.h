#pragma once
// The services' log: one line per event on standard output, with a UTC time stamp, flushed
// at once so that whoever reads the output (an operator's log collector, a test) sees each
// line when it happens. Lines from several threads never interleave.

#include <cstddef>
#include <string>
#include <string_view>

namespace services
{
class HttpRequest;

void LogLine(std::string_view text);

// "<address>:<port> <method> <target> -> <status> <outcome> (request body N bytes)", the
// outcome being the first line of the answer's body and the size the request's
// Content-Length, when it has one; texts from the request are made printable.
void LogRequest(const HttpRequest& request);

// Bytes outside printable ASCII become "\xNN", so a request cannot forge or break log lines;
// cut after `limit` bytes of input, marked with "...".
std::string PrintableText(std::string_view text, size_t limit);
}  // namespace services
