// Arbitrary setting texts for the tunable table: every row must stay within
// its limits and on its multiple, and nothing may crash or overflow.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/tunables/tunable_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TunableRow builtIn[TunableRowCount + 1];
    static const bool saved = (std::memcpy(builtIn, TunableTable, sizeof builtIn), true);
    (void)saved;
    std::memcpy(TunableTable, builtIn, sizeof builtIn);

    const char* text = reinterpret_cast<const char*>(data);
    const int32_t length = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
    IsTunableName(text, length);
    ApplyTunableList(text, length);
    const std::string terminated(text, size);
    ApplyTunableSetting(terminated.c_str());

    for (int row = 0; row < TunableRowCount; ++row) {
        const TunableRow& r = TunableTable[row];
        if (r.value < r.min || r.value > r.max || r.value % r.multiple != 0) {
            std::abort();
        }
        if (r.isSet == 0 && r.value != builtIn[row].value) {
            std::abort();
        }
        if (r.saved != builtIn[row].value) {
            std::abort();
        }
    }
    return 0;
}
