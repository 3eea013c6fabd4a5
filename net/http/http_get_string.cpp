/*
 * Fetches a URL's body by handing FetchAttempts two callbacks, one that runs a fetch on the
 * caller's client and one that records a failure. Both work on the same status record: failures
 * append their text to it and a success empties it, so errorText stays empty when a retry
 * succeeds.
 */
#include "net/http/http_get_string.h"

#include "net/http/fetch_attempts.h"

namespace cc {
namespace {

using Unhandled = HTTP::Exception::UnhandledResponse;

// The message grows with each failure, while the other fields describe the latest one.
void RecordUnhandled(HTTPFetchStatus& status, const Unhandled& e, const CCString& url) {
  status.description = e.GetDescription();
  status.URL = url;
  status.peerAddress = e.GetError().GetAddress();
  status.statusCode = e.GetStatusCode();
  status.message.Append(e.what());
  status.message.Append(" - ");
  status.message.Append(url);
}

void RecordOther(HTTPFetchStatus& status, const char* what, const CCString& url) {
  status.description = what;
  status.URL = url;
  status.peerAddress = 0;
  status.statusCode = 0;
  status.message.Append(what);
  status.message.Append(" - ");
  status.message.Append(url);
}

}  // namespace

CCString HTTPGetString(CCString* errorText, HTTPClient& client, CCString& body, const CCString& rawURL,
                       int64_t* lastModified, int maxRetries) {
  CCString url = EscapeURL(rawURL);
  HTTPFetchStatus status;
  // Saved before the caller's value is zeroed, since each attempt compares with the original date.
  int64_t known = lastModified ? *lastModified : 0;
  if (lastModified) *lastModified = 0;

  body.Clear();
  FetchAttempts(
      maxRetries,
      [&](int attempt) {
        if (attempt > 0) client.Close();  // one client for every attempt, on a fresh connection
        FetchOnce(client, url, known, lastModified, body);
        status = HTTPFetchStatus();
        return FetchEnd::kDone;
      },
      [&](const FetchFailure& failure) {
        // Only for these kinds is failure.status dereferenced.
        const bool told = failure.kind == FetchFailure::kRedirection ||
                          failure.kind == FetchFailure::kClientError ||
                          failure.kind == FetchFailure::kServerError;
        if (told) {
          RecordUnhandled(status, *failure.status, url);
        } else {
          RecordOther(status, failure.what, url);
        }
        // Drops what a broken attempt had received, so no partial body is returned.
        body.Clear();
      });

  if (errorText) *errorText = status.message;
  return body;
}

}  // namespace cc
