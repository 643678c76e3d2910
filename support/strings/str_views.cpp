/*
 * Both number views let TextOps::FormatInt64 write backwards from the end of a buffer, then take
 * the length as the distance from the first character to the NUL in the last byte.
 */
#include "support/strings/str_views.h"

#include "support/strings/text_ops.h"

StrInt::StrInt(int64_t value) {
    text = TextOps::FormatInt64(value, buffer + sizeof buffer);
    length = static_cast<int32_t>(buffer + sizeof buffer - 1 - text);
}

StrIndexedName::StrIndexedName(const StrPtr& name, int64_t index) {
    Build(name.Chars(), name.Len(), index);
}

StrIndexedName::StrIndexedName(const char* name, int64_t index) {
    Build(name ? name : "", name ? static_cast<int32_t>(std::strlen(name)) : 0, index);
}

void StrIndexedName::Build(const char* name, int32_t nameLength, int64_t index) {
    char digits[24];
    const char* first = TextOps::FormatInt64(index, digits + sizeof digits);
    const int32_t digitCount = static_cast<int32_t>(digits + sizeof digits - 1 - first);
    // The digits and the NUL claim their bytes before the name does: index 12345 leaves 64 - 1 - 5
    // = 58 bytes for it.
    const int32_t room = kBufferSize - 1 - digitCount;
    const int32_t kept = nameLength < 0 ? 0 : (nameLength < room ? nameLength : room);
    std::memcpy(buffer, name, static_cast<size_t>(kept));
    std::memcpy(buffer + kept, first, static_cast<size_t>(digitCount) + 1);
    text = buffer;
    length = kept + digitCount;
}
