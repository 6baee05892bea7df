// The framework's own page commands ("plugin:…"). Pages may query the program's version and
// listen to or stop listening to named events; every other framework command is refused
// with a text naming it. Both the desktop shell and the test host answer them through here.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace qv {

bool is_framework_command(std::string_view name);

// Listeners of named native events, per page (a page is one document of one window).
class EventListeners {
public:
    struct Listener {
        std::string page_id;
        std::string event;
        std::int64_t handler = 0;
    };
    void add(Listener listener);
    void remove(const std::string& page_id, const std::string& event, std::int64_t handler);
    void drop_page(const std::string& page_id);
    std::vector<Listener> for_event(std::string_view event) const;

private:
    mutable std::mutex mutex_;
    std::vector<Listener> listeners_;
};

// Answers one framework command from the page page_id.
Result<Json> run_framework_command(std::string_view name, const Json& args, const std::string& page_id,
                                   EventListeners& listeners);

}  // namespace qv
