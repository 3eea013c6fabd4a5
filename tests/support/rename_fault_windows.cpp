// The Windows form of rename_fault.cpp: there is no system-call filter to
// cut renames off, so the check is unavailable (the tests skip, saying so).
#include "tests/support/rename_fault.h"

namespace testing_support {

int RunWithRenameFault(RenameFault, const std::function<int()>&) { return kRenameFaultUnavailable; }

}  // namespace testing_support
