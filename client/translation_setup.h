#pragma once
// The character sets a connection translates with, and what translates:
// a dictionary in front of the connection for variables sent and received
// in the output set, a second one for file names when their set differs,
// and the two converters for the dialog set (texts the user edits).
// Without a dictionary the connection itself carries the variables
// untranslated.

#include <memory>

#include "charset/charset_cvt.h"
#include "charset/trans_dict.h"

class ErrorInfo;
class StrDict;

class TranslationSetup {
public:
    TranslationSetup();
    ~TranslationSetup();
    TranslationSetup(const TranslationSetup&) = delete;
    TranslationSetup& operator=(const TranslationSetup&) = delete;

    // Records the four character-set ids and marks the setup active; builds
    // the dictionaries over connection (none while it is null), reporting
    // values they cannot convert into error, and the dialog converters.
    // A set without a converter from UTF-8 gets no dictionary.
    void Build(int output, int content, int fileNames, int dialog, StrDict* connection,
               ErrorInfo* error);
    // Deletes the dictionaries and converters; every id back to 0.
    void TearDown();

    bool Active() const { return active_; }
    int Output() const { return output_; }
    int Content() const { return content_; }
    int FileNames() const { return fileNames_; }
    int Dialog() const { return dialog_; }

    // Null where the connection itself takes the variables.
    TransDict* OutputDict() const { return outputDict_.get(); }
    // The output dictionary when both sets are the same.
    TransDict* FileNameDict() const { return fileNameDict_; }
    // UTF-8 to the dialog set and back; null without a dialog set.
    CharSetCvt* DialogToLocal() const { return dialogToLocal_.get(); }
    CharSetCvt* DialogFromLocal() const { return dialogFromLocal_.get(); }

private:
    bool active_ = false;
    int output_ = 0;
    int content_ = 0;
    int fileNames_ = 0;
    int dialog_ = 0;
    std::unique_ptr<TransDict> outputDict_;
    std::unique_ptr<TransDict> ownFileNameDict_;
    TransDict* fileNameDict_ = nullptr;
    std::unique_ptr<CharSetCvt> dialogToLocal_;
    std::unique_ptr<CharSetCvt> dialogFromLocal_;
};
