# Values the system fixes at build time. The defaults make the program and its
# tests work on one development machine.
set(UPDATE_HOST "127.0.0.1:8642" CACHE STRING "host[:port] of the update server")
set(PLUGIN_CLSID "5F3A7C21-9B4E-4D8A-A6C2-1E0B7D93F4A8" CACHE STRING
  "registered class identifier of the plug-in (development value)")
