#include "trust/fetch_url.h"

#include <atomic>
#include <cstdlib>
#include <utility>

#include "build_config.h"
#include "common/stage_times.h"
#include "net/http/fetch_attempts.h"
#include "net/http/url.h"
#include "trust/signing_keys.h"
#include "trust/verify_signature.h"

namespace {

std::atomic<int32_t> download_timeout_ms{30000};
std::atomic<int32_t> low_speed_time_ms{30000};

// A url.cert is a short list of host suffixes; everything else signed is a
// package or the plug-in itself.
int32_t BodyLimitFor(const RSAPublicKey* key) {
  return key == &URLCertSigningKey ? kURLCertLimit : build_config::kMaxPluginSize;
}

// Appends the cache-buster: "?cb=" or "&cb=" the first time, then one more
// letter from "A" to "P" each time.
void BustCache(CCString& url, bool& started) {
  if (!started) {
    url.Append(url.Contains("?") ? "&" : "?");
    url.Append("cb=");
    started = true;
  }
  // Any letter will do: the URL grows by one each time, which defeats a cache.
  url.Append(static_cast<char>('A' + (std::rand() & 15)));  // NOLINT(cert-msc50-cpp): see above
}

void Fail(CCString& error, const char* what, const CCString& url) {
  error = CCString(what);
  error.Append(" - ");
  error.Append(url);
}

}  // namespace

int32_t GetDownloadTimeoutMs() { return download_timeout_ms.load(); }
void SetDownloadTimeoutMs(int32_t milliseconds) { download_timeout_ms.store(milliseconds); }
int32_t GetDownloadLowSpeedTimeMs() { return low_speed_time_ms.load(); }
void SetDownloadLowSpeedTimeMs(int32_t milliseconds) { low_speed_time_ms.store(milliseconds); }

void PrepareDownloadClient(cc::HTTPClient& client) {
  client.userAgent = kUserAgent;
  int32_t timeout = GetDownloadTimeoutMs();
  client.connectTimeoutMs = timeout;
  client.sendTimeoutMs = timeout;
  client.receiveTimeoutMs = timeout;
  client.lowSpeedTimeMs = GetDownloadLowSpeedTimeMs();
}

CCString FetchURL(CCString url, CCString* errorText, const RSAPublicKey* key, int retries,
                  cc::HTTPClient::ReportCallback reportCallback, void* reportContext, int64_t* lastModified) {
  CCString local_error;
  CCString& error = errorText ? *errorText : local_error;
  url = cc::EscapeURL(url);
  int64_t known = 0;
  if (lastModified) {
    known = *lastModified;
    *lastModified = 0;
  }
  bool busting = false;
  CCString result;
  cc::FetchAttempts(
      retries,
      [&](int /*attempt*/) {
        cc::HTTPClient client;  // each attempt has its own client and connection
        PrepareDownloadClient(client);
        client.bodyLimit = BodyLimitFor(key);
        client.reportCallback = reportCallback;
        client.reportUser = reportContext;
        // The package's download and check are stages of their own; a
        // url.cert's count in the trust check's.
        const bool package = key == &PackageSigningKey;
        CCString body;
        cc::Fetched fetched;
        {
          StageTime stage(package ? "package-fetch" : nullptr);
          fetched = cc::FetchOnce(client, url, known, lastModified, body);
        }
        if (fetched == cc::Fetched::kNotModified) {
          return cc::FetchEnd::kDone;  // the caller's copy is current; the error text is left alone
        }
        if (!key) {
          result = std::move(body);
          return cc::FetchEnd::kDone;
        }
        // Handed over, not shared: the payload is the body cut short in place.
        CCString payload;
        {
          StageTime stage(package ? "verify" : nullptr);
          payload = VerifySignature(*key, std::move(body));
        }
        if (!payload.IsEmpty()) {
          error.Clear();
          result = std::move(payload);
          return cc::FetchEnd::kDone;
        }
        error = CCString("Signature check failed");
        BustCache(url, busting);
        return cc::FetchEnd::kNext;
      },
      [&](const cc::FetchFailure& failure) {
        Fail(error, failure.what, url);
        if (failure.kind == cc::FetchFailure::kOtherStatus) BustCache(url, busting);
      });
  return result;
}
