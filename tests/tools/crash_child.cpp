// Test helper: crashes in the way argv[1] names, inside a thread named argv[2].
//   throw      an exception leaves the thread body; the process goes on and exits 0
//   segv       a null write (SIGSEGV) in the thread
//   terminate  std::terminate with an exception in flight, on the main thread

#include <sys/mman.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "base/crash.hpp"
#include "base/threads.hpp"

int main(int argc, char** argv) {
    reelvane::install_crash_hook();
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::string name = argc > 2 ? argv[2] : "worker";
    if (mode == "throw") {
        auto t = reelvane::start_thread(name, [] { throw std::runtime_error("kaputt im Thread"); });
        t.join();
        std::puts("weiter");
        return 0;
    }
    if (mode == "panic") {
        auto t = reelvane::start_thread(name, [] { throw reelvane::Panic("Panik mit Ort"); });
        t.join();
        return 0;
    }
    if (mode == "segv") {
        auto t = reelvane::start_thread(name, [] {
            // A real fault: a write to a page without access rights.
            void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            *static_cast<volatile int*>(page) = 1;
        });
        t.join();
        return 0;
    }
    if (mode == "terminate") {
        try {
            throw std::logic_error("nicht gefangen");
        } catch (...) {
            std::terminate();
        }
    }
    return 2;
}
