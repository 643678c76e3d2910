#pragma once
// The rules for setting names: how names compare, which names the client
// knows, and which names and values may be stored at all.

#include "support/strings/str_ptr.h"

// Equal lengths and equal bytes under CaseMode.
bool SettingNamesEqual(const StrPtr& a, const StrPtr& b);
bool SettingNamesEqual(const StrPtr& a, const char* b);

// Equal ignoring ASCII case, whatever CaseMode says.
bool SettingNamesEqualFolded(const StrPtr& a, const StrPtr& b);
bool SettingNamesEqualFolded(const StrPtr& a, const char* b);

// True for a name that starts with "Q7" but is neither one of the names the
// client knows nor of the form "Q7_..._CHARSET" (all under CaseMode): a
// likely typing error, or a comment line without '#' in column 1.
bool IsUnrecognizedSettingName(const StrPtr& name);

// A stored line is name=value: a name must be non-empty and hold no "=",
// and neither may hold a line break or a NUL, which would plant further
// settings or cut the line short.
bool IsStorableSettingName(const StrPtr& name);
bool IsStorableSettingValue(const StrPtr& value);
