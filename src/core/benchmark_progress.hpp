#pragma once
// The progress record of one benchmark run, shared between the run and the
// settings page. The benchmark defines `struct BenchmarkProgress` (status text,
// progress, results, best result, game name, finished flag, behind its own
// lock); the app-wide state only keeps the record of the latest run.

#include <memory>

namespace reelvane {

struct BenchmarkProgress;

using BenchmarkProgressRef = std::shared_ptr<BenchmarkProgress>;

}  // namespace reelvane
