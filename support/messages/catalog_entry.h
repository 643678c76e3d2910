#pragma once
// The building blocks of the message catalogs. Each catalog is one X-macro
// table (a .def file of MSG(name, code, text) rows) included twice by its
// header: once for a named constant per message, once for the list of all of
// them. Code names a message by its constant, e.g. MsgNet::TcpSendFailed;
// the lists serve lookups by code and the consistency checks.

#include <cstddef>

#include "support/messages/message_def.h"

// One message of a catalog with the name its constant has in code.
struct CatalogEntry {
    const char* name;
    const MessageDef* def;
};

// Row expanders for the .def tables, selected with "#define MSG ..." around
// each include.
#define Q7VC_MESSAGE_CONSTANT(name, code, text) inline constexpr MessageDef name{code, text};
#define Q7VC_MESSAGE_ENTRY(name, code, text) CatalogEntry{#name, &name},
