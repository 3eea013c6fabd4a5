#pragma once
// What the bootstrap tells the run's log (platform/log_file.h): each
// request with its answer or failure, the trust decision, the signature
// result and which copy was chosen and why. The last failure's reason is
// kept for the error box of a plug-in that could not be loaded.
//
//   bootstrap_log::Note("Version file http://h/plugin/npvtxact.dll.ver: 151");
//   bootstrap_log::Failure("Untrusted package host: ...");
//   bootstrap_log::LastFailure();   // "Untrusted package host: ..."

#include "common/cc_string.h"

namespace bootstrap_log {

void Note(const CCString& text);
// Notes `reason` and keeps it as the last failure's.
void Failure(const CCString& reason);
// One line; "" when nothing failed since the last Forget.
CCString LastFailure();
void Forget();

}  // namespace bootstrap_log
