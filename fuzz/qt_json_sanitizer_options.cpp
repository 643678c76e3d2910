// Sanitizer defaults of the fuzz targets that parse JSON through Qt. Qt's
// JSON parser leaks inside itself (see scripts/lsan.supp), and the
// suppression only matches with whole allocation stacks because Qt is built
// without frame pointers. The slow unwinder that gives them cuts a target's
// speed to about a third, so only these targets carry it.

extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
