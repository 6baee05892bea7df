// The checks of a table drawn as a window of rows, shared by the tests of the lists that are:
// `state` is what the test read of the drawn table (the list places of the drawn rows `at`,
// their places among the body's rows `places`, the spacers' `[top|bottom, height]`, one row's
// height and the body's), `count` the list's length.
import assert from 'node:assert/strict';

export function checkTableWindow(state, count, label, fewestRows = 10) {
  assert.ok(state.windowed, `${label}: windowed`);
  assert.ok(state.at.length > fewestRows && state.at.length < 150, `${label}: ${state.at.length} rows drawn`);
  const from = state.at[0];
  assert.deepEqual(state.at, Array.from({ length: state.at.length }, (_, index) => from + index), `${label}: consecutive records`);
  // Each row keeps its stripe: its place among the table's rows has the parity of its place in the list.
  state.places.forEach((place, index) => assert.equal(place % 2, (from + index) % 2, `${label}: stripe of row ${from + index}`));
  const spacers = Object.fromEntries(state.spacers);
  assert.equal(spacers.top === undefined, from === 0, `${label}: an upper spacer exactly when the first rows are not drawn`);
  assert.equal(spacers.bottom === undefined, from + state.at.length === count, `${label}: a lower spacer exactly when the last rows are not drawn`);
  assert.ok(Math.abs((spacers.top || 0) - from * state.rowHeight) < 1, `${label}: upper spacer`);
  assert.ok(Math.abs((spacers.bottom || 0) - (count - from - state.at.length) * state.rowHeight) < 1, `${label}: lower spacer`);
  assert.ok(Math.abs(state.bodyHeight - count * state.rowHeight) < 2, `${label}: the list's height is the whole list's`);
}
