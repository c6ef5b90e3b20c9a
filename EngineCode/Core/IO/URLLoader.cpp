/*
 * Wraps one libcurl easy handle: setters put options on it, and Get runs one transfer to the end
 * on the calling thread. The private Data block holds the handle, the header list the loader owns,
 * the buffer where libcurl writes its error text, and the body stream. While curl_easy_perform
 * runs, libcurl calls the static callbacks with this loader as user data. Body bytes go into the
 * body stream unless a write callback is set, and header lines reach the header callback when one
 * is set. The handle keeps its options between transfers; ResetRequest clears the extra headers,
 * POST mode, write callback and user value.
 */
#include "IO/URLLoader.h"

#include <curl/curl.h>

#include <array>

#include "Debug/Logger.h"
#include "IO/FileSystem.h"
#include "IO/IOBuffer.h"

namespace cv
{
// Holds every member that names a libcurl type; the header only declares it.
struct URLLoader::Data
{
    // Null when curl_easy_init failed; the destructor then skips the cleanup.
    CURL* m_Curl = nullptr;
    // Owned by the loader: AddHeader extends it, Get hands it to the handle, and ResetRequest and
    // the destructor free it.
    curl_slist* m_Headers = nullptr;
    // Registered with the handle by address in the constructor. Because it lives in the heap
    // block, that address stays valid for the handle's whole life.
    std::array<char, CURL_ERROR_SIZE> m_ErrorBuffer{};
    // Kept zero-terminated, which lets GetBodyData hand its bytes out as a C string.
    IOBuffer m_Body;
};

namespace
{
// The format is the failing call as written below, followed by " returned error : %d".
void LogCurlFailure(CURLcode code, const char* format)
{
    // CURLE_OK passes silently, so every setopt can be wrapped in this call; the code fills the
    // format's single %d.
    if (code != CURLE_OK)
        CV_LOG(e_CodeError, e_URLWrapper, format, static_cast<int>(code));
}

// A nonzero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which StatusOf turns into
// e_URLStatusFailed through its default case. The four byte counts are ignored.
int CurlXferInfoCallback(void* loader, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return loader != nullptr && static_cast<const URLLoader*>(loader)->IsAbortSet() ? 1 : 0;
}

// Only the three connection failures get their own status; every other code is logged as a warning
// and becomes e_URLStatusFailed.
URLLoaderStatus StatusOf(CURLcode result)
{
    switch (result)
    {
    case CURLE_OK:
        return e_URLStatusSuccess;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return e_URLStatusProxyNotResolved;
    case CURLE_COULDNT_RESOLVE_HOST:
        return e_URLStatusHostNotResolved;
    case CURLE_COULDNT_CONNECT:
        return e_URLStatusCouldNotConnect;
    default:
        CV_LOG(e_CodeWarning, e_URLWrapper, "Unknown CURL warning occurred: %d", static_cast<int>(result));
        return e_URLStatusFailed;
    }
}
}  // namespace

// Both the write callback and the progress callback receive this pointer. Copying is deleted, so
// the address registered here stays the loader's address for as long as the handle lives.
URLLoader::URLLoader() : m_Data(std::make_unique<Data>())
{
    // Set before the first transfer, so every body written later is followed by a zero byte.
    m_Data->m_Body.SetZeroTerminated(true);
    m_Data->m_Curl = curl_easy_init();
    // Every option starts at libcurl's default, whatever the library was told before.
    if (m_Data->m_Curl != nullptr)
        curl_easy_reset(m_Data->m_Curl);
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_ERRORBUFFER, m_Data->m_ErrorBuffer.data()),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_ERRORBUFFER, m_Data->m_ErrorBuffer) returned error : %d");
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_WRITEFUNCTION, CurlWriteDataCallback),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_WRITEFUNCTION, CurlWriteDataCallback) returned error : %d");
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_WRITEDATA, this),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_WRITEDATA, this) returned error : %d");
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_XFERINFOFUNCTION, CurlXferInfoCallback),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_XFERINFOFUNCTION, CurlXferInfoCallback) returned error : %d");
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_XFERINFODATA, this),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_XFERINFODATA, this) returned error : %d");
    // Loaders run on worker threads too (the port checks): no signals, see the header.
    EnableNoSignal();
}

