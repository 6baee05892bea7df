// Printing with the calling window's web view in the real shell: the page printed to a PDF
// file of the requested paper and orientation (read back with poppler's pdfinfo and
// pdftotext), and the system print dialog opened over the window whose page asked.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <regex>

#include "async_fixture.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Runs the command through the shell and returns what it wrote to standard output. Error text is
// included only when the command itself ends in 2>&1. The exit status from pclose is dropped, so
// callers judge a tool by its output, and a pipe that cannot be opened gives an empty string.
std::string run_tool(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    // Reading goes on until fread returns 0. Appending by length keeps zero bytes, which the
    // binary image from pdftoppm can contain.
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Wraps the text in single quotes so the shell takes it as one word; the PDF names below contain
// spaces. A quote inside closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The answer of a web-view print step as a command answers it.
Outcome print_answer(Result<OneSlotReceiver<PrintOutcome>> started, Json on_success) {
    // A print that could not be started passes its own error on. The later steps each have their
    // own text, so a failing test shows how far the print came.
    if (!started) return std::move(started).take_error();
    auto outcome = started->receive();
    if (!outcome) return error("ingen svar fra nettvisningen");
    if (outcome->kind == PrintOutcome::Kind::failed) return error("feil: " + outcome->error);
    if (outcome->kind == PrintOutcome::Kind::unfinished) return error("uferdig");
    return on_success;
}

// Whether the first page, rendered by pdftoppm, shows a pixel of this colour.
bool first_page_shows(const std::filesystem::path& pdf, unsigned char r, unsigned char g, unsigned char b) {
    // Without an output name pdftoppm writes the image to standard output. At 30 dots per inch an
    // A4 landscape page is only about 351 by 248 pixels, enough to find a block of colour.
    const std::string image = run_tool("pdftoppm -r 30 -f 1 -l 1 " + shell_quoted(pdf.string()));
    // P6 header: "P6\n<width> <height>\n255\n", then RGB triples.
    std::size_t at = 0;
    // Skips four fields: P6, width, height and 255. For "P6\n351 248\n255\n" the loop leaves the
    // position at 14, the line feed after 255.
    for (int fields = 0; fields < 4 && at < image.size(); ++fields) {
        while (at < image.size() && std::isspace(static_cast<unsigned char>(image[at]))) ++at;
        while (at < image.size() && !std::isspace(static_cast<unsigned char>(image[at]))) ++at;
    }
    // Exactly one byte is skipped, since a pixel value may itself look like white space. In the
    // example the pixels start at 15. An empty image never enters the loop and gives false.
    for (std::size_t i = at + 1; i + 2 < image.size(); i += 3) {
        if (static_cast<unsigned char>(image[i]) == r && static_cast<unsigned char>(image[i + 1]) == g &&
            static_cast<unsigned char>(image[i + 2]) == b)
            return true;
    }
    return false;
}

// Width and height are those of the upright sheet, in inches, also for landscape. The expected
// size is that of the page as it lies, in points of 1/72 inch, so landscape swaps the two.
struct PaperCase {
    const char* name;
    double width_inches, height_inches;
    bool landscape;
    bool backgrounds;
    double expected_width_pts, expected_height_pts;
};

}  // namespace

TEST(PrintPdf, PageIsPrintedToAReadablePdfOfThePaperAndOrientation) {
    auto& fx = AsyncShell::get();
    PdfRequest request;
    // The body reads the request by reference when the command runs, so one registration serves
    // all the cases: each round fills in the request before the page invokes the command.
    fx.table().set_body("export_hurtig_nsf", [&](Invocation& call) -> Outcome {
        return print_answer(call.window->print_to_pdf(request), Json(request.file.string()));
    });
    auto* view = fx.view("main");
    // The paragraph becomes the page's whole content. Its text is what pdftotext must find, and
    // its colour gives the bytes 0x12, 0x34 and 0x56 looked for in the rendered page.
    auto marked = run_page_script(view, R"JS(
        const text = document.createElement('p');
        text.textContent = 'Resultatliste Hurtig 2026 kontrollside';
        text.style.background = '#123456';
        text.style.height = '3in';
        document.body.replaceChildren(text);
        return true;)JS");
    ASSERT_TRUE(marked.ok()) << marked.error();

    // Letter is 8.5 x 72 = 612 by 11 x 72 = 792 points, so landscape expects 792 by 612. The
    // upright A4 case also turns backgrounds off.
    const std::vector<PaperCase> cases = {
        {"A4 landscape", 8.267716535433072, 11.692913385826772, true, true, 841.89, 595.28},
        {"A4 portrait without backgrounds", 8.267716535433072, 11.692913385826772, false, false, 595.28, 841.89},
        {"Letter landscape", 8.5, 11.0, true, true, 792.0, 612.0},
    };
    // The view's own setting for backgrounds, which printing must leave as it was.
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    // With the view's setting off, a background in the PDF can only come from the request. The
    // check at the end of each round sees that printing did not leave it on.
    webkit_settings_set_print_backgrounds(settings, FALSE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        request = PdfRequest{};
        request.file = fx.home().path() / (std::string("resultatliste ") + c.name + ".pdf");
        request.paper_width_inches = c.width_inches;
        request.paper_height_inches = c.height_inches;
        request.landscape = c.landscape;
        request.backgrounds = c.backgrounds;
        request.margins = PageMargins{0.47, 0.47, 0.47, 0.47};
        auto answer = run_page_script(view,
                                      "return await window.quorvalindeDesktop.invoke('export_hurtig_nsf', "
                                      "{eventNumber: '1', results: []});",
                                      std::chrono::seconds(60));
        ASSERT_TRUE(answer.ok()) << answer.error();
        // Script results come back as JSON text, so the path is compared in its quoted and escaped
        // form.
        EXPECT_EQ(*answer, Json(request.file.string()).dump());

        const std::string info = run_tool("pdfinfo " + shell_quoted(request.file.string()) + " 2>&1");
        std::smatch size;
        ASSERT_TRUE(std::regex_search(info, size, std::regex(R"(Page size:\s+([0-9.]+) x ([0-9.]+) pts)"))) << info;
        // One point of slack allows for a page size rounded to whole points, such as 842 for
        // 841.89.
        EXPECT_NEAR(std::stod(size[1]), c.expected_width_pts, 1.0) << info;
        EXPECT_NEAR(std::stod(size[2]), c.expected_height_pts, 1.0) << info;
        const std::string text = run_tool("pdftotext " + shell_quoted(request.file.string()) + " - 2>&1");
        EXPECT_NE(text.find("Resultatliste Hurtig 2026 kontrollside"), std::string::npos) << text;
        EXPECT_EQ(first_page_shows(request.file, 0x12, 0x34, 0x56), c.backgrounds);
        EXPECT_FALSE(webkit_settings_get_print_backgrounds(settings));
    }
}

