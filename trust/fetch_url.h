#pragma once
// FetchURL: the one way the system fetches a file it will trust. It reads a
// URL's whole body over HTTP with retries and, given a public key, accepts
// it only when its signature verifies, returning the payload without the
// signature block. It never throws: failures end in an empty result and an
// error text.
//
// Attempts: retries + 1, each with its own client and connection.
//   3xx, 4xx                 => stop at once
//   5xx                      => wait attempt x 1000 ms, retry the same URL
//   other unhandled status   => cache-buster, retry
//   bad signature            => "Signature check failed", cache-buster, retry
//   a head or body over the limits (OverLimit) => stop at once
//   anything else            => retry the same URL at once
// Once an armed cc::NetworkDeadline has passed, no attempt or wait begins.
//
// The body may be at most kURLCertLimit bytes for URLCertSigningKey, and
// build_config::kMaxPluginSize for the package key (or no key).
// The cache-buster appends "?cb=" (or "&cb=") once, then one letter "A".."P"
// per cache-busted retry.

#include <cstdint>

#include "common/cc_string.h"
#include "net/http/http_client.h"
#include "trust/rsa_public_key.h"

inline constexpr const char kUserAgent[] = "Kestrel Player/1.0.3.154";
inline constexpr int32_t kURLCertLimit = 1048576;

CCString FetchURL(CCString url, CCString* errorText, const RSAPublicKey* key, int retries,
                  cc::HTTPClient::ReportCallback reportCallback, void* reportContext, int64_t* lastModified);

// The connect, send and receive time-out of every client the trusted
// downloads make (30000 ms). Tests shorten it; nothing else changes it.
int32_t GetDownloadTimeoutMs();
void SetDownloadTimeoutMs(int32_t milliseconds);
// The window of the low-speed limit of those clients (30000 ms); tests
// shorten it.
int32_t GetDownloadLowSpeedTimeMs();
void SetDownloadLowSpeedTimeMs(int32_t milliseconds);

// Applies the user agent, the download time-out and the low-speed window to
// a new client.
void PrepareDownloadClient(cc::HTTPClient& client);
