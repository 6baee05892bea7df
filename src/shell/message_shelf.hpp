// Large messages on their way to a page. Passing a message of many megabytes as the argument
// of a page function makes the web view convert and copy it several times in this process;
// instead the window puts it on its shelf and the page is told to fetch it over the
// program's own scheme, which streams the shelved buffer itself, or the compressed form a
// thread makes of it meanwhile (message_compression.hpp). A message is served once,
// under a random token, and only to the window it was shelved for; a window drops its
// shelf when it loads another document or closes. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

#include "shell/page_message.hpp"

namespace qv {

// Messages at least this long are fetched by the page.
inline constexpr std::size_t shelved_message_size = 64 * 1024;
// The path below the scheme's origin under which the page fetches a shelved message.
inline constexpr std::string_view shelved_message_path = "/__bridge/message/";

// One shelved message: its text, which no one changes once it is shelved (so that a thread
// may compress it while the main thread serves it), and, on the main thread, its compressed
// form once made and a fetch that waits for it.
struct ShelvedMessage {
    explicit ShelvedMessage(PageText message) : text(std::move(message)) {}
    const PageText text;
    std::optional<Result<std::vector<std::uint8_t>>> compressed;
    std::function<void(ShelvedMessage&)> when_compressed;
};

class MessageShelf {
public:
    // Shelves text and answers its token and the shelved message.
    std::pair<std::string, std::shared_ptr<ShelvedMessage>> put(PageText text);
    // Takes the message shelved under token off the shelf, or answers nothing.
    std::shared_ptr<ShelvedMessage> take(std::string_view token);
    void clear() { messages_.clear(); }

private:
    std::map<std::string, std::shared_ptr<ShelvedMessage>, std::less<>> messages_;
};

// The small message that tells the page to fetch the message shelved under token. It also
// carries the message's first characters, from which the page learns which request a reply
// answers should the fetch fail, so that the request is still answered.
inline constexpr std::size_t notice_head_size = 256;
std::string fetch_notice(const std::string& token, std::string_view message);

}  // namespace qv
