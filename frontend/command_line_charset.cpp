/*
 * Picks a character set name from flags and settings, then rewrites the command line's texts in
 * UTF-8. convertCommandLine settles on one Converter for the whole run, a plain copy or a
 * CharSetCvt, and puts each text through it. The CharSetCvt is shared by all the texts, so its
 * state is reset before each one.
 */
#include "frontend/command_line_charset.h"

#include <memory>

#include "charset/charset_cvt.h"
#include "files/file_hooks.h"
#include "settings/settings_store.h"
#include "support/options/flag_parser.h"

namespace q7vc {

namespace {

QByteArray flagValue(const FlagParser& flags, char letter) {
    const StrPtr* value = flags.ValueOf(static_cast<unsigned char>(letter));
    // An absent flag gives a null array, which commandLineCharset tests with isNull before moving
    // on to the next source.
    return value ? QByteArray(value->Chars(), value->Len()) : QByteArray();
}

// Converts one text; false when it cannot be converted.
using Converter = bool (*)(CharSetCvt* cvt, std::string* text);

bool convertWithConverter(CharSetCvt* cvt, std::string* text) {
    cvt->ClearErrorState();
    cvt->StartOfText();
    int length = 0;
    const char* converted = cvt->ConvertAll(text->data(), static_cast<int>(text->size()), &length);
    if (converted == nullptr) {
        return false;
    }
    // The copy is bounded by the length ConvertAll reports, so it does not rely on a terminating
    // NUL.
    text->assign(converted, static_cast<size_t>(length));
    return true;
}

// UTF-8 to UTF-8: the bytes unchanged and unchecked, less a leading
// byte-order mark.
bool copyUtf8(CharSetCvt*, std::string* text) {
    if (text->compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text->erase(0, 3);
    }
    return true;
}

void convertSetting(Converter convert, CharSetCvt* cvt, std::optional<QByteArray>* setting) {
    if (!*setting) {
        return;
    }
    // The conversion works on a copy, so a failure leaves the setting as it was.
    std::string text((*setting)->constData(), static_cast<size_t>((*setting)->size()));
    if (convert(cvt, &text)) {
        **setting = QByteArray(text.data(), static_cast<int>(text.size()));
    }
}

}  // namespace

QByteArray commandLineCharset(const FlagParser& flags) {
    if (QByteArray q = flagValue(flags, 'Q'); !q.isNull()) {
        return q;
    }
    SettingsStore store;
    StrBuf cwd;
    if (FileCurrentDirectory(&cwd)) {
        store.LoadConfig(cwd);
    }
    if (const char* value = store.GetValue("Q7COMMANDCHARSET")) {
        return QByteArray(value);
    }
    if (QByteArray c = flagValue(flags, 'C'); !c.isNull()) {
        return c;
    }
    if (const char* value = store.GetValue("Q7CHARSET")) {
        return QByteArray(value);
    }
    return QByteArray("none");
}

ConversionResult convertCommandLine(const QByteArray& charsetName, CommandLineTexts* texts) {
    const int from = CharSetApi::CharsetByName(charsetName.constData());
    const int utf8 = CharSetApi::CharsetByName("utf8");
    // Both exits with Unconverted come before the first text is touched; that result promises no
    // change.
    if (from <= 0 || utf8 < 0) {
        return ConversionResult::Unconverted;
    }
    std::unique_ptr<CharSetCvt> cvt;
    Converter convert = copyUtf8;
    if (from != utf8) {
        cvt.reset(CharSetCvt::FindConverter(from, utf8));
        if (!cvt) {
            return ConversionResult::Unconverted;
        }
        convert = convertWithConverter;
    }
    convertSetting(convert, cvt.get(), &texts->workspace);
    convertSetting(convert, cvt.get(), &texts->server);
    convertSetting(convert, cvt.get(), &texts->user);
    convertSetting(convert, cvt.get(), &texts->workingDirectory);
    for (size_t i = 0; i < texts->words.size(); ++i) {
        std::string word = texts->words[i];
        // Word 0 may fail and is kept. A later failure stops the loop with the settings and
        // earlier words already rewritten: if word 2 of four fails, word 1 is UTF-8 and word 3 is
        // untouched.
        if (convert(cvt.get(), &word)) {
            texts->words[i] = std::move(word);
        } else if (i > 0) {
            return ConversionResult::WordFailed;
        }
    }
    return ConversionResult::Converted;
}

}  // namespace q7vc
