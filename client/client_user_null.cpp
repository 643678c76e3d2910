#include "client/client_user_null.h"

void ClientUserNULL::HandleError(ErrorInfo* e) {
    if (errors_) {
        errors_->CopyFrom(*e);
        // The formats may point into a receive buffer that the next
        // message overwrites.
        errors_->Detach();
    }
}
