/*
 * Game and pid are set by separate calls, so a reader fetching both may get one new and one old
 * value.
 */
#include "app/game_board.hpp"

#include <utility>

namespace reelvane {

std::optional<GameInfo> GameBoard::game() const {
    std::lock_guard lock(mutex_);
    return game_;
}

std::uint32_t GameBoard::pid() const {
    std::lock_guard lock(mutex_);
    return pid_;
}

void GameBoard::set_game(std::optional<GameInfo> game) {
    std::lock_guard lock(mutex_);
    game_ = std::move(game);
}

// `decide` runs with the mutex held, so it must not call back into this board.
void GameBoard::update_pid(const std::function<std::uint32_t(std::uint32_t)>& decide) {
    std::lock_guard lock(mutex_);
    pid_ = decide(pid_);
}

}  // namespace reelvane
