#pragma once
// One libcurl easy handle: blocking HTTP transfers on the calling thread, one after
// another, the body of each collected in a memory stream that is kept zero-terminated.
//
// A loader belongs to one thread; parallel requests use one loader per thread. Every
// loader sets CURLOPT_NOSIGNAL when it is made: without it libcurl times out name
// look-ups with SIGALRM, which is not safe once more than one thread runs a transfer.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace cv
{
class IOBuffer;
class URLLoader;

// Gets the received bytes as a stream positioned at 0 and returns how many it took;
// taking fewer than it got stops the transfer.
using URLLoaderCallback = uint64_t (*)(IOBuffer& data, URLLoader& loader);

// What became of the last transfer.
enum URLLoaderStatus : int32_t
{
    e_URLStatusNone = 0,
    e_URLStatusSuccess = 1,
    e_URLStatusProxyNotResolved = 2,
    e_URLStatusHostNotResolved = 3,
    e_URLStatusCouldNotConnect = 4,
    e_URLStatusFailed = 5,
};

class URLLoader
{
public:
    URLLoader();
    ~URLLoader();
    URLLoader(const URLLoader&) = delete;
    URLLoader& operator=(const URLLoader&) = delete;

    // Runs one transfer; an empty url repeats the previous one. True when the transfer
    // completed, whatever the HTTP status: callers that care ask GetResponseCode.
    bool Get(const std::string& url);

    // The body of the last transfer followed by a zero byte; "" before any.
    const char* GetBodyData() const;
    IOBuffer& GetBody();
    std::string GetBodyAsString() const;
    // 0 when libcurl has no code to report.
    int32_t GetResponseCode() const;
    // A URLLoaderStatus.
    int32_t GetStatus() const { return m_Status; }
    // libcurl's own words on why the last transfer failed.
    std::string GetErrorMessage() const;

    void SetUrl(const std::string& url);
    void SetConnectTimeout(long seconds);
    // The whole transfer, connection included.
    void SetTimeout(long seconds);
    void SetLowSpeedLimit(long bytesPerSec);
    void SetLowSpeedTime(long seconds);
    void SetMaxReceiveSpeed(int64_t bytesPerSecond);
    void SetMaxRedirects(long redirects);
    void EnableFollowLocation();
    void DisableProgress();
    void EnableNoSignal();
    void SetUserAgent(const std::string& userAgent);
    void SetSslVerifyPeer(bool verify);
    void RestrictToHttp();
    // http:// and https:// only, also for redirects.
    void RestrictToWeb();
    void SetProxy(const std::string& host, uint16_t port);

    // Sent with every later request until ResetRequest.
    void AddHeader(const std::string& name, const std::string& value);
    // Makes the next requests POSTs of exactly these bytes (zero bytes included).
    void SetPostData(const std::string& data);
    // With a write callback the body stream stays empty: the callback gets the bytes.
    void SetWriteCallback(URLLoaderCallback callback);
    void SetHeaderCallback(URLLoaderCallback callback);
    void SetUserValue(uint64_t value) { m_UserValue = value; }
    uint64_t GetUserValue() const { return m_UserValue; }
    // While set, the progress callback asks libcurl to stop; libcurl calls it only
    // while progress reporting is on (CURLOPT_NOPROGRESS 0), which no setter here turns on.
    void SetAbort(bool abort) { m_Abort.store(abort, std::memory_order_relaxed); }
    bool IsAbortSet() const { return m_Abort.load(std::memory_order_relaxed); }

    void Pause();
    void Resume();
    // Back to a plain GET: no extra headers, no post data, no write callback, user value 0.
    void ResetRequest();

    // Saves the body to path (folders created) when the answer is 200; with skipIfExists
    // an existing file is kept and counts as done. True only when the file is there.
    static bool DownloadFile(const std::string& url, const std::string& path, bool skipIfExists);

private:
    struct Data;

    static size_t CurlWriteDataCallback(char* bytes, size_t size, size_t count, void* loader);
    static size_t CurlHeaderDataCallback(char* bytes, size_t size, size_t count, void* loader);
    static size_t PassToCallback(URLLoaderCallback callback, const char* bytes, size_t byteCount, URLLoader& loader);
    void InstallHeaderCallback();

    std::unique_ptr<Data> m_Data;
    URLLoaderCallback m_WriteCallback = nullptr;
    URLLoaderCallback m_HeaderCallback = nullptr;
    uint64_t m_UserValue = 0;
    std::atomic<bool> m_Abort{false};
    int32_t m_Status = e_URLStatusNone;
    // Set while curl_easy_perform runs: outside a transfer nothing can be paused.
    bool m_InTransfer = false;
};
}  // namespace cv