// The handle is cleaned up before the list is freed, so it never holds a freed list.
// curl_slist_free_all does nothing with a null list, which covers a loader that never added a
// header.
URLLoader::~URLLoader()
{
    if (m_Data->m_Curl != nullptr)
        curl_easy_cleanup(m_Data->m_Curl);
    curl_slist_free_all(m_Data->m_Headers);
}

bool URLLoader::Get(const std::string& url)
{
    // Emptied on every call, so the body shows only the latest transfer.
    m_Data->m_Body.Clear(false);
    if (!url.empty())
        SetUrl(url);
    if (m_HeaderCallback != nullptr)
        InstallHeaderCallback();
    // The list goes to the handle only when AddHeader built one. After ResetRequest the handle
    // already holds null.
    if (m_Data->m_Headers != nullptr)
    {
        LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_HTTPHEADER, m_Data->m_Headers),
                       "curl_easy_setopt(m_Data->m_Curl, CURLOPT_HTTPHEADER, m_Data->m_Headers) returned error : %d");
    }
    // Cleared so that text left by an earlier failure is not read as this transfer's message.
    m_Data->m_ErrorBuffer[0] = 0;
    // ResetRequest reads this flag to decide whether Resume may be called.
    m_InTransfer = true;
    const CURLcode result = curl_easy_perform(m_Data->m_Curl);
    m_InTransfer = false;
    m_Status = StatusOf(result);
    return result == CURLE_OK;
}

// When the stream has no storage and gives null, the empty literal keeps the result usable as a C
// string.
const char* URLLoader::GetBodyData() const
{
    const uint8_t* data = m_Data->m_Body.GetData();
    return data != nullptr ? reinterpret_cast<const char*>(data) : "";
}

IOBuffer& URLLoader::GetBody()
{
    return m_Data->m_Body;
}

// Copies exactly GetSize bytes, so zero bytes inside the body survive, unlike reading GetBodyData
// as a C string.
std::string URLLoader::GetBodyAsString() const
{
    const uint8_t* data = m_Data->m_Body.GetData();
    const uint64_t size = m_Data->m_Body.GetSize();
    return data != nullptr ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
}

int32_t URLLoader::GetResponseCode() const
{
    // libcurl writes a long here; it is narrowed to int32_t, which holds any three-digit HTTP
    // status.
    long responseCode = 0;
    const CURLcode result = curl_easy_getinfo(m_Data->m_Curl, CURLINFO_RESPONSE_CODE, &responseCode);
    if (result != CURLE_OK)
    {
        LogCurlFailure(result, "curl_easy_getinfo( m_Data->m_Curl, CURLINFO_RESPONSE_CODE, &responseCode ) returned error : %d");
        return 0;
    }
    return static_cast<int32_t>(responseCode);
}

std::string URLLoader::GetErrorMessage() const
{
    if (m_Data == nullptr)
        return "m_Data";
    return std::string(m_Data->m_ErrorBuffer.data());
}

void URLLoader::SetUrl(const std::string& url)
{
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_URL, url.c_str()),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_URL, url.c_str()) returned error : %d");
}

void URLLoader::SetConnectTimeout(long seconds)
{
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_CONNECTTIMEOUT, seconds),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_CONNECTTIMEOUT, seconds) returned error : %d");
}

void URLLoader::SetTimeout(long seconds)
{
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_TIMEOUT, seconds),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_TIMEOUT, seconds) returned error : %d");
}

void URLLoader::SetLowSpeedLimit(long bytesPerSec)
{
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_LOW_SPEED_LIMIT, bytesPerSec),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_LOW_SPEED_LIMIT, bytesPerSec) returned error : %d");
}

void URLLoader::SetLowSpeedTime(long seconds)
{
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_LOW_SPEED_TIME, seconds),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_LOW_SPEED_TIME, seconds) returned error : %d");
}

void URLLoader::SetMaxReceiveSpeed(int64_t bytesPerSecond)
{
    // The value is cast to curl_off_t, the type that LARGE options read.
    curl_easy_setopt(m_Data->m_Curl, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(bytesPerSecond));
}

