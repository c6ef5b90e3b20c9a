#pragma once
// The services' listening socket, made here rather than by the HTTP library so that the
// failure to listen has one exit code and one message whatever the library does, and so that
// the socket never takes SO_REUSEPORT: with it, a second instance would listen on the same
// port without any error and silently take part of the connections.

#include "Common/UniqueFd.h"
#include "ServiceCommon/CommandLineValues.h"

#include <cstdint>

namespace services
{
// Binds and listens; `port` is the one the system chose when 0 was asked for. On failure a
// message goes to standard error.
bool OpenListenSocket(const ListenAddress& address, standin::UniqueFd& socket, uint16_t& port);

// "address:port" as a line of its own on standard output, flushed at once: whoever started
// the service (a test, a script) reads the port there.
void AnnounceListening(const ListenAddress& address, uint16_t port);
}  // namespace services
