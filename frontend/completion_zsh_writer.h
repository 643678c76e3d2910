#pragma once
// The zsh completion function _q7vc, written from the CompletionModel for
// the completion system (compinit) to load from fpath.

#include <string>

#include "frontend/completion_model.h"

namespace q7vc {

class CompletionZshWriter {
public:
    static std::string script(const CompletionModel& model);
};

}  // namespace q7vc
