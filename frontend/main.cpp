// q7vc: hands a command line to the GUI service.
#include <string>
#include <vector>

#include "frontend/option_parser.h"
#include "frontend/q7v_launcher.h"
#include "frontend/quiet_qt_messages.h"
#include "frontend/wildcard_args.h"

int main(int argc, char** argv) {
    q7vc::silenceQtMessages();

    // Words with "*" or "?" become the names of the matching files.
    std::vector<std::string> words = q7vc::expandWildcardArguments(argc, argv);
    std::vector<char*> wordPointers;
    for (std::string& w : words) {
        wordPointers.push_back(w.data());
    }
    wordPointers.push_back(nullptr);
    int wordCount = static_cast<int>(words.size());
    char** wordVector = wordPointers.data();

    int exitCode = -1;
    q7vc::OptionParser parser;
    if (parser.parse(wordCount, wordVector) && parser.command()) {
        q7vc::Q7VLauncher launcher(wordCount, wordVector, parser.command());
        exitCode = launcher.exec();
    }
    return exitCode;
}
