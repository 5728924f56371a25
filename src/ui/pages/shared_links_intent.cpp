// Apart from the page: inlined into its callers, g++ 12 takes a string of
// the moved variant for maybe uninitialised and warns.

#include "ui/pages/shared_links_page.hpp"

namespace reelvane::ui {

void add_intent(Intents& intents, SharedLinksIntent intent) {
    intents.emplace_back(std::in_place_type<SharedLinksIntent>, std::move(intent));
}

}  // namespace reelvane::ui
