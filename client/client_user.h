#pragma once
// The user-interface side of a running command. The connection turns the
// server's call-backs into calls on the ClientUser given to RunCommand: text
// to show, errors, prompts, files to edit, diffs and merges to run.
//
// This default is a plain console: standard output, standard error,
// standard input, and external programs chosen through settings (Q7EDITOR,
// Q7DIFF, Q7MERGE, Q7PAGER and their fallbacks). External programs start
// from argument vectors, never through a shell: each file name and each
// option text is exactly one word, whatever it holds. While one runs,
// Ctrl-C is ignored here so that it reaches that program.
//
// The virtual operations below keep a fixed order (a subclass overrides the
// ones it needs). The "Write" ones are where output finally goes; the
// "Output" ones call them, so a subclass can silence output in one place.
// Answers to prompts are never traced or shown.

#include <memory>

#include "files/file_type.h"
#include "support/strings/str_buf.h"

class Client;
class ClientMerge;
class ClientProgress;
class ClientResolveAction;
class ErrorInfo;
class FileSys;
class SettingsStore;
class StrDict;

class ClientUser {
public:
    // The longest line a prompt reads.
    static constexpr int kPromptLimit = 2048;

    ClientUser();
    // Deletes the progress reporter.
    virtual ~ClientUser();
    ClientUser(const ClientUser&) = delete;
    ClientUser& operator=(const ClientUser&) = delete;

    // Reads standard input to its end into buffer (appended, NUL-ended,
    // untranslated). A failed read is reported in e, not taken as the end.
    virtual void InputData(StrBuf* buffer, ErrorInfo* e);

    // All messages of e, formatted with a trailing newline, to OutputError.
    virtual void HandleError(ErrorInfo* e);
    // A message from the server: an info message goes to OutputInfo (level
    // '0' + its generic code), anything else to HandleError. Then settles
    // the fate of a file kept by EditFile: kept (and said so) after errors,
    // else deleted.
    virtual void Message(ErrorInfo* e);

    // Calls WriteError.
    virtual void OutputError(const char* text);
    // Flushes standard output, then writes text unchanged to standard error.
    virtual void WriteError(const char* text);

    // Calls WriteInfo.
    virtual void OutputInfo(char level, const char* text);
    // Unless quiet: "... " before the text for level '1', "... ... " for
    // '2', then the text and a newline to standard output.
    virtual void WriteInfo(char level, const char* text);

    // Calls WriteBinary.
    virtual void OutputBinary(const char* data, int length);
    // Standard output goes to binary mode for data, back to text mode on a
    // call with length 0 (flushed first); then the bytes.
    virtual void WriteBinary(const char* data, int length);

    // Calls WriteText.
    virtual void OutputText(const char* data, int length);
    // The bytes to standard output.
    virtual void WriteText(const char* data, int length);

    // One "name value" line per variable ("func" and "specFormatted"
    // skipped) at level '2' for names beginning with "other", else '1';
    // then an empty line at level '0'.
    virtual void OutputFstat(StrDict* values);
    // 0: keep accumulating partial records.
    virtual int OutputFstatPartial(StrDict* values);

    // Writes message (unless noOutput), reads one line of at most
    // kPromptLimit bytes into answer without its "\n" and then "\r"; echo
    // off for noEcho. "EOF reading terminal." when nothing could be read.
    virtual void Prompt(const StrPtr& message, StrBuf* answer, bool noEcho, bool noOutput,
                        ErrorInfo* e);
    virtual void Prompt(const StrPtr& message, StrBuf* answer, bool noEcho, ErrorInfo* e);
    // The same with the message formatted from an error value.
    virtual void Prompt(const ErrorInfo& message, StrBuf* answer, bool noEcho, bool noOutput,
                        ErrorInfo* e);
    virtual void Prompt(const ErrorInfo& message, StrBuf* answer, bool noEcho, ErrorInfo* e);

