// Runs the input as a program of StrBuf operations, many of them on views of
// the buffer's own bytes, next to a std::string that models the same text;
// any difference, or a broken terminator, stops the run. The text routines
// then read the buffer as arbitrary input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/strings/str_buf.h"
#include "support/strings/str_views.h"
#include "support/strings/text_ops.h"

namespace {

// Ends the run through abort, which the fuzzer reports as a crash and keeps the input for.
void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// Compares the buffer with its model. The lengths are compared first, so the byte comparison that
// follows reads no more than b.Len() bytes of the buffer.
void CheckSame(const StrBuf& b, const std::string& model) {
    Check(b.Len() == static_cast<int32_t>(model.size()));
    Check(model.compare(0, model.size(), b.Chars(), model.size()) == 0);
    // The length must be strictly below the capacity, which leaves a byte for the terminator. The
    // shared empty buffer is held to a capacity of 1, so only length 0 passes there.
    Check(static_cast<uint32_t>(b.Len()) < (b.IsSharedEmpty() ? 1u : b.Size()));
    Check(b.Chars()[b.Len()] == '\0');
}

// Folds a byte to an offset or count within [0, limit].
int32_t Within(uint8_t byte, size_t limit) {
    // With limit 3, byte 10 gives 10 % 4 = 2, and limit itself can be reached. A byte is at most
    // 255, so larger results do not occur even in a longer text.
    return static_cast<int32_t>(limit == 0 ? 0 : byte % (limit + 1));
}

}  // namespace

// Each step reads an operation byte, an offset byte and a count byte, and some operations read
// more. The same change is then made to b and to model, and CheckSame compares them before the
// next step.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StrBuf b;
    std::string model;
    size_t at = 0;
    // Gives 0 once the input is used up, so an operation cut off at the end still has operands.
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    // The cap is tested only between steps. Case 3 doubles the text, so 99999 bytes can still
    // become 199998 before the loop stops.
    while (at < size && model.size() < 100000) {
        const uint8_t op = next();
        const int32_t from = Within(next(), model.size());
        const int32_t count = Within(next(), model.size() - static_cast<size_t>(from));
        // Points into b's own storage, so an append that moves the storage must still read the
        // right source bytes. viewText is copied from the model beforehand and gives the expected
        // text whatever happens to b.
        const StrPtr view(b.Chars() + from, count);
        const std::string viewText = model.substr(static_cast<size_t>(from), count);
        switch (op % 12) {
            case 0: {
                const int32_t n = Within(next(), size - at);
                b.AppendText(reinterpret_cast<const char*>(data + at), n);
                model.append(reinterpret_cast<const char*>(data + at), static_cast<size_t>(n));
                at += static_cast<size_t>(n);
                break;
            }
            case 1:
                b.AppendText(view);
                model += viewText;
                break;
            case 2:
                if (from != 0 || count == static_cast<int32_t>(model.size())) {
                    b.AssignText(view);
                    model = viewText;
                }
                break;
            case 3:
                b.AppendText(b);
                model += model;
                break;
            case 4:
                b.Reset();
                model.clear();
                break;
            case 5: {
                const char c = static_cast<char>(next());
                b.AddChar(c);
                // CheckSame reads the byte after the text, so the terminator is set before the
                // step ends.
                b.TerminateNul();
                model += c;
                break;
            }
            case 6:
                b.TrimBlanks();
                // Only spaces count as blanks here, not tabs. A text of nothing but spaces is
                // erased whole, and the trailing erase then starts at npos + 1, which is 0.
                model.erase(0, model.find_first_not_of(' ') == std::string::npos
                                   ? model.size()
                                   : model.find_first_not_of(' '));
                model.erase(model.find_last_not_of(' ') + 1);
                break;
            case 7:
                b.ChopLineEnd();
                // At most one '\n' and then one '\r' go: "a\r\n" becomes "a", but "a\n\r" becomes
                // "a\n".
                if (!model.empty() && model.back() == '\n') {
                    model.pop_back();
                }
                if (!model.empty() && model.back() == '\r') {
                    model.pop_back();
                }
                break;
            case 8: {
                StrBuf copy(b);
                b = std::move(copy);
                break;
            }
            case 9: {
                const StrInt number(static_cast<int64_t>(view.ToInt64()));
                b.AppendText(number);
                model += std::string(number.Chars(), static_cast<size_t>(number.Len()));
                break;
            }
            case 10:
                TextOps::HexUpper(view.Chars(), view.Len(), b);
                // The unsigned type keeps the index within 0 to 15 for bytes above 127; byte 0x4F
                // adds "4F".
                for (unsigned char c : viewText) {
                    static const char digits[] = "0123456789ABCDEF";
                    model += digits[c >> 4];
                    model += digits[c & 15];
                }
                break;
            case 11: {
                // Results depend on CaseMode and NUL bytes: only run them.
                StrBuf out;
                // The flags come from higher bits of the operation byte: 23 (0x17) selects this
                // case with only the first flag set, 59 (0x3B) with both.
                TextOps::PercentEncode(view, out, op & 0x10, op & 0x20);
                TextOps::ReplaceAll(out, b, view, "x");
                (void)view.CompareCased(b.Chars());
                (void)view.CompareCasedPrefix(b);
                (void)TextOps::IsDecimal(b.Chars());
                (void)StrIndexedName(view, view.ToInt()).Len();
                char bytes[8];
                (void)TextOps::HexDecode(b.Chars(), bytes, 8);
                break;
            }
        }
        // Also runs after the read-only routines of case 11, where the model stays as it was and
        // so b must too.
        CheckSame(b, model);
    }
    return 0;
}
