#pragma once
// Where CharsetDiscover learns the code pages in use. The system's provider
// lives in code_page_provider_posix.cpp; tests install their own.

class CodePageProvider {
public:
    virtual ~CodePageProvider();
    // The console's input code page; 0 when there is no console.
    virtual int ConsoleInputCodePage() = 0;
    // The system's (ANSI) code page.
    virtual int AnsiCodePage() = 0;
};

// The provider of the platform.
CodePageProvider& SystemCodePageProvider();

// The provider in use: the one installed last, else the system's.
CodePageProvider& CurrentCodePageProvider();

// Installs a provider (not owned; null goes back to the system's) and
// returns the one installed before, null for the system's. For tests: not
// synchronised with concurrent discovery.
CodePageProvider* InstallCodePageProvider(CodePageProvider* provider);
