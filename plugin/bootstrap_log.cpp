/*
 * Passes bootstrap messages to the run's log and keeps the latest failure in one process-wide
 * string until Forget empties it.
 */
#include "plugin/bootstrap_log.h"

#include <string>

#include "platform/log_file.h"

namespace bootstrap_log {
namespace {

std::string last_failure;

}  // namespace

void Note(const CCString& text) { platform::log_file::Append(text.GetText()); }

void Failure(const CCString& reason) {
  Note(reason);
  last_failure = platform::log_file::WithoutCredentials(reason.GetText());
  // CR LF becomes two spaces, so the length stays.
  for (char& c : last_failure)
    if (c == '\r' || c == '\n') c = ' ';
}

CCString LastFailure() { return CCString(last_failure.c_str()); }

void Forget() { last_failure.clear(); }

}  // namespace bootstrap_log