void URLLoader::SetMaxRedirects(long redirects)
{
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_MAXREDIRS, redirects),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_MAXREDIRS, redirects) returned error : %d");
}

void URLLoader::EnableFollowLocation()
{
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_FOLLOWLOCATION, 1L),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_FOLLOWLOCATION, 1) returned error : %d");
}

void URLLoader::DisableProgress()
{
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_NOPROGRESS, 1L),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_NOPROGRESS, 1) returned error : %d");
}

void URLLoader::EnableNoSignal()
{
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_NOSIGNAL, 1L),
                   "curl_easy_setopt( m_Data->m_Curl, CURLOPT_NOSIGNAL, 1) returned error : %d");
}

void URLLoader::SetUserAgent(const std::string& userAgent)
{
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_USERAGENT, userAgent.c_str()),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_USERAGENT, userAgent.c_str()) returned error : %d");
}

void URLLoader::SetSslVerifyPeer(bool verify)
{
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_SSL_VERIFYPEER, verify) returned error : %d");
}

void URLLoader::RestrictToHttp()
{
    // CURLOPT_PROTOCOLS_STR replaces it from libcurl 7.85 on; the bit mask still works
    // everywhere, also with the older libraries of long-term distributions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP)),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_PROTOCOLS, CURLPROTO_HTTP) returned error : %d");
#pragma GCC diagnostic pop
}

void URLLoader::RestrictToWeb()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const long protocols = static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS);
    // The same mask goes to the redirect protocols, so a followed redirect cannot switch to
    // another scheme.
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_PROTOCOLS, protocols),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_PROTOCOLS, HTTP | HTTPS) returned error : %d");
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_REDIR_PROTOCOLS, protocols),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_REDIR_PROTOCOLS, HTTP | HTTPS) returned error : %d");
#pragma GCC diagnostic pop
}

void URLLoader::SetProxy(const std::string& host, uint16_t port)
{
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_PROXY, host.c_str()),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_PROXY, host.c_str()) returned error : %d");
    // The port is widened to long, the type libcurl reads for this option.
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_PROXYPORT, static_cast<long>(port)),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_PROXYPORT, port) returned error : %d");
}

// Each call adds one more line, even for a name that is already in the list. The list reaches the
// handle only at the next Get.
void URLLoader::AddHeader(const std::string& name, const std::string& value)
{
    const std::string line = name + ": " + value;
    // On failure libcurl returns null and leaves the list as it was.
    curl_slist* headers = curl_slist_append(m_Data->m_Headers, line.c_str());
    if (headers == nullptr)
    {
        CV_LOG(e_CodeError, e_URLWrapper, "curl_slist_append(m_Data->m_Headers, line) failed for header %s", name.c_str());
        return;
    }
    m_Data->m_Headers = headers;
}

void URLLoader::SetPostData(const std::string& data)
{
    // Both headers join the list like any AddHeader line, so they stay until ResetRequest.
    AddHeader("Content-Type", "application/x-www-form-urlencoded");
    AddHeader("Content-Length", fmt::sprintf("%d", data.size()));
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_POST, 1L),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_POST, 1) returned error : %d");
    // Without the size libcurl would copy only up to the first zero byte, and the request
    // would announce more bytes than it sends.
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size())),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_POSTFIELDSIZE_LARGE, data.size()) returned error : %d");
    // The bytes are copied at this call, so data need not outlive it. The size set just above must
    // come first, because it decides how many bytes are copied.
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_COPYPOSTFIELDS, data.c_str()),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_COPYPOSTFIELDS, data.c_str()) returned error : %d");
}

void URLLoader::SetWriteCallback(URLLoaderCallback callback)
{
    // No libcurl option changes: CurlWriteDataCallback is always registered and reads this field
    // for each chunk.
    m_WriteCallback = callback;
}

void URLLoader::SetHeaderCallback(URLLoaderCallback callback)
{
    m_HeaderCallback = callback;
    // libcurl's header hook is installed at once. If a null callback is set later, the hook stays,
    // and CurlHeaderDataCallback then accepts every header line.
    InstallHeaderCallback();
}

