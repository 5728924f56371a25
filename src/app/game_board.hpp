#pragma once
// The detected game and its process as the game watch last published them,
// for the window, the automatic quality and the save. The game watch is the
// only writer; the recorder thread learns of a change through its commands.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "core/game_info.hpp"

namespace reelvane {

class GameBoard {
public:
    std::optional<GameInfo> game() const;  // none = desktop
    std::uint32_t pid() const;             // 0 = none
    void set_game(std::optional<GameInfo> game);
    // Stores decide(stored pid).
    void update_pid(const std::function<std::uint32_t(std::uint32_t)>& decide);

private:
    mutable std::mutex mutex_;
    std::optional<GameInfo> game_;
    std::uint32_t pid_ = 0;
};

}  // namespace reelvane
