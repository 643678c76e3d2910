// Drives one operation of the console user interface from its arguments,
// for tests that run it on pipes or a terminal with an environment of their
// choosing. Errors are printed as "error: <text>" on standard output.
//
//   prompt <noecho 0|1>           Prompt "Answer: "; prints "answer <length>"
//                                 or "answer=<text>" for an echoed prompt
//   pause                         ErrorPause "stop\n"
//   canprompt <allowed 0|1> <quiet 0|1>
//   order                         info, error, info
//   input                         InputData; prints "input <length>"
//   edit <type> <path> [delete]   EditFile; prints "kept <name>" when kept
//   diff <type1> <path1> <type2> <path2> <flags> <page 0|1>
//        [out <path>] [charset <name>] [output-charset <name>]
//   merge <path1> <path2> <path3> <path4> [<type4> <charset4>]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "charset/charset_api.h"
#include "client/client_user.h"
#include "files/file_sys.h"
#include "support/errors/error_info.h"
#include "support/interrupts/interrupt_registry.h"
#include "support/strings/str_views.h"

namespace {

int Report(const ErrorInfo& e) {
    if (e.IsEmpty()) {
        return 0;
    }
    StrBuf text;
    e.Format(text, 0);
    std::printf("error: %s\n", text.Chars());
    return 1;
}

std::unique_ptr<FileSys> File(const char* type, const char* path) {
    std::unique_ptr<FileSys> file(FileSys::Create(std::atoi(type)));
    if (!file) {
        std::fprintf(stderr, "no file class for type %s\n", type);
        std::exit(2);
    }
    file->Set(StrLiteral(path));
    return file;
}

int Charset(const char* name) {
    const int id = CharSetApi::CharsetByName(name);
    if (id < 0) {
        std::fprintf(stderr, "unknown character set %s\n", name);
        std::exit(2);
    }
    return id;
}

int Diff(ClientUser& user, int argc, char** argv) {
    if (argc < 8) {
        return 2;
    }
    std::unique_ptr<FileSys> first = File(argv[2], argv[3]);
    std::unique_ptr<FileSys> second = File(argv[4], argv[5]);
    std::unique_ptr<FileSys> output;
    for (int i = 8; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "out") == 0) {
            output = File("2", argv[i + 1]);
        } else if (std::strcmp(argv[i], "charset") == 0) {
            first->SetContentCharSetPriv(Charset(argv[i + 1]));
            second->SetContentCharSetPriv(Charset(argv[i + 1]));
        } else if (std::strcmp(argv[i], "output-charset") == 0) {
            user.SetOutputCharset(Charset(argv[i + 1]));
        }
    }
    ErrorInfo e;
    user.RunDiff(first.get(), second.get(), output.get(), argv[7][0] == '1', StrLiteral(argv[6]),
                 &e);
    return Report(e);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    InterruptRegistry::Instance().InstallHandler();
    const std::string op = argv[1];
    ClientUser user;
    ErrorInfo e;
    if (op == "prompt" && argc == 3) {
        const bool noEcho = argv[2][0] == '1';
        StrBuf answer;
        user.Prompt(StrLiteral("Answer: "), &answer, noEcho, &e);
        if (!e.Failed()) {
            if (noEcho) {
                std::printf("\nanswer %d\n", answer.Len());
            } else {
                std::printf("answer=%s\n", answer.Chars());
            }
        }
        return Report(e);
    }
    if (op == "pause") {
        user.ErrorPause("stop\n", &e);
        return Report(e);
    }
    if (op == "canprompt" && argc == 4) {
        user.SetAutoLoginPrompt(argv[2][0] == '1');
        if (argv[3][0] == '1') {
            user.SetQuiet();
        }
        std::printf("%d\n", user.CanPromptForLogin() ? 1 : 0);
        return 0;
    }
    if (op == "order") {
        user.OutputInfo('0', "out1");
        user.OutputError("err1\n");
        user.OutputInfo('1', "out2");
        return 0;
    }
    if (op == "input") {
        StrBuf data;
        user.InputData(&data, &e);
        std::printf("input %d\n", data.Len());
        std::fwrite(data.Chars(), 1, static_cast<size_t>(data.Len()), stdout);
        return Report(e);
    }
    if (op == "edit" && argc >= 4) {
        std::unique_ptr<FileSys> file = File(argv[2], argv[3]);
        if (argc > 4) {
            file->SetDeleteOnClose();
        }
        user.EditFile(file.get(), &e);
        file.reset();
        if (user.KeptFile().Len() > 0) {
            std::printf("kept %s\n", user.KeptFile().Chars());
        }
        return Report(e);
    }
    if (op == "diff") {
        return Diff(user, argc, argv);
    }
    if (op == "merge" && argc >= 6) {
        std::unique_ptr<FileSys> files[4];
        for (int i = 0; i < 4; ++i) {
            files[i] = File(i == 3 && argc > 7 ? argv[6] : "1", argv[2 + i]);
        }
        if (argc > 7) {
            files[3]->SetContentCharSetPriv(Charset(argv[7]));
        }
        user.RunMerge(files[0].get(), files[1].get(), files[2].get(), files[3].get(), &e);
        return Report(e);
    }
    return 2;
}