void URLLoader::InstallHeaderCallback()
{
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_HEADERFUNCTION, CurlHeaderDataCallback),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_HEADERFUNCTION, CurlHeaderDataCallback) returned error : %d");
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_WRITEHEADER, this),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_WRITEHEADER, this) returned error : %d");
}

void URLLoader::Pause()
{
    // Pauses both directions at once.
    LogCurlFailure(curl_easy_pause(m_Data->m_Curl, CURLPAUSE_ALL),
                   "curl_easy_pause(m_Data->m_Curl, CURLPAUSE_ALL) returned error : %d");
}

void URLLoader::Resume()
{
    LogCurlFailure(curl_easy_pause(m_Data->m_Curl, CURLPAUSE_CONT),
                   "curl_easy_pause(m_Data->m_Curl, CURLPAUSE_CONT) returned error : %d");
}

// The URL, timeouts, proxy, protocol limits and header callback are kept; only the per-request
// state below is reset.
void URLLoader::ResetRequest()
{
    // libcurl refuses to pause or resume a handle that is not transferring, and such a
    // handle has nothing paused.
    if (m_InTransfer)
        Resume();
    m_WriteCallback = nullptr;
    m_UserValue = 0;
    // The handle lets go of the list before it is freed.
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_HTTPHEADER, NULL),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_HTTPHEADER, NULL) returned error : %d");
    curl_slist_free_all(m_Data->m_Headers);
    m_Data->m_Headers = nullptr;
    LogCurlFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_POST, 0L),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_POST, 0) returned error : %d");
}

// Copies the chunk into a fresh stream, rewinds it to 0 and returns the callback's count. Any
// count other than byteCount makes libcurl stop with a write error. A failed copy returns 0, which
// stops the transfer the same way.
size_t URLLoader::PassToCallback(URLLoaderCallback callback, const char* bytes, size_t byteCount, URLLoader& loader)
{
    IOBuffer data;
    if (byteCount > 0 && data.Write(bytes, byteCount) != byteCount)
        return 0;
    data.Seek(0, e_SeekFromStart);
    return static_cast<size_t>(callback(data, loader));
}

size_t URLLoader::CurlWriteDataCallback(char* bytes, size_t size, size_t count, void* loader)
{
    // libcurl hands over count items of size bytes each; for example, size 1 and count 16384 give
    // 16384 bytes.
    const size_t byteCount = size * count;
    // Without a loader the bytes are reported as taken and dropped.
    if (loader == nullptr)
        return byteCount;
    URLLoader& self = *static_cast<URLLoader*>(loader);
    if (self.m_WriteCallback != nullptr)
        return PassToCallback(self.m_WriteCallback, bytes, byteCount, self);
    // A body that cannot grow any more stops the transfer rather than losing bytes.
    return byteCount == 0 ? 0 : static_cast<size_t>(self.m_Data->m_Body.Write(bytes, byteCount));
}

size_t URLLoader::CurlHeaderDataCallback(char* bytes, size_t size, size_t count, void* loader)
{
    const size_t byteCount = size * count;
    if (loader == nullptr)
        return byteCount;
    URLLoader& self = *static_cast<URLLoader*>(loader);
    // With no header callback, each header line is reported as taken and dropped.
    if (self.m_HeaderCallback == nullptr)
        return byteCount;
    return PassToCallback(self.m_HeaderCallback, bytes, byteCount, self);
}

// A fresh loader gets a 15 second connect timeout and no other option. Redirects are therefore not
// followed: a 301 answer fails the 200 check.
bool URLLoader::DownloadFile(const std::string& url, const std::string& path, bool skipIfExists)
{
    // Only the file's existence is checked; its contents are not looked at.
    if (skipIfExists && FileExists(path, IOFILEFLAG_ExactPath))
        return true;
    URLLoader loader;
    loader.SetConnectTimeout(15);
    if (!loader.Get(url) || loader.GetResponseCode() != 200)
        return false;
    // A body that could not be saved is no download: the caller would go on without the file.
    return loader.GetBody().SaveToFile(path.c_str(), IOFILEFLAG_ExactPath);
}
}  // namespace cv