    // OutputError(text), then waits for return ("Hit return to
    // continue..."); deletes a kept file.
    virtual void ErrorPause(const char* text, ErrorInfo* e);

    // Runs the editor on a text file and waits. When the editor ran, a file
    // marked delete-on-close loses the mark and is kept until Message or
    // ErrorPause settles its fate.
    virtual void EditFile(FileSys* file, ErrorInfo* e);

    // Diffs two files: "(... files differ ...)" for non-text kinds, else a
    // configured diff program (paged through the pager when page is set),
    // else the built-in diff. output (may be null) receives the result
    // instead of standard output; flags are the diff options without "-".
    virtual void RunDiff(FileSys* first, FileSys* second, FileSys* output, bool page,
                         const StrPtr& flags, ErrorInfo* e);
    virtual void RunDiff(FileSys* first, FileSys* second, bool page, const StrPtr& flags,
                         ErrorInfo* e);

    // Runs the merge program on base, theirs, yours and the result file.
    virtual void RunMerge(FileSys* base, FileSys* theirs, FileSys* yours, FileSys* result,
                          ErrorInfo* e);

    // Hand the interactive resolve over to the object; return its merge
    // status (0: the dialogue ended).
    virtual int ResolveAction(ClientResolveAction* action, bool preview, ErrorInfo* e);
    virtual int ResolveMerge(ClientMerge* merge, ErrorInfo* e);

    // Calls WriteHelp.
    virtual void PrintHelp(const char* const* lines);
    // Each line of the null-ended list and a newline to standard output.
    virtual void WriteHelp(const char* const* lines);

    // A local file object for type (owned by the caller); null for a type
    // the file layer does not handle.
    virtual FileSys* CreateLocalFile(FileType type);
    // A progress reporter for type (owned by the caller); none by default.
    virtual ClientProgress* CreateProgress(int type);
    // Sent to the server as "progress" when non-zero.
    virtual int ProgressStyle();

    // A command of this user has ended.
    virtual void CommandFinished();

    virtual void SetOutputCharset(int charset);
    // Turns the interrupt clean-up off for the whole process.
    virtual void DisableInterruptCleanup();
    virtual void SetQuiet();
    // Only when allowed (SetAutoLoginPrompt), not quiet, and standard
    // input, output and error are all terminals.
    virtual bool CanPromptForLogin();

    // Non-zero asks transfer children to be silent; 0 by default.
    virtual int IntegerQuery();
    // The progress reporter this user owns (deleted with it).
    virtual void SetProgress(ClientProgress* progress);
    virtual ClientProgress* GetProgress();

    // ---- not virtual

    // Filled in by RunCommand.
    void SetConnection(Client* client) { client_ = client; }
    Client* Connection() const { return client_; }
    void SetStore(SettingsStore* store) { store_ = store; }

    void SetAutoLoginPrompt(bool on) { autoLoginPrompt_ = on; }
    bool IsQuiet() const { return quiet_; }
    int OutputCharset() const { return outputCharset_; }
    // Whether standard output is in binary mode.
    bool BinaryOutput() const { return binaryOutput_; }
    // The file last edited whose fate is not settled yet; empty when none.
    const StrBuf& KeptFile() const { return keptFile_; }

protected:
    // The value of a setting; null when unset or empty. From the store
    // RunCommand filled in, else from a store of this user's own.
    const char* Setting(const char* name);
    // Deletes the kept file, if any, and forgets it.
    void DeleteKeptFile();

    Client* client_ = nullptr;
    SettingsStore* store_ = nullptr;
    bool binaryOutput_ = false;
    bool quiet_ = false;
    bool autoLoginPrompt_ = false;
    int outputCharset_ = 0;
    StrBuf keptFile_;
    int integerField_ = 0;
    ClientProgress* progress_ = nullptr;

private:
    std::unique_ptr<SettingsStore> ownStore_;  // made on first use without store_
    int keptCharset_ = 0;                      // the kept file's name set
};
