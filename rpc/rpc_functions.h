#pragma once
// The functions every connection answers: compression switches, "echo",
// the flow-control pair "flush1"/"flush2", "protocol", "release" and
// "release2".

struct RpcDispatch;

// The table, ended by an entry whose name is null.
const RpcDispatch* RpcOwnFunctions();
