// velmora-cli: the terminal front end, for machines without a screen.
#include "cli/arguments.h"
#include "cli/command_runner.h"
#include "cli/logon_keep.h"
#include "velmora_version.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const CliParse parse = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parse.bOk) {
        std::fprintf(stderr, "velmora-cli: %s\n%s\n", parse.strError.c_str(), kTryHelp);
        return 2;
    }
    switch (parse.command.action) {
    case CliAction::Help:
        std::fputs(kUsage, stdout);
        return 0;
    case CliAction::Version:
        std::puts("velmora-cli " VELMORA_VERSION);
        return 0;
    case CliAction::Logon:
        return RunLogonCommand(parse.command, stdout, stderr);
    default:
        return RunCommand(parse.command, stdout, stderr);
    }
}
