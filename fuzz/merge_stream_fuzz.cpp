// Arbitrary piece streams given to the merge objects in a scratch folder,
// then every resolve that needs no person. Whatever the bits and texts, the
// counts stay within the pieces, your file ends as it was or as exactly the
// file Select chose, and nothing but your file is left in the folder.
//
// Input: one byte choosing the kind (three-way, without a base, two-way),
// show-all and the status to select; then pieces, each a bits byte, a
// length byte and that many bytes of text.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "client/client_merge2.h"
#include "client/client_merge3.h"
#include "client/client_merge32.h"
#include "files/file_sys.h"
#include "support/errors/error_info.h"
#include "support/strings/str_views.h"

namespace {

constexpr int kText = 1 | 0x1000;  // text with LF line ends
const char kYours[] = "your\nfile\n";

const std::string& Folder() {
    static const std::string folder = [] {
        char name[] = "/tmp/q7vc-fuzz-merge-XXXXXX";
        const char* made = mkdtemp(name);
        return std::string(made ? made : "/nonexistent");
    }();
    return folder;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string SystemPath(FileSys* file) {
    std::string path = file ? file->Name()->Chars() : "";
    for (char& c : path) {
        c = c == '\\' ? '/' : c;
    }
    return path;
}

int EntriesIn(const std::string& folder) {
    int count = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            count += name != "." && name != "..";
        }
        closedir(d);
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string path = Folder() + "/f.txt";
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fputs(kYours, file);
        std::fclose(file);
    }
    const int kind = data[0] % 3;
    const bool showAll = (data[0] & 4) != 0;
    const MergeStatus status = static_cast<MergeStatus>((data[0] >> 3) % 6);

    std::unique_ptr<ClientMerge> merge;
    if (kind == 2) {
        merge.reset(new ClientMerge2(nullptr, kText, kText));
    } else if (kind == 1) {
        merge.reset(new ClientMerge32(nullptr, kText, kText, kText, kText));
    } else {
        merge.reset(new ClientMerge3(nullptr, kText, kText, kText, kText));
    }
    if (showAll) {
        merge->SetShowAll();
    }
    ErrorInfo e;
    merge->Open(StrLiteral(path.c_str()), &e, nullptr, 0);
    int pieces = 0;
    for (size_t at = 1; at + 2 <= size && !e.Failed(); ++pieces) {
        const std::string bits = std::to_string(data[at]);
        const size_t length = data[at + 1];
        at += 2;
        const size_t take = length < size - at ? length : size - at;
        const StrLiteral bitsText(bits.c_str());
        merge->Write(StrPtr(reinterpret_cast<const char*>(data + at), static_cast<int32_t>(take)),
                     &bitsText, &e);
        at += take;
    }
    merge->Close(&e);
    if (e.Failed()) {
        std::abort();  // nothing here can fail on a writable folder
    }
    if (merge->GetYourChunks() > pieces || merge->GetTheirChunks() > pieces ||
        merge->GetBothChunks() > pieces || merge->GetConflictChunks() > pieces) {
        std::abort();
    }
    for (int mode = 0; mode < 3; ++mode) {
        merge->AutoResolve(static_cast<ResolveMode>(mode));
    }
    merge->DetectResolve();
    merge->IsAcceptable();

    std::string expected = kYours;
    if (kind != 2 && (status == MergeMerged || status == MergeEdit)) {
        expected = Slurp(SystemPath(merge->GetResultFile()));
    } else if (status == MergeTheirs) {
        expected = Slurp(SystemPath(merge->GetTheirFile()));
    }
    merge->Select(status, &e);
    if (e.Failed() || Slurp(path) != expected) {
        std::abort();
    }
    merge.reset();
    if (EntriesIn(Folder()) != 1) {
        std::abort();  // a temporary file was left
    }
    return 0;
}
