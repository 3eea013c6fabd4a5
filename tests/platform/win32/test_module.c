/* A library for the loader's tests: one function, exported under its plain
   name. */
__declspec(dllexport) int TestModuleAnswer(void) { return 42; }
