// The event form in the real program: the GTK shell with its WebKitGTK page is started over a
// temporary HOME, an event is created through the form of "Opprett stevne" and activated in the
// register, and a second start over the same HOME (web storage emptied) finds it in the register
// and under "Velg stevne". The athlete register is not part of the program yet, so the page is
// given one NSF athlete to choose as judge. When QUORVALINDE_SCREENSHOT_DIR names a folder, the
// form and the register in the Stevne view, and the walkthrough's card on the form, are
// photographed there in the light and the dark theme.
#include <gtest/gtest.h>
#include <glib.h>

#include <memory>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Assigning a value from script fires no events, so the helper sends input and change itself to
// make the form react. The judge is picked from the lookup by keyboard, with the arrow down and
// then Enter. Both waits give up after 200 rounds of 25 ms, about five seconds. The storage is
// cleared last, after the pending database write has been awaited, so a later start cannot lean on
// it.
constexpr const char* create_and_activate = R"JS(
    await window.quorvalindeStateReady;
    await sqliteWrite;
    window.athleteRecords = [{ localKey: 'nsf:5001', id: '5001', nsfId: '5001', firstName: 'Kari', lastName: 'Hansen',
                               club: 'Moss PK', manual: false }];
    document.querySelector('nav [data-view="events"]').click();
    document.querySelector('.events-menu [data-event-panel="createEvent"]').click();
    const set = (id, value) => {
      const field = document.getElementById(id);
      field.value = value;
      field.dispatchEvent(new Event('input', { bubbles: true }));
      field.dispatchEvent(new Event('change', { bubbles: true }));
    };
    set('eventTypeChoice', 'luftpistol');
    set('eventIdInput', '16145');
    set('eventExternalNameInput', 'Høstpokalen');
    set('eventDateInput', '14.10.2026');
    set('eventTimeInput', '10:00');
    set('eventCategoryInput', 'Åpent stevne');
    set('eventOrganizerInput', 'Moss PK');
    set('eventPlaceInput', 'Moss skytebane');
    set('eventResponsibleInput', 'Per Leder');
    const lookup = document.getElementById('eventJudgeLookup');
    lookup.value = 'hansen';
    lookup.dispatchEvent(new Event('input', { bubbles: true }));
    for (const key of ['ArrowDown', 'Enter']) lookup.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
    document.getElementById('saveEvent').click();
    // The register takes the next activation once the save's write has been answered.
    const row = () => document.querySelector('.event-registry-row[data-event-id="16145"]');
    const activationReady = () => row() && !row().querySelector('.event-activation').disabled;
    for (let round = 0; round < 200 && !activationReady(); round += 1) {
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    row().querySelector('.event-activation').click();
    for (let round = 0; round < 200 && !eventDatabase.some((event) => event.id === '16145' && event.active); round += 1) {
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    await new Promise((resolve) => setTimeout(resolve, 0));
    await sqliteWrite;
    localStorage.clear();
    return { row: row().querySelector('strong').textContent, error: document.getElementById('eventSaveError').textContent,
             load: sqliteLoadState };)JS";

// The register row is looked up in what ensureEventRegistry returns, so the event panel need not
// be opened first. A missing row gives an empty text and false instead of an exception, which lets
// the test report what was absent.
constexpr const char* read_back = R"JS(
    await window.quorvalindeStateReady;
    const row = ensureEventRegistry().querySelector('.event-registry-row[data-event-id="16145"]');
    const select = document.getElementById('eventNumber');
    return { row: row ? row.textContent : '', active: row ? row.classList.contains('active') : false,
             choices: [...select.options].map((option) => option.textContent), chosen: select.value,
             eyebrow: document.querySelector('#registration > .eyebrow').textContent,
             judges: [...document.querySelectorAll('.event-official-chip > span')].map((chip) => chip.textContent) };)JS";

}  // namespace

