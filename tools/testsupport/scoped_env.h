#pragma once
// Sets or unsets a variable of the process environment for one scope and
// puts the earlier state back afterwards.

#include <optional>
#include <string>

namespace q7vc::testsupport {

class ScopedEnv {
public:
    // A null value unsets the variable; an empty one sets it empty.
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace q7vc::testsupport
