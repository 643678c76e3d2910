#pragma once
// A dictionary of views: it stores the caller's pointers and lengths, and the
// caller keeps the bytes alive.

#include "support/dicts/entry_list.h"

class StrPtrDict : public EntryListDict<StrPtr> {};
