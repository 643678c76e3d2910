#pragma once
// Texts reported with severity error and no catalog code (code 0x30000000).
// They belong to no catalog and share one code, so they cannot be told apart
// by code; only their texts differ.

#include "support/messages/catalog_entry.h"

namespace MsgAdHoc {

#define MSG Q7VC_MESSAGE_CONSTANT
#include "support/messages/ad_hoc.def"
#undef MSG

inline constexpr CatalogEntry kAll[] = {
#define MSG Q7VC_MESSAGE_ENTRY
#include "support/messages/ad_hoc.def"
#undef MSG
};

}  // namespace MsgAdHoc
