/*
 * Starts the python script by its source-tree path, passing one scenario.
 */
#include "rpc/testing/script_peer.h"

namespace q7vc::testing {

bool ScriptPeer::Start(const std::string& scenario) {
    return process_.Start({"python3", Q7VC_SOURCE_DIR "/rpc/testing/script_peer.py", scenario});
}

}  // namespace q7vc::testing
