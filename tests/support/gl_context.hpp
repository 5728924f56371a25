#pragma once
// An OpenGL 3.3 core context without any window or display server (EGL on
// Mesa's surfaceless platform, llvmpipe), current on the creating thread.

#include <expected>
#include <string>

namespace reelvane::test {

class HeadlessGl {
public:
    static std::expected<HeadlessGl, std::string> create();
    HeadlessGl(HeadlessGl&& o) noexcept;
    HeadlessGl& operator=(HeadlessGl&&) = delete;
    HeadlessGl(const HeadlessGl&) = delete;
    ~HeadlessGl();

private:
    HeadlessGl() = default;
    void* display_ = nullptr;
    void* context_ = nullptr;
};

}  // namespace reelvane::test
