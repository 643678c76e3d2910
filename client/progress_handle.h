#pragma once
// A progress report the server opened under a handle: the reporter the
// user interface made for it. A report the server never ended ends as
// failed when its command does.

#include <memory>

#include "client/client_handle_table.h"
#include "client/client_progress.h"

class ProgressHandle : public ClientHandle {
public:
    explicit ProgressHandle(ClientProgress* progress)
        : ClientHandle(Kind::Progress), progress_(progress) {}

    ClientProgress* Progress() const { return progress_.get(); }
    // Ends the report; Finish does nothing afterwards.
    void Done(int outcome) {
        if (progress_ && !done_) {
            done_ = true;
            progress_->Done(outcome);
        }
    }
    void Finish() override { Done(ClientProgress::Failed); }

private:
    std::unique_ptr<ClientProgress> progress_;
    bool done_ = false;
};
