#include "trust/fetch_url.h"

#include <atomic>
#include <cstdlib>
#include <exception>

#include "build_config.h"
#include "net/http/http.h"
#include "net/http/http_get_string.h"
#include "net/http/url.h"
#include "net/socket/network_deadline.h"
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
  using Unhandled = cc::HTTP::Exception::UnhandledResponse;
  using OverLimit = cc::HTTP::Exception::UnexpectedResponse::OverLimit;
  CCString local_error;
  CCString& error = errorText ? *errorText : local_error;
  url = cc::EscapeURL(url);
  int64_t known = 0;
  if (lastModified) {
    known = *lastModified;
    *lastModified = 0;
  }
  bool busting = false;
  for (int attempt = 0; attempt <= retries; ++attempt) {
    if (cc::NetworkDeadline::HasPassed()) {
      Fail(error, cc::kDeadlinePassed, url);
      break;
    }
    try {
      cc::HTTPClient client;
      PrepareDownloadClient(client);
      client.bodyLimit = BodyLimitFor(key);
      client.reportCallback = reportCallback;
      client.reportUser = reportContext;
      if (known != 0) {
        client.Request("HEAD", url);
        client.WaitForHeaders();
        if (client.responseInfo.lastModified == known) {
          *lastModified = known;
          return CCString();
        }
      }
      client.Request("GET", url);
      CCString body = client.Body();
      if (lastModified) {
        client.WaitForHeaders();
        *lastModified = client.responseInfo.lastModified;
      }
      if (!key) return body;
      CCString payload = VerifySignature(*key, body);
      if (!payload.IsEmpty()) {
        error.Clear();
        return payload;
      }
      error = CCString("Signature check failed");
      BustCache(url, busting);
    } catch (const Unhandled::Redirection& e) {
      Fail(error, e.what(), url);
      return CCString();
    } catch (const Unhandled::ServerError& e) {
      Fail(error, e.what(), url);
      cc::NetworkDeadline::Pause(static_cast<uint32_t>(attempt) * 1000);
    } catch (const Unhandled::ClientError& e) {
      Fail(error, e.what(), url);
      return CCString();
    } catch (const Unhandled& e) {
      Fail(error, e.what(), url);
      BustCache(url, busting);
    } catch (const OverLimit& e) {
      // Asked again, a hostile server would only send the same again.
      Fail(error, e.what(), url);
      return CCString();
    } catch (const std::exception& e) {
      Fail(error, e.what(), url);
    } catch (...) {
      Fail(error, "Unknown exception", url);
    }
  }
  return CCString();
}
