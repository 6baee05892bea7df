// Large messages on their way to a page. Passing a message of many megabytes as the argument
// of a page function makes the web view convert and copy it several times in this process;
// instead the window puts it on its shelf and the page is told to fetch it over the
// program's own scheme, which streams the shelved buffer itself. A message is served once,
// under a random token, and only to the window it was shelved for; a window drops its
// shelf when it loads another document or closes. Main thread only.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shell/page_message.hpp"

namespace qv {

// Messages at least this long are fetched by the page.
inline constexpr std::size_t shelved_message_size = 64 * 1024;
// The path below the scheme's origin under which the page fetches a shelved message.
inline constexpr std::string_view shelved_message_path = "/__bridge/message/";

class MessageShelf {
public:
    // Shelves text and answers its token.
    std::string put(PageText text);
    // Takes the message shelved under token off the shelf, or answers nothing.
    std::optional<PageText> take(std::string_view token);
    void clear() { messages_.clear(); }

private:
    std::map<std::string, PageText, std::less<>> messages_;
};

// The small message that tells the page to fetch the message shelved under token. It also
// carries the message's first characters, from which the page learns which request a reply
// answers should the fetch fail, so that the request is still answered.
inline constexpr std::size_t notice_head_size = 256;
std::string fetch_notice(const std::string& token, std::string_view message);

}  // namespace qv
