#pragma once
// The attempts of a whole-body fetch, shared by cc::HTTPGetString and
// FetchURL: one attempt (a conditional HEAD, the GET, the Last-Modified
// rule) and the loop of attempts with the failures that end it, wait, or
// go on. What the two do differently (the client of each attempt, the
// error texts, cache-busting) comes in through the callbacks.
//
//   FetchAttempts(retries,
//       [&](int attempt) { FetchOnce(client, url, known, lastModified, body); return FetchEnd::kDone; },
//       [&](const FetchFailure& failure) { error = failure.what; });
//
// Failures, by what ended the attempt:
//   3xx, 4xx, OverLimit      => no further attempt
//   5xx                      => wait attempt x 1000 ms, then the next
//   anything else            => the next attempt at once
// Once an armed cc::NetworkDeadline has passed, no attempt or wait begins:
// the failure is kDeadlinePassed.

#include <cstdint>
#include <functional>

#include "common/cc_string.h"
#include "net/http/http_client.h"

namespace cc {

inline constexpr const char kDeadlinePassed[] = "Network time limit reached";

enum class FetchEnd {
  kDone,  // a body, or "not modified": no further attempt
  kNext,  // the attempt did not succeed (a bad signature): the next one
};

enum class Fetched { kNotModified, kBody };

// One conditional attempt. With `known` not 0 a HEAD comes first; a
// Last-Modified equal to it is "not modified": *lastModified := known and an
// empty body, without GET. Otherwise GET and the whole body; with
// lastModified given it receives the response's Last-Modified time.
Fetched FetchOnce(HTTPClient& client, const CCString& url, int64_t known, int64_t* lastModified,
                  CCString& body);

struct FetchFailure {
  enum Kind {
    kRedirection,
    kClientError,
    kServerError,
    kOtherStatus,  // an unhandled status outside 3xx to 5xx
    kOverLimit,
    kOther,  // any other failure, kDeadlinePassed included
  };
  Kind kind;
  const char* what;  // what(), "Unknown exception" or kDeadlinePassed
  // The status exception for the status kinds, else null.
  const HTTP::Exception::UnhandledResponse* status;
};

// Runs attempt(0), attempt(1), ... up to `retries` (retries + 1 in all) as
// above; every failure goes to onFailure before the loop goes on or ends.
void FetchAttempts(int retries, const std::function<FetchEnd(int attempt)>& attempt,
                   const std::function<void(const FetchFailure&)>& onFailure);

}  // namespace cc
