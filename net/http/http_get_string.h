#pragma once
// cc::HTTPGetString: a URL's body as text, with retries and an optional
// not-modified check. It never throws: failures end in an empty body and,
// when errorText is given, a text naming each failure and the URL.
//
//   CCString error;
//   CCString body;
//   cc::HTTPClient client;
//   client.userAgent = "Kestrel Player/1.0.3.154";
//   cc::HTTPGetString(&error, client, body, "http://127.0.0.1:8642/plugin/x.ver", nullptr, 5);
//
// Attempts: maxRetries + 1. A 3xx or 4xx ends the call at once; a 5xx is
// retried after attempt x 1000 ms (0, 1, 2, ... s); an OverLimit refusal is
// not retried; anything else is retried at once. Once an armed
// cc::NetworkDeadline has passed, no attempt or wait begins (the text then
// ends in kDeadlinePassed). With lastModified given and non-zero, a HEAD
// comes first, and a matching Last-Modified answers "not modified" (an empty
// body) without GET.

#include <cstdint>

#include "common/cc_string.h"
#include "net/http/fetch_attempts.h"
#include "net/http/http_client.h"

namespace cc {

// What went wrong in one call.
struct HTTPFetchStatus {
  CCString message;  // what() + " - " + URL, for every failed attempt
  CCString description;
  CCString URL;
  uint32_t peerAddress = 0;  // IPv4, host byte order
  int32_t statusCode = 0;
};

CCString HTTPGetString(CCString* errorText, HTTPClient& client, CCString& body, const CCString& url,
                       int64_t* lastModified, int maxRetries);

}  // namespace cc
