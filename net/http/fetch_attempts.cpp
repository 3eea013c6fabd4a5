/*
 * Fetches a whole body with a bounded number of attempts. FetchAttempts runs the caller's attempt
 * callback, which may use FetchOnce for the requests themselves, and sorts whatever it throws into
 * a FetchFailure that goes to the other callback. The exception's type alone decides whether the
 * loop ends, waits or goes on.
 */
#include "net/http/fetch_attempts.h"

#include <exception>

#include "net/socket/network_deadline.h"

namespace cc {
namespace {

using Unhandled = HTTP::Exception::UnhandledResponse;
using OverLimit = HTTP::Exception::UnexpectedResponse::OverLimit;

constexpr uint32_t kServerErrorWaitStepMs = 1000;

}  // namespace

Fetched FetchOnce(HTTPClient& client, const CCString& url, int64_t known, int64_t* lastModified,
                  CCString& body) {
  // lastModified may be null only when known is 0, since the "not modified" branch writes through
  // it unchecked.
  if (known != 0) {
    client.Request("HEAD", url);
    client.WaitForHeaders();
    if (client.responseInfo.lastModified == known) {
      *lastModified = known;
      body.Clear();
      return Fetched::kNotModified;
    }
  }
  client.Request("GET", url);
  body = client.Body();
  if (lastModified) {
    client.WaitForHeaders();  // already complete: only the time is taken
    *lastModified = client.responseInfo.lastModified;
  }
  return Fetched::kBody;
}

void FetchAttempts(int retries, const std::function<FetchEnd(int attempt)>& attempt,
                   const std::function<void(const FetchFailure&)>& onFailure) {
  // With retries 2 the indexes are 0, 1 and 2; a negative count makes no attempt and reports
  // nothing.
  for (int index = 0; index <= retries; ++index) {
    if (NetworkDeadline::HasPassed()) {
      onFailure({FetchFailure::kOther, kDeadlinePassed, nullptr});
      return;
    }
    try {
      // kNext moves on without calling onFailure, so a caller that returns it must record the
      // reason itself.
      if (attempt(index) == FetchEnd::kDone) return;
    } catch (const Unhandled::Redirection& e) {
      // The handlers go from derived to base type; Unhandled placed earlier would swallow the
      // redirection, server and client cases. The text and the status pointer belong to the caught
      // exception, so onFailure must copy what it wants to keep.
      onFailure({FetchFailure::kRedirection, e.what(), &e});
      return;
    } catch (const Unhandled::ServerError& e) {
      onFailure({FetchFailure::kServerError, e.what(), &e});
      // Index 0 waits 0 ms, index 1 waits 1000 ms and index 2 waits 2000 ms.
      NetworkDeadline::Pause(static_cast<uint32_t>(index) * kServerErrorWaitStepMs);
    } catch (const Unhandled::ClientError& e) {
      onFailure({FetchFailure::kClientError, e.what(), &e});
      return;
    } catch (const Unhandled& e) {
      onFailure({FetchFailure::kOtherStatus, e.what(), &e});
    } catch (const OverLimit& e) {
      // Asked again, a hostile server would only send the same again.
      onFailure({FetchFailure::kOverLimit, e.what(), nullptr});
      return;
    } catch (const std::exception& e) {
      onFailure({FetchFailure::kOther, e.what(), nullptr});
    } catch (...) {
      onFailure({FetchFailure::kOther, "Unknown exception", nullptr});
    }
  }
}

}  // namespace cc
