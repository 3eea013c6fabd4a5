# find_package(VeltranePlugin): the plug-in interface header as the INTERFACE
# target Veltrane::plugin (`#include <plg_api.h>`).
include("${CMAKE_CURRENT_LIST_DIR}/VeltranePluginTargets.cmake")
