#pragma once
// The bash completion script of q7vc, written from the CompletionModel.

#include <string>

#include "frontend/completion_model.h"

namespace q7vc {

class CompletionBashWriter {
public:
    // The whole script: the function _q7vc and its "complete" line.
    static std::string script(const CompletionModel& model);
};

}  // namespace q7vc
