#pragma once
// The front end's usage lines, code 0 (severity 0).
// They belong to no catalog and share one code, so they cannot be told apart
// by code; only their texts differ.

#include "support/messages/catalog_entry.h"

namespace MsgFrontEnd {

#define MSG Q7VC_MESSAGE_CONSTANT
#include "support/messages/front_end.def"
#undef MSG

inline constexpr CatalogEntry kAll[] = {
#define MSG Q7VC_MESSAGE_ENTRY
#include "support/messages/front_end.def"
#undef MSG
};

}  // namespace MsgFrontEnd
