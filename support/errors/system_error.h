#pragma once
// The last operating-system error of the calling thread (errno here) and its
// text. The text is always the C locale's, whatever locale the program has
// switched to, so that reports and tests see one stable wording.

// Longest system error text kept, in bytes, not counting the NUL.
constexpr int kSystemErrorTextMax = 255;

// The thread's last error code; reading it first thing keeps it from being
// overwritten by the reporting code itself.
int LastSystemError();
void SetLastSystemError(int code);

// The system's text for an error code of the C library (an errno value) or of
// its resolver (an EAI_* value of getaddrinfo), held in a fixed buffer: no
// allocation, safe to build on any thread, errno left unchanged.
class SystemErrorText {
public:
    enum Source {
        FromErrno,
        FromResolver,
    };
    explicit SystemErrorText(int code, Source source = FromErrno);
    SystemErrorText(const SystemErrorText&) = delete;
    SystemErrorText& operator=(const SystemErrorText&) = delete;

    const char* Chars() const { return text_; }
    int Len() const { return length_; }

private:
    char text_[kSystemErrorTextMax + 1];
    int length_ = 0;
};
