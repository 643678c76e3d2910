#pragma once
// The manual page q7vc(1) in man(7) format, written from the CompletionModel
// so that its command list, usage blocks and flags are the program's own.

#include <string>

#include "frontend/completion_model.h"

namespace q7vc {

class ManPageWriter {
public:
    // version: the program's version, shown in the page's footer.
    static std::string page(const CompletionModel& model, const std::string& version);

    // Text for a roff line: backslashes and dashes escaped, and a leading
    // "." or "'" kept from being read as a request.
    static std::string escape(const std::string& text);
};

}  // namespace q7vc
