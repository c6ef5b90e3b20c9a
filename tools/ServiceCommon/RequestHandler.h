#pragma once
// What a service does with the requests the HTTP server hands it. The server calls these on
// its event-loop threads, so none of them may wait: whatever may block is returned as work,
// which a worker thread does while the connection sleeps.

#include <functional>
#include <string_view>

namespace services
{
class HttpRequest;

// Makes the request's answer (HttpRequest::SetAnswer) on a worker thread; it may block, for
// a bounded time.
using DeferredWork = std::function<void(HttpRequest&)>;

class RequestHandler
{
public:
    virtual ~RequestHandler() = default;

    // The header section is in (and within the limits). Setting an answer here refuses the
    // request before its body is read.
    virtual void OnHeaders(HttpRequest& request) = 0;
    // The next piece of the body.
    virtual void OnBody(HttpRequest& request, std::string_view bytes) = 0;
    // The whole request is in: set the answer, or return the work that will.
    virtual DeferredWork OnComplete(HttpRequest& request) = 0;
};
}  // namespace services
