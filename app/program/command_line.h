// What the program answers before it starts anything: --help, --version and --quit need
// neither a display nor the network, and start no core.
#pragma once

#include <optional>

namespace app {

// When the arguments ask for help or the version: prints it to standard output and answers
// the exit status. When they ask to quit: ends the user's running program (see
// quit_running_program) and answers the exit status. Otherwise nothing, and the program starts as usual.
std::optional<int> answer_command_line(int argc, char **argv);

}  // namespace app
