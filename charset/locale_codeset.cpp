/*
 * Turns locale texts into a code page in two separate steps. LocaleCodeset cuts the codeset name
 * out of the setting in force, and CodePageForCodeset strips that name down to a key and searches
 * a fixed list for it. An empty name leads on to UTF-8, while 0 marks a name the list lacks.
 */
#include "charset/locale_codeset.h"

#include <cctype>

namespace {

struct CodesetEntry {
    const char* name;  // upper case, without "-" and "_"
    int codePage;
};

const CodesetEntry kCodesets[] = {
    {"UTF8", 65001},      {"ASCII", 65001},    {"USASCII", 65001},  {"ANSIX3.41968", 65001},
    {"ISO88591", 28591},  {"ISO88592", 28592}, {"ISO88595", 28595}, {"ISO88597", 28597},
    {"ISO885915", 28605}, {"KOI8R", 20866},    {"CP1250", 1250},    {"CP1251", 1251},
    {"CP1252", 1252},     {"CP1253", 1253},    {"CP437", 437},      {"IBM437", 437},
    {"CP850", 850},       {"IBM850", 850},     {"CP852", 852},      {"IBM852", 852},
    {"CP858", 858},       {"IBM858", 858},     {"EUCJP", 20932},    {"SJIS", 932},
    {"SHIFTJIS", 932},    {"CP932", 932},      {"GBK", 936},        {"CP936", 936},
    {"GB2312", 936},      {"BIG5", 950},       {"CP950", 950},      {"EUCKR", 949},
    {"UHC", 949},         {"CP949", 949},
};

}  // namespace

std::string LocaleCodeset(const char* lcAll, const char* lcCtype, const char* lang) {
    const char* value = nullptr;
    // The list order is the precedence: a value "C" in lcAll ends the search, even if lang names a
    // codeset.
    for (const char* v : {lcAll, lcCtype, lang}) {
        if (v != nullptr && *v != '\0') {
            value = v;
            break;
        }
    }
    if (value == nullptr) {
        return std::string();
    }
    const std::string text(value);
    const size_t dot = text.find('.');
    if (dot == std::string::npos) {
        return std::string();
    }
    // Searching from the dot keeps the length from going negative. "de_DE.ISO-8859-15@euro" has
    // the dot at 5 and "@" at 17, so 11 characters are taken.
    const size_t at = text.find('@', dot);
    return text.substr(dot + 1, at == std::string::npos ? std::string::npos : at - dot - 1);
}

int CodePageForCodeset(const std::string& codeset) {
    if (codeset.empty()) {
        return 65001;
    }
    std::string key;
    for (const char c : codeset) {
        if (c != '-' && c != '_') {
            // toupper is undefined for negative values, hence the unsigned char.
            key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    for (const CodesetEntry& e : kCodesets) {
        if (key == e.name) {
            return e.codePage;
        }
    }
    return 0;
}
