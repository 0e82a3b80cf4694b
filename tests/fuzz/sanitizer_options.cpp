// The sanitizers' start-up options for the fuzz harnesses. The C++ runtime comes ahead of
// the sanitizers' shared runtime among the libraries a harness needs; it replaces none of
// the functions the sanitizers catch (the C library, which does, comes after).
extern "C" const char* __asan_default_options() { return "verify_asan_link_order=0"; }
