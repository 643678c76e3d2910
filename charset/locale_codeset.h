#pragma once
// The code page that a POSIX locale setting stands for, derived from the
// variables' texts alone so that it does not depend on installed locales.

#include <string>

// The codeset of the first non-empty of the three values (each may be null):
// the text after "." and before "@". Empty when none is set or the one in
// force names no codeset (as "C", "POSIX" or "en_US").
std::string LocaleCodeset(const char* lcAll, const char* lcCtype, const char* lang);

// The code page of a codeset name, compared without case and ignoring "-"
// and "_": UTF-8 is 65001, ISO-8859-15 is 28605, SJIS is 932, ...; an empty
// name or ASCII is 65001 (plain terminals carry UTF-8 in practice); an
// unknown name is 0.
int CodePageForCodeset(const std::string& codeset);
