/*
 * Answers the version query and keeps the pages' listeners for native events. A listen request
 * stores page, event and handler and returns the handler number, which unlisten expects back as
 * eventId. Both use the calling page's page_id, so unlisten touches only that page's entries. Each
 * EventListeners method holds the one mutex while it works on the list.
 */
#include "commands/framework_commands.hpp"

#include <algorithm>

#include "config/app_config.hpp"

namespace qv {

// Searching backwards from position 0 can match only at the start, so this is a prefix test.
bool is_framework_command(std::string_view name) { return name.rfind("plugin:", 0) == 0; }

// Entries are not compared: the same listener added twice is stored twice, and a single remove()
// then erases both.
void EventListeners::add(Listener listener) {
    std::lock_guard<std::mutex> hold(mutex_);
    listeners_.push_back(std::move(listener));
}

void EventListeners::remove(const std::string& page_id, const std::string& event, std::int64_t handler) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::erase_if(listeners_, [&](const Listener& l) {
        return l.page_id == page_id && l.event == event && l.handler == handler;
    });
}

void EventListeners::drop_page(const std::string& page_id) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::erase_if(listeners_, [&](const Listener& l) { return l.page_id == page_id; });
}

// Returns copies, so the caller can go through them without the lock while other threads change
// the list.
std::vector<EventListeners::Listener> EventListeners::for_event(std::string_view event) const {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<Listener> found;
    std::copy_if(listeners_.begin(), listeners_.end(), std::back_inserter(found),
                 [&](const Listener& l) { return l.event == event; });
    return found;
}

namespace {

Result<std::pair<std::string, std::int64_t>> listener_args(std::string_view name, const Json& args,
                                                           const char* id_key) {
    // The order matters: operator[] on a const object needs an existing key, so contains() comes
    // first each time.
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string() || !args.contains(id_key) ||
        !args[id_key].is_number_integer())
        return error("invalid args for command " + std::string(name));
    return std::pair{args["event"].get<std::string>(), args[id_key].get<std::int64_t>()};
}

}  // namespace

Result<Json> run_framework_command(std::string_view name, const Json& args, const std::string& page_id,
                                   EventListeners& listeners) {
    if (name == "plugin:app|version") return Json(std::string(config::version));
    if (name == "plugin:event|listen") {
        auto parsed = listener_args(name, args, "handler");
        if (!parsed) return std::move(parsed).take_error();
        listeners.add({page_id, parsed->first, parsed->second});
        return Json(parsed->second);
    }
    if (name == "plugin:event|unlisten") {
        auto parsed = listener_args(name, args, "eventId");
        if (!parsed) return std::move(parsed).take_error();
        listeners.remove(page_id, parsed->first, parsed->second);
        return Json(nullptr);
    }
    return error("Command " + std::string(name) + " not allowed");
}

}  // namespace qv
