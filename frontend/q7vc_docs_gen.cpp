// q7vc_docs_gen: writes the manual page and the bash and zsh completion
// scripts of q7vc from the front end's own tables, at build time.
//   q7vc_docs_gen VERSION MAN_PAGE BASH_SCRIPT ZSH_SCRIPT
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "frontend/completion_bash_writer.h"
#include "frontend/completion_model.h"
#include "frontend/completion_zsh_writer.h"
#include "frontend/man_page_writer.h"

namespace {

// Through a temporary file beside it, so that a failed run leaves no half file.
bool writeFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::cerr << "q7vc_docs_gen: cannot write " << temporary << "\n";
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::cerr << "q7vc_docs_gen: cannot rename " << temporary << " to " << path << "\n";
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: q7vc_docs_gen VERSION MAN_PAGE BASH_SCRIPT ZSH_SCRIPT\n";
        return 2;
    }
    const q7vc::CompletionModel model;
    const bool ok = writeFile(argv[2], q7vc::ManPageWriter::page(model, argv[1])) &&
                    writeFile(argv[3], q7vc::CompletionBashWriter::script(model)) &&
                    writeFile(argv[4], q7vc::CompletionZshWriter::script(model));
    return ok ? 0 : 1;
}
