#pragma once

#include <ostream>

#include "frontend/command_message.h"

namespace q7vc {

// The short help shown for -h and -?.
void printShortHelp(std::ostream& out);

// The list of commands shown for "help" alone.
void printCommandList(std::ostream& out);

// The usage block of one command, generated from its schema.
void printUsage(std::ostream& out, const CommandMessage& command);

// One argument's usage form, by its enforcement.
void formatArgument(std::ostream& out, const CommandArgument& argument);

}  // namespace q7vc
