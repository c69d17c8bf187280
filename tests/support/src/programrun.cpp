/*
 * Runs a program through the shell and returns its exit code and what it wrote to standard output
 * and standard error. Both streams go to files in a temporary folder that lasts until they are
 * read; standard input is empty.
 */
#include "testsupport/programrun.h"

#include "testsupport/testbundle.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport {
namespace {

std::string quoted(const std::string& word) {
    std::string text = "'";
    // A quote cannot stand inside single quotes, so the text is closed, an escaped quote added,
    // and the text reopened.
    for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

} // namespace

std::string readTextFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment) {
    TemporaryFolder outputs;
    std::string command = environment.empty() ? "" : "env ";
    for (const auto& variable : environment) command += quoted(variable) + " ";
    command += quoted(program);
    for (const auto& argument : arguments) command += " " + quoted(argument);
    const std::string out = outputs.path() + "/out.txt";
    const std::string err = outputs.path() + "/err.txt";
    command += " >" + quoted(out) + " 2>" + quoted(err) + " </dev/null";
    const int status = std::system(command.c_str());
    ProgramRun result;
    // The status is the shell's: a program it cannot find gives 127, and -1 means the shell did
    // not exit normally.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readTextFile(out);
    result.err = readTextFile(err);
    return result;
}

} // namespace testsupport
