// The pages in the real shell format dates, times and numbers as Norwegian bokmål whatever the
// machine's locale and time zone (the test script runs this once more under another locale
// and zone): the web view's own language, a date field's and Intl's default locale, and the
// page's Europe/Oslo times.
#include <gtest/gtest.h>

#include "async_fixture.hpp"

using namespace qv;
using namespace qv::testing;

TEST(PageLocale, DatesTimesAndNumbersFollowNorwegianBokmalWhateverTheMachine) {
    auto& fx = AsyncShell::get();
    auto seen = run_page_script(fx.view("main"), R"JS(
        const moment = new Date(Date.UTC(2027, 1, 1, 9, 5));
        return {
          language: navigator.language,
          locale: new Intl.DateTimeFormat().resolvedOptions().locale,
          date: moment.toLocaleDateString(undefined, { timeZone: 'Europe/Oslo', day: '2-digit', month: '2-digit', year: 'numeric' }),
          number: (1234.5).toLocaleString(),
          oslo: nsfDateTime('2027-02-01T09:05:00Z'),
        };)JS");
    ASSERT_TRUE(seen.ok()) << seen.error();
    const Json parsed = Json::parse(*seen);
    EXPECT_EQ(parsed["language"], "nb-NO") << *seen;
    EXPECT_EQ(parsed["locale"], "nb-NO") << *seen;
    EXPECT_EQ(parsed["date"], "01.02.2027") << *seen;
    EXPECT_EQ(parsed["number"], "1\u00a0234,5") << *seen;
    EXPECT_EQ(parsed["oslo"], Json({{"date", "01.02.2027"}, {"time", "10:05"}})) << *seen;
}
