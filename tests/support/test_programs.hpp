#pragma once
// The one list of programs that the tests, their helpers, the benchmarks and
// the scripts start by name, and those that Reelvane itself starts, each with
// the Debian package whose file it is. require_program() names the package
// from here, and the deps test checks that scripts/deps brings every one.

#include <optional>
#include <span>
#include <string_view>

namespace reelvane::test {

struct ProgramSource {
    std::string_view program;
    std::string_view package;  // the package that holds the program's file (dpkg -S)
};

std::span<const ProgramSource> known_programs();

// The package of a listed program; none for a program the list lacks.
std::optional<std::string_view> package_of_program(std::string_view program);

}  // namespace reelvane::test
