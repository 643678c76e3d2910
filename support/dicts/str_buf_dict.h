#pragma once
// A dictionary that owns copies of its names and values.

#include "support/dicts/entry_list.h"

class StrBufDict : public EntryListDict<StrBuf> {};