TEST(EventFormRestart, AnEventCreatedInTheFormIsInTheRegisterAndUnderVelgStevneAfterARestart) {
    // Declared before both shells, so it is destroyed after them and the folder outlasts the
    // programs that use it.
    TempHome home;
    // The page's boxes are answered with "OK" as they appear.
    ScriptBoxAnswerer dialogs([](const std::string&) { return GTK_RESPONSE_OK; });
    {
        // The inner block ends the first program before the second one is started over the same
        // home; the two are not meant to run side by side.
        auto first = std::make_unique<ShellStart>(home);
        ASSERT_TRUE(wait_for_page(first->view("main")));
        ASSERT_TRUE(wait_for_page(first->view("storskjerm")));
        auto created = run_page_script(first->view("main"), create_and_activate);
        ASSERT_TRUE(created.ok()) << created.error();
        // The script's object comes back as JSON text and is parsed before its fields are
        // compared.
        auto result = Json::parse(*created);
        EXPECT_EQ(result["row"], "16145 · Høstpokalen");
        EXPECT_EQ(result["error"], "");
        EXPECT_EQ(result["load"], "loaded");
        // The list is compared as a whole, so a second box, or a box of another kind than an
        // alert, would fail here.
        EXPECT_EQ(dialogs.seen(), std::vector<std::string>{"alert:Stevne 16145 er lagret."});
        // The writes must be finished while the first shell still exists, since the second start
        // has nothing but the saved state to read from.
        ASSERT_TRUE(first->finish_writes().ok());
    }

    ShellStart second(home);
    ASSERT_TRUE(wait_for_page(second.view("main")));
    // This script creates nothing, so the event it finds must come from what the first start left
    // in the home folder.
    auto seen = run_page_script(second.view("main"), read_back);
    ASSERT_TRUE(seen.ok()) << seen.error();
    auto after = Json::parse(*seen);
    // The row holds more text than the name, such as the mark of being chosen, so these two checks
    // look for a part of it.
    EXPECT_NE(after["row"].get<std::string>().find("16145 · Høstpokalen"), std::string::npos) << after["row"];
    EXPECT_NE(after["row"].get<std::string>().find("Valgt under Påmelding"), std::string::npos) << after["row"];
    EXPECT_EQ(after["active"], true);
    // An exact comparison: the list offers this one event and no placeholder beside it.
    EXPECT_EQ(after["choices"], Json::array({"Høstpokalen · Stevnenummer 16145"}));
    EXPECT_EQ(after["chosen"], "16145");
    EXPECT_EQ(after["eyebrow"], "Stevne 16145 · Høstpokalen");
    // The athlete list was given to the first page only, so name and number here have to come from
    // what was saved with the event.
    EXPECT_EQ(after["judges"], Json::array({"Kari Hansen · 5001"}));

    // Everything below runs only when a folder is requested, and that includes the checks on the
    // walkthrough's texts. An ordinary run ends with the comparisons above.
    if (auto folder = requested_screenshot_folder()) {
        // The scroll member is a piece of JavaScript, not a number: it is pasted as it stands into
        // the call of window.scrollTo.
        struct Shot {
            const char* theme;
            const char* name;
            const char* scroll;
        };
        // The lower shots place the jury lookup 380 pixels below the top edge. Its top within the
        // window plus scrollY is its place in the document: a top of 1300 at a scroll of 200 gives
        // 1500, and the page scrolls to 1120.
        for (auto shot : {Shot{"light", "form", "0"}, Shot{"dark", "form", "0"},
                          Shot{"light", "form-lower", "document.getElementById('eventJuryLookup').getBoundingClientRect().top + window.scrollY - 380"},
                          Shot{"dark", "form-lower", "document.getElementById('eventJuryLookup').getBoundingClientRect().top + window.scrollY - 380"}}) {
            // The first literal is wrapped in a std::string so that the following + signs join
            // text. Scrolling comes after the panel is opened, because the lookup's position is
            // measured at that moment.
            std::string script = std::string("document.documentElement.setAttribute('data-theme', '") + shot.theme + "');"
                + "document.querySelector('nav [data-view=\"events\"]').click();"
                + "document.querySelector('.events-menu [data-event-panel=\"createEvent\"]').click();"
                + "window.scrollTo(0, " + shot.scroll + ");"
                + "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))); return 1;";
            // A failed script ends the test, as the picture would show the wrong state. A failed
            // picture is noted and the remaining shots still go on.
            ASSERT_TRUE(run_page_script(second.view("main"), script).ok());
            EXPECT_TRUE(save_page_snapshot(second.view("main"),
                *folder / (std::string("event-") + shot.name + "-" + shot.theme + ".png")));
        }
        // The walkthrough's card at its first step and at the type choice, on an emptied form.
        for (auto theme : {"light", "dark"}) {
            // Pasted between a click and the reading of the card's title, so the card has had two
            // frames to appear.
            const std::string frame = "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));";
            // The form is emptied before the guide starts. In the second round this relies on the
            // Escape at the end of the first one having ended the guide.
            std::string start = std::string("document.documentElement.setAttribute('data-theme', '") + theme + "');"
                + "document.querySelector('nav [data-view=\"events\"]').click();"
                + "document.querySelector('.events-menu [data-event-panel=\"createEvent\"]').click();"
                + "document.getElementById('newEvent').click(); document.getElementById('startEventGuide').click();"
                + frame + "return document.getElementById('eventGuideTitle').textContent;";
            auto title = run_page_script(second.view("main"), start);
            ASSERT_TRUE(title.ok()) << title.error();
            EXPECT_EQ(Json::parse(*title), "Hent stevneopplysninger fra NSF");
            EXPECT_TRUE(save_page_snapshot(second.view("main"), *folder / (std::string("event-guide-lookup-") + theme + ".png")));
            // The button is found by its exact text. If no button matches, the click is made on
            // undefined and the script throws instead of going on at the wrong step.
            std::string manual = std::string("[...document.querySelectorAll('.event-guide-actions button')]")
                + ".find((button) => button.textContent === 'Fyll inn manuelt').click();" + frame
                + "return document.getElementById('eventGuideTitle').textContent;";
            title = run_page_script(second.view("main"), manual);
            ASSERT_TRUE(title.ok()) << title.error();
            EXPECT_EQ(Json::parse(*title), "Velg stevnetype");
            EXPECT_TRUE(save_page_snapshot(second.view("main"), *folder / (std::string("event-guide-template-") + theme + ".png")));
            // Dispatching an event runs its handlers before the call returns, so the note is read
            // straight away without waiting for a frame.
            std::string escape = "document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));"
                "return document.getElementById('eventGuideStatus').textContent;";
            auto note = run_page_script(second.view("main"), escape);
            ASSERT_TRUE(note.ok()) << note.error();
            EXPECT_EQ(Json::parse(*note), "Veiledningen er avsluttet. Det du har fylt inn er beholdt.");
        }
        // A separate round after the guide is finished, so the registration view is photographed
        // without the card. It only navigates and scrolls.
        for (auto theme : {"light", "dark"}) {
            std::string script = std::string("document.documentElement.setAttribute('data-theme', '") + theme + "');"
                + "document.querySelector('nav [data-view=\"registration\"]').click(); window.scrollTo(0, 0);"
                + "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))); return 1;";
            ASSERT_TRUE(run_page_script(second.view("main"), script).ok());
            EXPECT_TRUE(save_page_snapshot(second.view("main"), *folder / (std::string("velg-stevne-") + theme + ".png")));
        }
    }
}