// A PDF that cannot be written answers the web view's error; no file appears.
TEST(PrintPdf, UnwritablePdfAnswersTheWebViewsError) {
    auto& fx = AsyncShell::get();
    PdfRequest request;
    // The folder is never created, so the print has nowhere to write its file.
    request.file = fx.home().path() / "finnes-ikke" / "resultatliste.pdf";
    fx.table().set_body("export_hurtig_nsf", [&](Invocation& call) -> Outcome {
        return print_answer(call.window->print_to_pdf(request), Json(request.file.string()));
    });
    // The page catches the rejection and returns it as a value, so the script itself succeeds. A
    // print that went through would return 'skrevet' and fail the prefix check.
    auto answer = run_page_script(fx.view("main"),
                                  "try { await window.quorvalindeDesktop.invoke('export_hurtig_nsf', "
                                  "{eventNumber: '1', results: []}); return 'skrevet'; } catch (e) { return e; }",
                                  std::chrono::seconds(60));
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->rfind("\"feil: ", 0), 0u) << *answer;
    // The quoted prefix alone is 8 characters, so a longer answer means that some error text
    // follows it.
    EXPECT_GT(answer->size(), std::string("\"feil: \"").size()) << "the error text is empty";
    EXPECT_FALSE(std::filesystem::exists(request.file));
}

TEST(PrintPdf, PrintDialogOpensOverTheCallingWindow) {
    auto& fx = AsyncShell::get();
    fx.table().set_body("print_start_groups", [](Invocation& call) -> Outcome {
        return print_answer(call.window->print_dialog(PageLayout{}), Json(nullptr));
    });
    GtkWindow* dialog = nullptr;
    GtkWindow* owner = nullptr;
    auto answered = std::make_shared<bool>(false);
    struct Watch {
        GtkWindow** dialog;
        GtkWindow** owner;
        std::shared_ptr<bool> answered;
    };
    // The timer has to be in place before the script starts, because the script's answer waits for
    // the dialog to be closed. It looks every 20 ms until a visible print dialog turns up.
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* watch = static_cast<Watch*>(data);
            GList* all = gtk_window_list_toplevels();
            for (GList* it = all; it; it = it->next)
                if (G_TYPE_CHECK_INSTANCE_TYPE(it->data, g_type_from_name("GtkPrintUnixDialog")) &&
                    gtk_widget_get_visible(GTK_WIDGET(it->data)))
                    *watch->dialog = GTK_WINDOW(it->data);
            // Frees only the list; the windows in it still belong to GTK.
            g_list_free(all);
            if (!*watch->dialog) return G_SOURCE_CONTINUE;
            *watch->owner = gtk_window_get_transient_for(*watch->dialog);
            // The owner is read before this response, which may take the dialog down. Cancelling
            // closes it without printing anything.
            gtk_dialog_response(GTK_DIALOG(*watch->dialog), GTK_RESPONSE_CANCEL);
            *watch->answered = true;
            delete watch;
            return G_SOURCE_REMOVE;
        },
        new Watch{&dialog, &owner, answered});
    auto reply = run_page_script(fx.view("storskjerm"),
                                 "return await window.quorvalindeDesktop.invoke('print_start_groups', {});",
                                 std::chrono::seconds(60));
    ASSERT_TRUE(reply.ok()) << reply.error();
    // A cancelled dialog counts as neither failed nor unfinished, so print_answer returns its
    // success value, null.
    EXPECT_EQ(*reply, "null");
    EXPECT_TRUE(*answered);
    // The page in the second window asks, so a dialog always placed over main would fail here.
    EXPECT_EQ(owner, fx.window("storskjerm"));
}
