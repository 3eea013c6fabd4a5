/* A desktop module that answers with a table of another version, whatever
 * it is asked for: the program must not use it. */
#include "platform/gtk/desktop_module_abi.h"

static const VeltraneDesktopTable table = {.version = VELTRANE_DESKTOP_ABI_VERSION + 1,
                                           .size = sizeof(VeltraneDesktopTable)};

__attribute__((visibility("default"))) const VeltraneDesktopTable* VeltraneDesktopModule(uint32_t version) {
  (void)version;
  return &table;
}
