/*
 * Turns four character-set ids into the dictionaries and converters a connection needs. Build
 * starts from TearDown, so it can be repeated with other sets. The ids are recorded even when no
 * converter is found, so a non-zero id does not promise a non-null dictionary or converter.
 */
#include "client/translation_setup.h"

#include "charset/charset_api.h"

namespace {

// A dictionary in front of connection translating between UTF-8 and the
// set; null when there is no connection or no converter for the set.
std::unique_ptr<TransDict> DictFor(int charset, StrDict* connection, ErrorInfo* error) {
    if (!connection) {
        return nullptr;
    }
    CharSetCvt* toLocal = CharSetCvt::FindConverter(CharSetApi::CsUtf8, charset);
    if (!toLocal) {
        return nullptr;
    }
    return std::make_unique<TransDict>(connection, toLocal, error);
}

}  // namespace

TranslationSetup::TranslationSetup() = default;
TranslationSetup::~TranslationSetup() = default;

void TranslationSetup::Build(int output, int content, int fileNames, int dialog,
                             StrDict* connection, ErrorInfo* error) {
    TearDown();
    active_ = true;
    output_ = output;
    content_ = content;
    fileNames_ = fileNames;
    dialog_ = dialog;
    if (output != 0) {
        outputDict_ = DictFor(output, connection, error);
        // One dictionary then serves both uses; fileNameDict_ only borrows it and is null when it
        // is.
        if (fileNames == output) {
            fileNameDict_ = outputDict_.get();
        }
    }
    if (fileNames != 0 && fileNames != output) {
        ownFileNameDict_ = DictFor(fileNames, connection, error);
        fileNameDict_ = ownFileNameDict_.get();
    }
    if (dialog != 0) {
        dialogToLocal_.reset(CharSetCvt::FindConverter(CharSetApi::CsUtf8, dialog));
        // Without a converter to the dialog set there is nothing to invert, and both pointers stay
        // null.
        if (dialogToLocal_) {
            dialogFromLocal_.reset(dialogToLocal_->Inverse());
        }
    }
}

void TranslationSetup::TearDown() {
    // Cleared before its owners, as it may point into either dictionary.
    fileNameDict_ = nullptr;
    ownFileNameDict_.reset();
    outputDict_.reset();
    dialogToLocal_.reset();
    dialogFromLocal_.reset();
    active_ = false;
    output_ = 0;
    content_ = 0;
    fileNames_ = 0;
    dialog_ = 0;
}
