#include "net/http/http_get_string.h"

#include <exception>

#include "net/socket/network_deadline.h"

namespace cc {
namespace {

using Unhandled = HTTP::Exception::UnhandledResponse;
using OverLimit = HTTP::Exception::UnexpectedResponse::OverLimit;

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
  int64_t known = lastModified ? *lastModified : 0;
  if (lastModified) *lastModified = 0;

  body.Clear();
  bool done = false;
  for (int attempt = 0; attempt <= maxRetries && !done; ++attempt) {
    if (NetworkDeadline::HasPassed()) {
      RecordOther(status, kDeadlinePassed, url);
      break;
    }
    if (attempt > 0) client.Close();
    try {
      if (known != 0) {
        client.Request("HEAD", url);
        client.WaitForHeaders();
        if (client.responseInfo.lastModified == known) {
          *lastModified = known;
          body.Clear();
          status = HTTPFetchStatus();
          done = true;
          break;
        }
      }
      client.Request("GET", url);
      body = client.Body();
      if (lastModified) {
        client.WaitForHeaders();
        *lastModified = client.responseInfo.lastModified;
      }
      status = HTTPFetchStatus();
      done = true;
    } catch (const Unhandled::Redirection& e) {
      RecordUnhandled(status, e, url);
      body.Clear();
      done = true;
    } catch (const Unhandled::ClientError& e) {
      RecordUnhandled(status, e, url);
      body.Clear();
      done = true;
    } catch (const Unhandled::ServerError& e) {
      RecordUnhandled(status, e, url);
      body.Clear();
      NetworkDeadline::Pause(static_cast<uint32_t>(attempt) * 1000);
    } catch (const OverLimit& e) {
      // The same request would only bring the same again.
      RecordOther(status, e.what(), url);
      body.Clear();
      done = true;
    } catch (const std::exception& e) {
      RecordOther(status, e.what(), url);
      body.Clear();
    } catch (...) {
      RecordOther(status, "Unknown exception", url);
      body.Clear();
    }
  }

  if (errorText) *errorText = status.message;
  return body;
}

}  // namespace cc
