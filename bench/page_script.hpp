// Page script for the page benchmark: runs the body of an async function in a web view's
// current document without waiting, so several views can be watched at once; the result
// is its JSON text.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace qv::bench {

struct PageScript {
    bool finished = false;
    bool ok = false;
    std::string text;  // the JSON text of the result, or the error
};

std::shared_ptr<PageScript> start_page_script(WebKitWebView* view, const std::string& body);

// Iterates the default main context until done() or the timeout; answers done().
bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Starts the script and iterates until it has finished; an unfinished one answers ok=false.
PageScript page_script(WebKitWebView* view, const std::string& body, std::chrono::milliseconds timeout);

// Wall-clock milliseconds since the epoch, the clock the page's Date.now() reads.
double epoch_ms();

}  // namespace qv::bench
