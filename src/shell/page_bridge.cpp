#include "shell/page_bridge.hpp"

#include <memory>
#include <vector>

namespace qv {

void PageBridge::receive(PageWindow& from, const std::string& text, bool own_page) {
    receive(from, read_page_message(text), own_page);
}

void PageBridge::receive(PageWindow& from, PageMessage&& message, bool own_page) {
    // The document is taken now: a request that waits out a hold still belongs to the
    // document that sent it, and its reply is dropped if that document is gone by then. The
    // message is handed on, not copied (the work may be kept while a hold lasts).
    const std::uint64_t document = from.document();
    auto held = std::make_shared<PageMessage>(std::move(message));
    queue_.admit([this, &from, document, held, own_page] { handle(from, document, std::move(*held), own_page); });
}

bool PageBridge::seat_page(const std::string& page_id, PageWindow& from, std::uint64_t document) {
    std::lock_guard<std::mutex> hold(pages_mutex_);
    auto [seat, added] = pages_.try_emplace(page_id, PageSeat{&from, document});
    return added || (seat->second.window == &from && seat->second.document == document);
}

void PageBridge::send_to_page(PageWindow& window, std::uint64_t document, PageText text) {
    // A delivery runs once: the text is handed on, not copied.
    queue_.post_delivery([&window, document, text = std::make_shared<PageText>(std::move(text))] {
        if (window.document() == document) window.deliver_text(std::move(*text));
    });
}

ChannelBinder PageBridge::channel_binder(PageWindow& from, std::uint64_t document, const std::string& page_id) {
    return [this, &from, document, page_id](const Json& reference) -> std::optional<ChannelSender> {
        auto parsed = parse_channel_reference(reference);
        if (!parsed || parsed->page_id != page_id) return std::nullopt;
        return ChannelSender([this, &from, document, page_id, channel = parsed->channel](const Json& message) -> Status {
            if (from.document() != document) return error(std::string(channel_page_gone_text));
            auto text = channel_message(page_id, channel, message);
            if (!text) return std::move(text).take_error();
            send_to_page(from, document, std::move(text).value());
            return {};
        });
    };
}

void PageBridge::handle(PageWindow& from, std::uint64_t document, PageMessage message, bool own_page) {
    // Without its page and request id a message cannot be answered; anything else is.
    if (!message.reply_to) return;
    auto order = ordered_.find(message.reply_to->page_id);
    if (order != ordered_.end()) {
        order->second.waiting.push_back({&from, document, std::move(message), own_page});
        return;
    }
    run_request(from, document, std::move(message), own_page);
}

void PageBridge::run_request(PageWindow& from, std::uint64_t document, PageMessage message, bool own_page) {
    auto answer = [this, &from, document, to = *message.reply_to](Outcome outcome) {
        send_to_page(from, document, reply_text(to.page_id, to.id, std::move(outcome)));
    };
    if (!message.request) {
        answer(std::move(message.request).take_error());
        return;
    }
    auto& request = message.request;
    if (!own_page) {
        answer(error("Command " + request->command + " not allowed"));
        return;
    }
    // A request that waited out a hold while its document went away still runs (its reply
    // is dropped); only the page's seat and its listeners are not taken up again.
    const bool document_current = from.document() == document;
    if (document_current && !seat_page(request->page_id, from, document)) {
        answer(error(std::string(foreign_page_text)));
        return;
    }
    if (is_framework_command(request->command)) {
        if (!document_current) return;
        answer(run_framework_command(request->command, request->args, request->page_id, listeners_));
        return;
    }
    CommandRequest command{request->command, std::move(request->args), &from.handle(),
                           channel_binder(from, document, request->page_id)};
    const CommandSpec* spec = commands_.find(request->command);
    if (spec && spec->runs == Runs::worker) {
        // The page's later requests wait from now on. The reply is handed to the deliveries
        // first, and a drain runs the deliveries before the steps, so they run after it.
        ordered_[request->page_id].worker_running = true;
        dispatch_invoke(commands_, app_, tasks_, std::move(command),
                        [this, answer = std::move(answer), page_id = request->page_id](Outcome outcome) {
                            answer(std::move(outcome));
                            queue_.post([this, page_id] { worker_answered(page_id); });
                        });
        return;
    }
    // A synchronous command runs inside this call; the hold keeps every other request,
    // posted step and close request waiting until it has returned.
    MainQueue::Hold hold(queue_);
    dispatch_invoke(commands_, app_, tasks_, std::move(command), std::move(answer));
}

void PageBridge::worker_answered(const std::string& page_id) {
    auto order = ordered_.find(page_id);
    if (order == ordered_.end()) return;
    order->second.worker_running = false;
    // In arrival order, until one of them is a worker command again.
    while (!order->second.worker_running && !order->second.waiting.empty()) {
        WaitingRequest next = std::move(order->second.waiting.front());
        order->second.waiting.pop_front();
        run_request(*next.from, next.document, std::move(next.message), next.own_page);
    }
    if (!order->second.worker_running) ordered_.erase(order);
}

void PageBridge::document_changed(PageWindow& window) {
    std::vector<std::string> gone;
    {
        std::lock_guard<std::mutex> hold(pages_mutex_);
        for (auto it = pages_.begin(); it != pages_.end();) {
            if (it->second.window == &window) {
                gone.push_back(it->first);
                it = pages_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& page_id : gone) listeners_.drop_page(page_id);
}

void PageBridge::emit(std::string_view event, const Json& payload) {
    for (const auto& listener : listeners_.for_event(event)) {
        std::optional<PageSeat> seat;
        {
            std::lock_guard<std::mutex> hold(pages_mutex_);
            auto found = pages_.find(listener.page_id);
            if (found != pages_.end()) seat = found->second;
        }
        if (!seat) continue;
        // The payload travels as data inside the message, never as script text. One that
        // cannot be written (nested too deep) reaches no page.
        auto text = event_message(listener.page_id, std::string(event), listener.handler, payload);
        if (!text) continue;
        send_to_page(*seat->window, seat->document, std::move(text).value());
    }
}

}  // namespace qv
